/*
 * Checks how snapshot accounts are broken down for the report. renderDistributions takes the
 * gathered input, a Masker, the financial-asset total from realEstateSplit and whether any real
 * estate exists. It writes currency, liquidity and institution tables whose shares are measured
 * against that total. institutionNotes lists institutions holding at least 30 percent, largest
 * first, and compares each institution's HKD deposit balance in its own currency with a limit of
 * about 800,000 HKD.
 */
#include "features/snapshot/domain/distributions.h"

#include <gtest/gtest.h>

#include "features/settings/data/fx_repository.h"
#include "features/snapshot/domain/snapshot_totals.h"
#include "features/snapshot/snapshot_fixture.h"

namespace vellumar {
namespace {

// balanceMinor, the own-currency balance, defaults to baseMinor, so only the HKD cases need to set
// it.
SnapshotAccount acc(AccountKind kind, int64_t baseMinor, std::optional<std::string> institution,
                    const std::string& currency = "CNY", std::optional<std::string> label = std::nullopt,
                    std::optional<int64_t> balanceMinor = std::nullopt) {
  SnapshotAccount a;
  a.kind = kind;
  a.name = "账户";
  a.baseMinor = baseMinor;
  a.balanceMinor = balanceMinor.value_or(baseMinor);
  a.institution = std::move(institution);
  a.currency = currency;
  a.kindLabel = std::move(label);
  return a;
}

// The flag from anyRealEstate adds the real-estate exclusion to each heading; the empty-table case
// shows the headings without it.
std::string render(const std::vector<SnapshotAccount>& accounts, MaskLevel level) {
  SnapshotInput input;
  input.accounts = accounts;
  Masker m(level);
  return renderDistributions(input, m, realEstateSplit(accounts).financialAssets, anyRealEstate(accounts));
}

TEST(DistributionsTest, TheWholeBlockWithRealEstate) {
  const std::vector<SnapshotAccount> accounts{
      acc(AccountKind::cash, 300000, "招商银行"),
      acc(AccountKind::fixedIncome, 600000, " 招商银行 "),  // trimmed: the same institution
      acc(AccountKind::equity, 100000, std::nullopt, "USD"),
      acc(AccountKind::other, 5000000, "物业", "CNY", "房产"),  // real estate: left out
      acc(AccountKind::liability, 999, "招商银行"),               // debts are left out
  };
  // Cash counts as high liquidity, fixed income as middle and equity as low. The USD account
  // counts by its base amount, and the two spellings of one institution merge after trimming, so
  // 3,000 + 6,000 = 9,000 is 90.0% of 10,000.
  EXPECT_EQ(render(accounts, MaskLevel::l0),
            "\n**按币种（不含房产）**\n\n"
            "| 币种 | 金额 | 占金融资产 |\n|---|---:|---:|\n"
            "| CNY | 9,000.00 | 90.0% |\n| USD | 1,000.00 | 10.0% |\n"
            "\n**按流动性（不含房产）**\n\n"
            "| 流动性 | 金额 | 占金融资产 |\n|---|---:|---:|\n"
            "| 高 | 3,000.00 | 30.0% |\n| 中 | 6,000.00 | 60.0% |\n| 低 | 1,000.00 | 10.0% |\n"
            "\n**按机构（不含房产）**\n\n"
            "| 机构 | 金额 | 占金融资产 |\n|---|---:|---:|\n"
            "| 招商银行 | 9,000.00 | 90.0% |\n| （未填机构） | 1,000.00 | 10.0% |\n"
            "\n- 招商银行 占金融资产 90.0%（≥30%）\n");
  const std::string l2 = render(accounts, MaskLevel::l2);
  // At l2 institution names become letters and amounts become ranges, but shares stay exact.
  EXPECT_NE(l2.find("| 机构A | 1万以下 | 90.0% |\n| （未填机构） | 1万以下 | 10.0% |"), std::string::npos) << l2;
  EXPECT_NE(l2.find("- 机构A 占金融资产 90.0%（≥30%）"), std::string::npos);
}

TEST(DistributionsTest, NotesAndEdges) {
  struct Case {
    const char* what;
    std::vector<SnapshotAccount> accounts;
    std::vector<std::string> notes;
  };
  // Notes come largest share first. 300 of 1000 is exactly 30.0% and qualifies, while an account
  // without an institution gets no note even at 70.1%.
  const Case cases[] = {
      {"exactly 30 %",
       {acc(AccountKind::cash, 300, "甲"), acc(AccountKind::cash, 700, "乙")},
       {"乙 占总资产 70.0%（≥30%）", "甲 占总资产 30.0%（≥30%）"}},
      {"just below 30 %",
       {acc(AccountKind::cash, 299, "甲"), acc(AccountKind::cash, 701, std::nullopt)},
       {}},
      {"HKD 700,000.00 is near the limit",
       {acc(AccountKind::cash, 100, "汇丰", "HKD", std::nullopt, 70000000), acc(AccountKind::cash, 900, "乙")},
       {"乙 占总资产 90.0%（≥30%）",
        "汇丰 HKD 原币余额合计约 700,000.00 港元，已接近香港存款保障上限（约 80 万港元）口径；请自行核对适用制度与受保范围"}},
      {"HKD 800,000.00 reaches it, a time deposit labelled with a blank counts",
       {acc(AccountKind::cash, 100, "汇丰", "HKD", std::nullopt, 50000000),
        acc(AccountKind::fixedIncome, 100, "汇丰", "HKD", "定 期", 30000000),
        acc(AccountKind::fixedIncome, 100, "汇丰", "HKD", "债券", 90000000), acc(AccountKind::cash, 9700, "乙")},
       {"乙 占总资产 97.0%（≥30%）",
        "汇丰 HKD 原币余额合计约 800,000.00 港元，达到或超过香港存款保障上限（约 80 万港元）口径；请自行核对适用制度与受保范围"}},
      {"zero total: no notes", {acc(AccountKind::cash, 100, "甲"), acc(AccountKind::cash, -100, "乙")}, {}},
  };
  // The HKD note sums balanceMinor. 70000000 minor is 700,000.00 and counts as near the limit.
  // 500,000 in cash plus 300,000 in a time deposit whose label contains a space reaches 800,000,
  // while the bond-labelled 900,000 is not a deposit and is left out.
  for (const auto& c : cases) {
    Masker m(MaskLevel::l0);
    EXPECT_EQ(institutionNotes(c.accounts, realEstateSplit(c.accounts).financialAssets, "占总资产", m), c.notes)
        << c.what;
  }
  // With F = 0 every share is "—".
  const std::string zero = render(cases[4].accounts, MaskLevel::l0);
  // A zero total prints a dash instead of dividing, and no note line follows.
  EXPECT_NE(zero.find("| CNY | 0.00 | — |"), std::string::npos) << zero;
  EXPECT_NE(zero.find("| 甲 | 1.00 | — |"), std::string::npos);
  EXPECT_EQ(zero.find("\n- "), std::string::npos);
  // The HKD sum at l2 is a bucket.
  Masker l2(MaskLevel::l2);
  // Passing 1000 as the total keeps the same shares; at l2 the HKD sum becomes a range.
  const auto notes = institutionNotes(cases[2].accounts, 1000, "占总资产", l2);
  EXPECT_EQ(notes.back(),
            "机构B HKD 原币余额合计约 50万–100万 港元，已接近香港存款保障上限（约 80 万港元）口径；请自行核对适用制度与受保范围");
}

TEST(DistributionsTest, HkdDeposits) {
  // HKD cash always counts. Fixed income counts only with a deposit label once its whitespace,
  // including the ideographic space, is removed. Currency matching is case-sensitive, and equity
  // never counts.
  EXPECT_TRUE(countsAsHkdDeposit(acc(AccountKind::cash, 1, "x", "HKD")));
  EXPECT_TRUE(countsAsHkdDeposit(acc(AccountKind::fixedIncome, 1, "x", "HKD", " 定\u3000期存款 ")));
  EXPECT_TRUE(countsAsHkdDeposit(acc(AccountKind::fixedIncome, 1, "x", "HKD", "港元存款")));
  EXPECT_FALSE(countsAsHkdDeposit(acc(AccountKind::fixedIncome, 1, "x", "HKD", "债券")));
  EXPECT_FALSE(countsAsHkdDeposit(acc(AccountKind::fixedIncome, 1, "x", "HKD")));
  EXPECT_FALSE(countsAsHkdDeposit(acc(AccountKind::cash, 1, "x", "hkd")));
  EXPECT_FALSE(countsAsHkdDeposit(acc(AccountKind::equity, 1, "x", "HKD")));
}

TEST(DistributionsTest, EmptyTables) {
  // A liability alone fills no table, so each shows a placeholder, and without real estate the
  // headings carry no exclusion.
  EXPECT_EQ(render({acc(AccountKind::liability, 100, "甲")}, MaskLevel::l1),
            "\n**按币种**\n\n无\n\n**按流动性**\n\n无\n\n**按机构**\n\n无\n");
}

// An HKD account stored through the account store reaches the note by its own-currency balance.
class DistributionsLedgerTest : public testing::SnapshotLedgerTest {};

TEST_F(DistributionsLedgerTest, FromAGatheredLedger) {
  // At 0.92, 700,000.00 HKD is a base amount of 644,000.00, or 24.4% of 2,644,000.00, and the
  // 2,000,000.00 card is 75.6%; the note still reads the 700,000.00 own-currency balance.
  FxRepository(*db).upsert("HKD", "0.92", false);
  addAccount("港卡", AccountKind::cash, 70000000, std::nullopt, true, false, std::nullopt, "汇丰", "HKD");
  addAccount("工资卡", AccountKind::cash, 200000000, std::nullopt, true, false, std::nullopt, "招商银行");
  const SnapshotInput input = gather();
  Masker m(MaskLevel::l1);
  const std::string text =
      renderDistributions(input, m, realEstateSplit(input.accounts).financialAssets, anyRealEstate(input.accounts));
  EXPECT_NE(text.find("| HKD | 644,000.00 | 24.4% |"), std::string::npos) << text;
  EXPECT_NE(text.find("- 机构A 占总资产 75.6%（≥30%）\n"), std::string::npos) << text;
  EXPECT_NE(text.find("- 机构B HKD 原币余额合计约 700,000.00 港元，已接近"), std::string::npos) << text;
}

}  // namespace
}  // namespace vellumar
