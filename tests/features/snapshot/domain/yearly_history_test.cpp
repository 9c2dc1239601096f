/*
 * Tests the yearly asset-history and investment-pnl blocks of the snapshot. Records are saved
 * through the repositories into the fixture ledger, then gathered into a SnapshotInput and
 * rendered through a Masker at one mask level. At l0 the whole text is compared; at l1 and l2 only
 * substrings are checked. The helpers behind the blocks (recentAvgSurplus, yearOfPeriod,
 * yearlyGrowthText, pnlByYear, pnlWinYears, pnlMaxLoss) are also called directly on hand-built
 * records.
 */
#include "features/snapshot/domain/yearly_history.h"

#include <gtest/gtest.h>

#include "features/snapshot/snapshot_fixture.h"

namespace vellumar {
namespace {

// The blocks over records stored through the record stores of a fixture ledger.
class YearlyHistoryTest : public testing::SnapshotLedgerTest {
 protected:
  // Amounts are in minor units, 100 to a shown unit: 50000000 renders as 500,000.00. Surplus and
  // note are optional.
  void record(const std::string& period, int64_t netWorth, int64_t income, int64_t expense,
              std::optional<int64_t> surplus = std::nullopt, std::optional<std::string> note = std::nullopt) {
    AssetRecordRepository(*db).save(ledger, period,
                                    {.expenseMinor = expense, .incomeMinor = income, .netWorthMinor = netWorth,
                                     .note = std::move(note), .surplusMinor = surplus});
  }
  // Every row gets the same asset class, so each expected table row shows 指数基金.
  void pnl(int64_t year, const std::string& channel, int64_t pnlMinor, std::optional<int64_t> principal,
           std::optional<std::string> note = std::nullopt) {
    InvestmentPnlRepository(*db).save({.assetClass = "指数基金", .channel = channel, .ledgerId = ledger,
                                       .note = std::move(note), .pnlMinor = pnlMinor, .principalMinor = principal,
                                       .year = year});
  }
  // Gathers the input anew on each call, so only records saved before the call appear.
  std::string assets(MaskLevel level) {
    const SnapshotInput input = gather();
    Masker m(level);
    return renderYearlyAssetHistory(input, m);
  }
  std::string pnlBlock(MaskLevel level) {
    const SnapshotInput input = gather();
    Masker m(level);
    return renderPnlHistory(input, m);
  }
};

// Prefix of every yearly asset block; when there is no yearly record, only 无 follows it.
const char* kHeading = "\n**历年资产记录（手工记录，只算金融资产）**\n\n";
const char* kExplanations =
    "- 结余 = 当年收入 − 日常支出（不含买房等大额支出）。\n"
    "- 年末金融资产「—」= 当年未记录，该年与下一年不算变化。\n"
    "- 结余外变化 = 金融资产变化 − 结余 ≈ 投资盈亏 − 买房等大额支出；接近 0 说明资产增长基本来自结余；明显为负通常是当年有买房等大额支出，见备注。\n";

TEST_F(YearlyHistoryTest, NoYearlyRecord) {
  // A "YYYY-MM" period is not a yearly record, so the block stays empty.
  record("2024-03", 100, 1, 1);
  EXPECT_EQ(assets(MaskLevel::l0), std::string(kHeading) + "无\n");
}

TEST_F(YearlyHistoryTest, OneRecordAndAFourCharacterPeriodThatIsNoYear) {
  record("2024", 50000000, 20000000, 8000000, std::nullopt, " 买车 ");
  // A damaged four-character period (no writer's: another program's) is left out instead of
  // failing the whole snapshot.
  db->run("INSERT INTO asset_records (ledger_id, period, net_worth_minor, income_minor, expense_minor) "
          "VALUES (?, 'abcd', 1, 1, 1)", ledger);
  // With one year there is no previous year, so both change columns show — and growth cannot be
  // computed. The note's surrounding spaces are trimmed.
  EXPECT_EQ(assets(MaskLevel::l0),
            std::string(kHeading) +
                "| 年份 | 年末金融资产 | 结余 | 较上年变化 | 结余外变化 | 备注 |\n"
                "|---|---:|---:|---:|---:|---|\n"
                "| 2024 | 500,000.00 | 120,000.00 | — | — | 买车 |\n"
                "\n"
                "- 汇总：记录 1 年；累计结余 120,000.00；近 1 年平均结余 120,000.00；首末两年金融资产年复合增长 无法计算；结余外变化累计 —\n" +
                kExplanations);
}

TEST_F(YearlyHistoryTest, GapYearsZeroNetWorthAndMasking) {
  record("2019", 10000000, 0, 0, 1000000);
  record("2021", 12100000, 0, 0, 1000000, "备注");  // 2020 missing: no change
  // No surplus is given here, so income − expense = 500000 − 0 is used, which renders as 5,000.00.
  record("2022", 0, 500000, 0);                     // net worth 0: "—", and no change for 2023
  record("2023", 15000000, 0, 0, 2000000);
  record("2024", 18000000, 0, 0, 1000000);
  const std::string l1 = assets(MaskLevel::l1);
  // 2024: change 18,000,000 − 15,000,000 = +30,000.00 and beyond-surplus 30,000 − 10,000 =
  // +20,000.00. Total surplus is 55,000. The last three years average (5,000 + 20,000 + 10,000) /
  // 3 = 11,666.67. Growth is 1.8^(1/5) ≈ 12.5%.
  EXPECT_EQ(l1, std::string(kHeading) +
                    "| 年份 | 年末金融资产 | 结余 | 较上年变化 | 结余外变化 |\n"
                    "|---|---:|---:|---:|---:|\n"
                    "| 2019 | 100,000.00 | 10,000.00 | — | — |\n"
                    "| 2021 | 121,000.00 | 10,000.00 | — | — |\n"
                    "| 2022 | — | 5,000.00 | — | — |\n"
                    "| 2023 | 150,000.00 | 20,000.00 | — | — |\n"
                    "| 2024 | 180,000.00 | 10,000.00 | +30,000.00 | +20,000.00 |\n"
                    "\n"
                    "- 汇总：记录 5 年；累计结余 55,000.00；近 3 年平均结余 11,666.67；首末两年金融资产年复合增长 12.5%；结余外变化累计 +20,000.00\n" +
                    kExplanations);
  const std::string l2 = assets(MaskLevel::l2);
  // At l2 amounts become ranges and the note column is dropped, but the growth percentage is still
  // shown.
  EXPECT_NE(l2.find("| 2024 | 10万–50万 | 1万–5万 | 1万–5万 | 1万–5万 |\n"), std::string::npos) << l2;
  EXPECT_EQ(l2.find("| 备注 |"), std::string::npos);
  EXPECT_NE(l2.find("首末两年金融资产年复合增长 12.5%"), std::string::npos);
}

TEST_F(YearlyHistoryTest, SixteenRecordsShowTheLatestFifteen) {
  // Net worth rises 100000 minor a year from 2009, with zero surplus, so each shown change equals
  // its beyond-surplus change.
  for (int y = 2009; y <= 2024; ++y) record(std::to_string(y), 1000000 + (y - 2009) * 100000, 0, 0, 0);
  const std::string text = assets(MaskLevel::l0);
  EXPECT_EQ(text.find("| 2009 |"), std::string::npos);
  // The oldest row shown has no change although 2009 exists.
  EXPECT_NE(text.find("| 2010 | 11,000.00 | 0.00 | — | — | — |\n"), std::string::npos) << text;
  EXPECT_NE(text.find("| 2011 | 12,000.00 | 0.00 | +1,000.00 | +1,000.00 | — |\n"), std::string::npos);
  EXPECT_NE(text.find("记录 15 年"), std::string::npos);
  // The 14 changes from 2011 to 2024, at 1,000.00 each, add up to 14,000.00.
  EXPECT_NE(text.find("结余外变化累计 +14,000.00"), std::string::npos);
}

TEST_F(YearlyHistoryTest, RecentAverageAndGrowth) {
  EXPECT_EQ(recentAvgSurplus({}), std::nullopt);
  // 2022 stores no surplus, so its income − expense (10 − 5) gives the 5. The "2024-01" record is
  // not yearly and is ignored.
  const std::vector<SnapshotAssetRecord> records{
      {"2021", 100, 10, 0, std::nullopt, std::nullopt}, {"2022", 100, 10, 5, std::nullopt, std::nullopt},
      {"2023", 100, 0, 0, 2, std::nullopt},             {"2024", 100, 0, 0, 0, std::nullopt},
      {"2024-01", 100, 0, 0, 99, std::nullopt}};
  // The latest three: 5, 2 and 0 → 2.33 → 2.
  EXPECT_EQ(recentAvgSurplus(records), (AvgSurplus{2, 3}));
  // Only a plain four-digit period counts as a year.
  EXPECT_EQ(yearOfPeriod("2024"), 2024);
  EXPECT_EQ(yearOfPeriod("2024-01"), std::nullopt);
  EXPECT_EQ(yearOfPeriod("abcd"), std::nullopt);
  EXPECT_EQ(yearOfPeriod("-123"), std::nullopt);
  struct Case {
    std::vector<SnapshotAssetRecord> yearly;
    const char* text;
  };
  // Growth here is over two years: 121/100 gives 1.1, so 10.0%; 100/121 gives about 0.909, so
  // −9.1%. A non-positive first or last net worth cannot be computed.
  const Case cases[] = {
      {{{"2020", 100, 0, 0, 0, std::nullopt}, {"2022", 121, 0, 0, 0, std::nullopt}}, "10.0%"},
      {{{"2020", 121, 0, 0, 0, std::nullopt}, {"2022", 100, 0, 0, 0, std::nullopt}}, "-9.1%"},
      {{{"2020", -100, 0, 0, 0, std::nullopt}, {"2022", 100, 0, 0, 0, std::nullopt}}, "无法计算"},
      {{{"2020", 100, 0, 0, 0, std::nullopt}, {"2022", 0, 0, 0, 0, std::nullopt}}, "无法计算"},
  };
  for (const auto& c : cases) EXPECT_EQ(yearlyGrowthText(c.yearly), c.text);
}

TEST_F(YearlyHistoryTest, PnlBlockAtEachLevel) {
  pnl(2023, "银行", 300000, 2000000, "长期持有");
  pnl(2023, "券商", -100000, 0);
  pnl(2024, "券商", -200000, 1000000);
  pnl(2024, "银行", 100000, std::nullopt);
  record("2022", 30000000, 0, 0, 1000000);
  record("2023", 31000000, 0, 0, 1000000);  // 10,000 + 2,000 + 300,000 − 310,000 = 2,000 out
  const std::string l0 = pnlBlock(MaskLevel::l0);
  // Return is pnl / principal, for example −200000 / 1000000 = −20.0%; a zero or missing principal
  // shows —. Channels are ordered by total. The bank's average uses only 2023, since its 2024 row
  // has no principal. Year totals are +2,000 in 2023 and −1,000 in 2024, which gives 1 winning
  // year of 2.
  EXPECT_EQ(l0,
            "\n**历年投资盈亏（按年 × 渠道，手工记录）**\n\n"
            "| 年份 | 渠道 | 类别 | 本金 | 盈亏 | 收益率 | 决策说明 |\n"
            "|---|---|---|---:|---:|---:|---|\n"
            "| 2024 | 券商 | 指数基金 | 10,000.00 | -2,000.00 | -20.0% | — |\n"
            "| 2024 | 银行 | 指数基金 | — | +1,000.00 | — | — |\n"
            "| 2023 | 券商 | 指数基金 | 0.00 | -1,000.00 | — | — |\n"
            "| 2023 | 银行 | 指数基金 | 20,000.00 | +3,000.00 | 15.0% | 长期持有 |\n"
            "\n**按渠道汇总**\n\n"
            "| 渠道 | 记录年数 | 累计盈亏 | 平均年收益率 |\n"
            "|---|---:|---:|---:|\n"
            "| 银行 | 2 | +4,000.00 | 15.0% |\n"
            "| 券商 | 2 | -3,000.00 | -20.0% |\n"
            "\n- 汇总：记录 2 年 × 2 渠道；累计盈亏 +1,000.00；盈利年份 1 / 2（50.0%）；最大单年亏损 2024 年 · 券商（-2,000.00）\n"
            "- 推算大额流出（如购房）= 结余 + 当年投资盈亏合计 − 金融资产变化；以下为 >0 的年份：\n"
            "  - 2023 年：+2,000.00\n");
  // At l1 the decision column goes and channel names are replaced by labels, in the rows and in
  // the largest-loss line alike.
  const std::string l1 = pnlBlock(MaskLevel::l1);
  EXPECT_EQ(l1.find("决策说明"), std::string::npos);
  EXPECT_NE(l1.find("| 2024 | 机构A | 指数基金 | 10,000.00 | -2,000.00 | -20.0% |\n"), std::string::npos) << l1;
  EXPECT_NE(l1.find("最大单年亏损 2024 年 · 机构A（-2,000.00）"), std::string::npos);
  const std::string l2 = pnlBlock(MaskLevel::l2);
  EXPECT_NE(l2.find("  - 2023 年：1万以下\n"), std::string::npos) << l2;
  EXPECT_NE(l2.find("| 机构B | 2 | 1万以下 | 15.0% |"), std::string::npos) << l2;
}

TEST_F(YearlyHistoryTest, PnlWithoutLossesAndSummaries) {
  // With no pnl record, the block is only its heading and 无.
  EXPECT_EQ(pnlBlock(MaskLevel::l0), "\n**历年投资盈亏（按年 × 渠道，手工记录）**\n\n无\n");
  pnl(2024, "乙", 500, 1000);
  pnl(2024, "甲", 500, 1000);
  const std::string text = pnlBlock(MaskLevel::l0);
  EXPECT_NE(text.find("最大单年亏损 无\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("推算大额流出"), std::string::npos);
  // Equal totals are ordered by name in UTF-16 order: 乙 (U+4E59) before 甲 (U+7532).
  EXPECT_LT(text.find("| 乙 | 1 |"), text.find("| 甲 | 1 |"));

  const std::vector<SnapshotPnlRecord> losses{{2022, "a", "x", std::nullopt, -5, std::nullopt},
                                              {2023, "b", "x", std::nullopt, -7, std::nullopt},
                                              {2023, "c", "x", std::nullopt, -7, std::nullopt}};
  // Two years are recorded and none of them wins, since both yearly totals are negative.
  EXPECT_EQ(pnlWinYears(pnlByYear(losses)), (std::pair<int64_t, int64_t>{2, 0}));
  EXPECT_EQ(pnlMaxLoss(losses)->channel, "b");  // the first of equals
  // Rows are summed per year in ascending year order, so 2023 gives −7 + −7 = −14.
  EXPECT_EQ(pnlByYear(losses), (std::vector<std::pair<int64_t, int64_t>>{{2022, -5}, {2023, -14}}));
}

TEST_F(YearlyHistoryTest, DetailKeepsTheLatestFifteenYearsSummaryAll) {
  // There are 17 years; the detail keeps 2002 to 2016. The summary counts all 17: 17 × 100 minor =
  // +17.00, and 100 / 1000 = 10.0%.
  for (int y = 2000; y <= 2016; ++y) pnl(y, "银行", 100, 1000);
  const std::string text = pnlBlock(MaskLevel::l0);
  EXPECT_EQ(text.find("| 2001 | 银行"), std::string::npos);
  EXPECT_NE(text.find("| 2002 | 银行"), std::string::npos);
  EXPECT_NE(text.find("| 银行 | 17 | +17.00 | 10.0% |"), std::string::npos) << text;
  EXPECT_NE(text.find("记录 17 年 × 1 渠道"), std::string::npos);
}

}  // namespace
}  // namespace vellumar
