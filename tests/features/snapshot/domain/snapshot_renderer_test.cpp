/*
 * Checks renderSnapshot, which turns a SnapshotInput into a Markdown document of numbered "## N.
 * title" sections, and the helpers it relies on for exchange-rate sources, review summaries, size
 * lines and file names. Each test builds an input from baseInput and account, renders it, and then
 * cuts out one section with sectionOf or one meta bullet with metaLine to compare exact text. The
 * fixture pins a time zone so dates and day counts come out the same everywhere. The mask level
 * decides which columns appear and whether amounts are shown as figures, aliases or buckets.
 */
#include "features/snapshot/domain/snapshot_renderer.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vellumar {
namespace {

// The input covers three months ending in the month of generation, with zero flows for each month.
// The question and requirements are filled in so those sections have fixed text.
SnapshotInput baseInput() {
  SnapshotInput in;
  in.generatedAt = DateTime::local(2025, 3, 15, 10, 0);
  in.months = {"2025-01", "2025-02", "2025-03"};
  in.baseCurrency = "CNY";
  in.monthlyFlows = {{"2025-01", 0, 0}, {"2025-02", 0, 0}, {"2025-03", 0, 0}};
  in.question = "该不该提前还房贷？";
  in.outputRequirements = "1. 先总结\n2. 再给建议";
  return in;
}

// The balance and the base amount are equal and the currency is CNY, so the base-currency column
// shows baseMinor directly.
SnapshotAccount account(const std::string& name, AccountKind kind, int64_t baseMinor,
                        std::optional<DateTime> maturity = std::nullopt) {
  SnapshotAccount a;
  a.kind = kind;
  a.name = name;
  a.currency = "CNY";
  a.baseMinor = baseMinor;
  a.balanceMinor = baseMinor;
  a.maturityDate = maturity;
  return a;
}

// The body of the section with this heading: from after its empty line to the next heading.
std::string sectionOf(const std::string& md, const std::string& title) {
  // The heading includes the blank line after it, so the body starts at the first line of content.
  // The last section has no next heading and runs to the end of the text.
  const std::string heading = "\n## " + title + "\n\n";
  const std::size_t start = md.find(heading);
  // A marker string, rather than an empty result, makes a missing section show up in the failure
  // message.
  if (start == std::string::npos) return "(no section " + title + ")";
  const std::size_t body = start + heading.size();
  const std::size_t next = md.find("\n## ", body);
  return md.substr(body, next == std::string::npos ? std::string::npos : next - body);
}

// The meta bullet that starts with this text.
std::string metaLine(const std::string& md, const std::string& start) {
  const std::size_t at = md.find("\n" + start);
  if (at == std::string::npos) return "(no line " + start + ")";
  // When no newline follows, find returns npos, the length wraps to a huge value, and substr takes
  // the rest of the text.
  return md.substr(at + 1, md.find('\n', at + 1) - at - 1);
}

class SnapshotRendererTest : public ::testing::Test {
 protected:
  // Held as a fixture member, so every test body runs with this zone in force.
  testing::ScopedTz tz{"Asia/Shanghai"};
};

// The source text loses its trailing date and keeps its name. The update date comes from
// fxUpdatedAt alone. A missing or blank source reads 手动维护. Rates keep the text they were given, so
// "7.80" is not trimmed.
TEST_F(SnapshotRendererTest, ExchangeRateLine) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> rates;
    std::optional<std::string> source;
    std::optional<DateTime> updated;
    std::string line;
  };
  const std::vector<std::pair<std::string, std::string>> two = {{"USD", "7.1"}, {"EUR", "7.80"}};
  const DateTime updated = DateTime::local(2025, 3, 14, 8, 0);
  const Case cases[] = {
      {"no rates", {}, "api.example 2025-03-14", updated, "- 汇率（1 单位折合人民币）：无外币"},
      {"refreshed", two, "api.example 2025-03-14", updated,
       "- 汇率（1 单位折合人民币，更新于 2025-03-14，来源 api.example）：USD=7.1，EUR=7.80"},
      {"no source", two, std::nullopt, updated, "- 汇率（1 单位折合人民币，更新于 2025-03-14，手动维护）：USD=7.1，EUR=7.80"},
      {"blank source, no update", two, "  ", std::nullopt, "- 汇率（1 单位折合人民币，手动维护）：USD=7.1，EUR=7.80"},
      {"only a date", two, "2025-03-14", std::nullopt, "- 汇率（1 单位折合人民币，来源 2025-03-14）：USD=7.1，EUR=7.80"},
  };
  for (const auto& c : cases) {
    SnapshotInput in = baseInput();
    in.fxRates = c.rates;
    in.fxSource = c.source;
    in.fxUpdatedAt = c.updated;
    EXPECT_EQ(metaLine(renderSnapshot(in), "- 汇率"), c.line) << c.what;
  }
}

// fxSourceName drops only a final token that is exactly a YYYY-MM-DD date and is preceded by
// whitespace. A date with no space before it, an unpadded month, a word after the date or a
// five-digit year all leave the text unchanged, and of two dates only the last one goes. A source
// made only of the date has nothing before it, so it stays whole.
TEST_F(SnapshotRendererTest, SourceNameWithoutItsTrailingDate) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"api.example 2025-03-14", "api.example"},
      {"  api.example \t 2025-03-14  ", "api.example"},
      {"api.example\u30002025-03-14", "api.example"},  // an ideographic space is whitespace too
      {"2025-03-14", "2025-03-14"},
      {"api.example2025-03-14", "api.example2025-03-14"},
      {"api 2025-3-14", "api 2025-3-14"},
      {"api 2025-03-14 night", "api 2025-03-14 night"},
      {"api 12025-03-14", "api 12025-03-14"},
      {"a 2025-01-01 b 2025-03-14", "a 2025-01-01 b"},
      {"  ", ""},
      {std::nullopt, ""},
  };
  for (const auto& [source, name] : cases) EXPECT_EQ(fxSourceName(source), name) << source.value_or("(none)");
}

// The window counts calendar dates from today (day 0) through day 90 and ignores the time of day.
// From 2025-03-15, day 90 is 2025-06-13: 16 days remain in March, then April adds 30 and May adds
// 31, for 77, and 13 June days make 90. Past dates, day 91, accounts without a maturity and
// liabilities are all left out, and rows are sorted by date.
TEST_F(SnapshotRendererTest, MaturitiesWithinNinetyDays) {
  SnapshotInput in = baseInput();
  in.accounts = {
      account("明天", AccountKind::fixedIncome, 100, DateTime::local(2025, 3, 16, 0, 0)),
      account("今天", AccountKind::cash, 200, DateTime::local(2025, 3, 15, 23, 59)),
      account("第90天", AccountKind::fixedIncome, 300, DateTime::local(2025, 6, 13)),
      account("第91天", AccountKind::fixedIncome, 400, DateTime::local(2025, 6, 14)),
      account("昨天", AccountKind::fixedIncome, 500, DateTime::local(2025, 3, 14, 23, 59)),
      account("信用卡", AccountKind::liability, 600, DateTime::local(2025, 3, 20)),
      account("无期限", AccountKind::fixedIncome, 700),
  };
  in.mask = MaskLevel::l0;
  const std::string md = renderSnapshot(in);
  EXPECT_NE(md.find("**未来 90 天到期**\n\n"
                    "| 到期日 | 账户 | 大类 | 金额（本位币） | 剩余天数 |\n"
                    "|---|---|---|---:|---:|\n"
                    "| 2025-03-15 | 今天 | 流动资金 | 2.00 | 0 |\n"
                    "| 2025-03-16 | 明天 | 固定收益 | 1.00 | 1 |\n"
                    "| 2025-06-13 | 第90天 | 固定收益 | 3.00 | 90 |\n"),
            std::string::npos)
      << md;
  EXPECT_EQ(md.find("| 第91天 | 固定收益 | 4.00 |"), std::string::npos);
  EXPECT_EQ(md.find("| 2025-03-14 | 昨天 |"), std::string::npos);

  in.accounts = {account("活期", AccountKind::cash, 100)};
  // With nothing maturing, the table is replaced by 无.
  EXPECT_NE(renderSnapshot(in).find("**未来 90 天到期**\n\n无\n"), std::string::npos);
}

// The remaining days are a difference of calendar dates, not elapsed hours divided by 24, so a
// short daylight-saving day does not change the count.
TEST_F(SnapshotRendererTest, RemainingDaysCountCalendarDatesAcrossDaylightSaving) {
  testing::ScopedTz york("America/New_York");
  SnapshotInput in = baseInput();
  in.mask = MaskLevel::l0;
  // 2025-03-09 has 23 hours there: late on the 8th to the 10th is 2 dates apart, 24.5 hours.
  in.generatedAt = DateTime::local(2025, 3, 8, 23, 30);
  in.accounts = {account("存单", AccountKind::fixedIncome, 100, DateTime::local(2025, 3, 10, 0, 0))};
  EXPECT_NE(renderSnapshot(in).find("| 2025-03-10 | 存单 | 固定收益 | 1.00 | 2 |\n"), std::string::npos);
}

// Each CRLF, LF or CR becomes one space. The result is then limited to 300 UTF-16 units, and "…"
// is added only when something was dropped. Exactly 300 units, such as 298 letters followed by the
// two-unit emoji, stays uncut.
TEST_F(SnapshotRendererTest, ReviewSummaryIsCutAtThreeHundredUnits) {
  const std::string a299(299, 'a');
  const std::string a300(300, 'a');
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  const std::pair<std::string, std::string> cases[] = {
      {a300, a300},
      {a300 + "b", a300 + "…"},
      {"第一行\n第二行\r\n第三行\r第四行", "第一行 第二行 第三行 第四行"},
      {std::string(298, 'a') + emoji, std::string(298, 'a') + emoji},
      // The cut falls inside the pair: its first half cannot stand alone and becomes U+FFFD.
      {a299 + emoji + "b", a299 + "\xEF\xBF\xBD" + "…"},
      {std::string(298, 'a') + emoji + "b", std::string(298, 'a') + emoji + "…"},
      // A CRLF counts as the one space it becomes.
      {std::string(149, 'a') + "\r\n" + std::string(150, 'b'), std::string(149, 'a') + " " + std::string(150, 'b')},
      {"", ""},
  };
  for (const auto& [summary, quoted] : cases) EXPECT_EQ(reviewSummary(summary), quoted) << summary.size();
}

// Without lastAdvice the section is a single placeholder line. With it, the section shows the date
// without the time, the provider in parentheses and the summary with its newlines flattened.
TEST_F(SnapshotRendererTest, LastAdviceReview) {
  SnapshotInput in = baseInput();
  EXPECT_EQ(sectionOf(renderSnapshot(in), "8. 上次建议回顾"), "无（这是第一次咨询）\n");

  LastAdviceInfo advice;
  advice.createdAt = DateTime::local(2025, 2, 1, 20, 30);
  advice.providerModel = "OpenAI · gpt-4o";
  advice.summary = "少买点\n多存点";
  in.lastAdvice = advice;
  EXPECT_EQ(sectionOf(renderSnapshot(in), "8. 上次建议回顾"),
            "- 时间：2025-02-01（OpenAI · gpt-4o）\n- 摘要：少买点 多存点\n- 请先简要评价上次建议的执行效果，再给本次建议。\n");

  struct Case {
    MaskLevel level;
    int64_t before;
    std::vector<NetWorthPoint> series;
    std::string change;
  };
  // The change is the last month's assets minus liabilities, less netWorthMinor. In the first case
  // that is 900000 − 1000000 = -1,000.00. At l2 it becomes a share of the earlier value's
  // magnitude: 250000/1000000 gives 25.0%, and +500000 against -1000000 gives 50.0%. A zero
  // earlier value gives the dash, and a zero change shows "0.00" with no sign.
  const Case cases[] = {
      {MaskLevel::l1, 1000000, {{"2025-02", 900000, 0}, {"2025-03", 1000000, 100000}}, "-1,000.00"},
      {MaskLevel::l0, 1000000, {{"2025-03", 1250000, 0}}, "+2,500.00"},
      {MaskLevel::l1, 1000000, {{"2025-03", 1000000, 0}}, "0.00"},
      {MaskLevel::l2, 1000000, {{"2025-03", 1250000, 0}}, "25.0%"},
      {MaskLevel::l2, -1000000, {{"2025-03", 0, 500000}}, "50.0%"},
      {MaskLevel::l2, 0, {{"2025-03", 1250000, 0}}, "—"},
      // The current month counts even when it holds nothing.
      {MaskLevel::l1, 300, {{"2025-02", 900, 0}, {"2025-03", 0, 0}}, "-3.00"},
  };
  for (const auto& c : cases) {
    in.mask = c.level;
    in.lastAdvice->netWorthMinor = c.before;
    // The count is of done actions over all actions, here 1 of 2.
    in.lastAdvice->actions = {{"提高应急金", true}, {"开始定投", false}};
    in.netWorthSeries = c.series;
    const std::string body = sectionOf(renderSnapshot(in), "8. 上次建议回顾");
    EXPECT_NE(body.find("- 行动项完成 1 / 2：\n  - [x] 提高应急金\n  - [ ] 开始定投\n- 净资产较上次变化：" + c.change +
                        "\n- 请先"),
              std::string::npos)
        << body;
  }
}

// Months with neither income nor expense are left out of the table, and an empty table gives
// 无收支记录. A savings rate is shown only where there is income. At l2 only the rate column remains,
// and the average expense is bucketed.
TEST_F(SnapshotRendererTest, CashFlowAverages) {
  struct Case {
    const char* what;
    MaskLevel level;
    std::vector<MonthFlow> flows;
    std::string body;
  };
  const Case cases[] = {
      {"only the current month", MaskLevel::l1, {{"2025-01", 0, 0}, {"2025-02", 0, 0}, {"2025-03", 1000000, 250000}},
       "| 月份 | 收入 | 支出 | 结余 | 储蓄率 |\n|---|---:|---:|---:|---:|\n"
       "| 2025-03 | 10,000.00 | 2,500.00 | 7,500.00 | 75.0% |\n\n"
       "- 月均：收入 10,000.00，支出 2,500.00，平均储蓄率 75.0%\n"},
      {"earlier months without the current one and the idle one", MaskLevel::l0,
       {{"2025-01", 1000001, 0}, {"2025-02", 0, 0}, {"2025-03", 0, 500}, {"2025-04", 0, 400000}},
       "| 月份 | 收入 | 支出 | 结余 | 储蓄率 |\n|---|---:|---:|---:|---:|\n"
       "| 2025-01 | 10,000.01 | 0.00 | 10,000.01 | 100.0% |\n"
       "| 2025-03 | 0.00 | 5.00 | -5.00 | — |\n"
       "| 2025-04 | 0.00 | 4,000.00 | -4,000.00 | — |\n\n"
       "- 月均（不含当月）：收入 5,000.01，支出 2.50，平均储蓄率 100.0%\n"},
      {"l2", MaskLevel::l2, {{"2025-01", 1000000, 1000000}, {"2025-02", 0, 0}, {"2025-03", 0, 3000000}},
       "| 月份 | 储蓄率 |\n|---|---:|\n| 2025-01 | 0.0% |\n| 2025-03 | — |\n\n"
       "- 平均储蓄率（不含当月）：0.0%；月均支出约 1万–5万\n"},
      {"nothing", MaskLevel::l1, {{"2025-01", 0, 0}, {"2025-03", 0, 0}}, "无收支记录\n"},
  };
  for (const auto& c : cases) {
    SnapshotInput in = baseInput();
    in.mask = c.level;
    in.monthlyFlows = c.flows;
    const std::string body = sectionOf(renderSnapshot(in), "4. 现金流");
    // Only the start of the section is compared, because more content follows the table.
    EXPECT_EQ(body.substr(0, c.body.size()), c.body) << c.what << "\n" << body;
  }
}

// The share column is derived from the amounts. The eleven expenses total 100 × (2 + … + 11) =
// 6500, so 类2 is 200/6500 = 3.1% and 类10 is 1000/6500 = 15.4%. Only the first ten rows are listed.
// An income list totalling zero shows 0.0% and not the dash.
TEST_F(SnapshotRendererTest, SharesFixedItemsAndBudgets) {
  SnapshotInput in = baseInput();
  in.mask = MaskLevel::l1;
  for (int i = 1; i <= 11; ++i) in.expenseShares.push_back({"类" + std::to_string(i), i == 1 ? 0 : 100 * i, 0.0});
  in.incomeShares = {{"工资", 0, 0.0}};
  in.fixedItems = {{"房租", TxType::expense, 350000}, {"外快", TxType::income, 70000}};
  in.budgets = {{"总支出", 0, 100}, {"餐饮", 20000, 5000}};
  const std::string md = renderSnapshot(in);
  const std::string flow = sectionOf(md, "4. 现金流");
  // Ten rows of eleven; shares are of the whole list.
  EXPECT_NE(flow.find("| 类1 | 0.00 | 0.0% |\n| 类2 | 2.00 | 3.1% |\n"), std::string::npos) << flow;
  EXPECT_NE(flow.find("| 类10 | 10.00 | 15.4% |\n\n**收入来源**"), std::string::npos) << flow;
  EXPECT_EQ(flow.find("类11"), std::string::npos);
  EXPECT_NE(flow.find("| 工资 | 0.00 | 0.0% |\n"), std::string::npos) << flow;
  EXPECT_NE(flow.find("**每月固定收支（周期记账）**\n\n- 支出：房租 3,500.00\n- 收入：外快 700.00\n"), std::string::npos);
  // A budget of zero makes usage the dash, and 5000 of 20000 is 25.0%. At l2 only the name and
  // usage columns remain.
  EXPECT_EQ(sectionOf(md, "7. 本月预算执行"),
            "| 预算 | 预算额 | 已用 | 使用率 |\n|---|---:|---:|---:|\n| 总支出 | 0.00 | 1.00 | — |\n"
            "| 餐饮 | 200.00 | 50.00 | 25.0% |\n");
  in.mask = MaskLevel::l2;
  const std::string masked = renderSnapshot(in);
  EXPECT_EQ(sectionOf(masked, "7. 本月预算执行"), "| 预算 | 使用率 |\n|---|---:|\n| 总支出 | — |\n| 餐饮 | 25.0% |\n");
  EXPECT_NE(masked.find("| 类2 | 3.1% |\n"), std::string::npos);
  in.budgets.clear();
  EXPECT_EQ(sectionOf(renderSnapshot(in), "7. 本月预算执行"), "未设置预算\n");
}

// Leading months with zero assets and zero liabilities are omitted. If every net value is zero
// there is no base and each row shows the dash, and a single empty month gives 无数据.
TEST_F(SnapshotRendererTest, NetWorthTrendRelativeToTheFirstNonZeroMonth) {
  SnapshotInput in = baseInput();
  in.mask = MaskLevel::l2;
  in.netWorthSeries = {{"2025-01", 0, 0}, {"2025-02", 100, 100}, {"2025-03", 300, 0}, {"2025-04", 0, 300}};
  // The base is March (net 300): February's net 0 is −100%, April's −300 is −200%.
  EXPECT_TRUE(sectionOf(renderSnapshot(in), "6. 净资产趋势（月末）")
                  .starts_with("| 月份 | 相对首月变化 |\n|---|---:|\n| 2025-02 | -100.0% |\n| 2025-03 | 0.0% |\n"
                               "| 2025-04 | -200.0% |\n\n"));
  in.netWorthSeries = {{"2025-02", 100, 100}, {"2025-03", 5, 5}};
  EXPECT_NE(renderSnapshot(in).find("| 2025-02 | — |\n| 2025-03 | — |\n"), std::string::npos);
  in.mask = MaskLevel::l1;
  // At l1 the trend shows assets, liabilities and net as figures.
  EXPECT_NE(renderSnapshot(in).find("| 2025-02 | 1.00 | 1.00 | 0.00 |\n"), std::string::npos);
  in.netWorthSeries = {{"2025-03", 0, 0}};
  EXPECT_TRUE(sectionOf(renderSnapshot(in), "6. 净资产趋势（月末）").starts_with("无数据\n"));
}

// A liability row shows "—" for a missing rate or repayment day and "5 日" for the bill day. Asset
// details skip liabilities and use kindLabel in place of the kind name when it is set, and a
// holding profit of zero is still printed. An input with only liabilities gives 无数据 for assets,
// and one with no accounts gives 无负债.
TEST_F(SnapshotRendererTest, LiabilitiesAndAssetDetails) {
  SnapshotInput in = baseInput();
  in.mask = MaskLevel::l0;
  SnapshotAccount card = account("信用卡", AccountKind::liability, 500000);
  card.institution = "招商银行";
  card.billDay = 5;
  SnapshotAccount loss = account("基金", AccountKind::equity, 100000);
  loss.holdingProfitMinor = -1234;
  SnapshotAccount flat = account("股票", AccountKind::equity, 100000);
  flat.holdingProfitMinor = 0;
  flat.kindLabel = "A股";
  in.accounts = {card, loss, flat};
  const std::string md = renderSnapshot(in);
  EXPECT_EQ(sectionOf(md, "5. 负债明细"),
            "| 机构 | 账户 | 欠款 | 年利率 | 账单日 | 还款日 |\n|---|---|---:|---|---|---|\n"
            "| 招商银行 | 信用卡 | 5,000.00 | — | 5 日 | — |\n");
  EXPECT_EQ(sectionOf(md, "3. 资产明细"),
            "| 大类 | 机构 | 账户 | 原币种 | 金额（本位币） | 备注 |\n|---|---|---|---|---:|---|\n"
            "| 权益投资 | — | 基金 | CNY | 1,000.00 | 浮动盈亏 -12.34 |\n"
            "| A股 | — | 股票 | CNY | 1,000.00 | 浮动盈亏 0.00 |\n");
  in.accounts = {card};
  EXPECT_EQ(sectionOf(renderSnapshot(in), "3. 资产明细"), "无数据\n");
  in.accounts.clear();
  EXPECT_EQ(sectionOf(renderSnapshot(in), "5. 负债明细"), "无负债\n");
}

TEST_F(SnapshotRendererTest, AliasesFollowTheAccountList) {
  SnapshotInput in = baseInput();
  in.mask = MaskLevel::l1;
  SnapshotAccount later = account("后开的卡", AccountKind::cash, 100, DateTime::local(2025, 3, 20));
  SnapshotAccount earlier = account("先开的卡", AccountKind::cash, 100, DateTime::local(2025, 3, 16));
  in.accounts = {later, earlier};
  // The maturities table names the second account first, yet the first account keeps alias 1.
  EXPECT_NE(renderSnapshot(in).find("| 2025-03-16 | 流动资金2 | 流动资金 | 1.00 | 1 |\n"
                                    "| 2025-03-20 | 流动资金1 | 流动资金 | 1.00 | 5 |\n"),
            std::string::npos);
}

// A blank question is replaced by a placeholder. The requirements lose their leading and trailing
// blank lines, and the document ends with exactly one newline.
TEST_F(SnapshotRendererTest, QuestionRequirementsAndLineEnds) {
  SnapshotInput in = baseInput();
  in.question = " \n  ";
  in.outputRequirements = "\n1. 甲\n2. 乙\n\n";
  std::string md = renderSnapshot(in);
  EXPECT_EQ(sectionOf(md, "9. 本次问题"), "（未填写问题，请先给出综合体检）\n");
  EXPECT_TRUE(md.ends_with("\n## 10. 输出要求\n\n1. 甲\n2. 乙\n")) << md;

  // Carriage returns of user texts never reach the document.
  in.question = "第一行\r\n第二行\r第三行";
  in.preference.notes = {"备注\r\n续"};
  md = renderSnapshot(in);
  EXPECT_EQ(md.find('\r'), std::string::npos);
  EXPECT_EQ(sectionOf(md, "9. 本次问题"), "第一行\n第二行\n第三行\n");
}

// Rendering at each level leaves the input equal to its copy and returns the same text twice. The
// 400-character summary is long enough to go through the cut. The header carries the format
// version, the time to the minute, and the month range with its count and the day up to which
// current data runs.
TEST_F(SnapshotRendererTest, RenderingIsPureAndRepeatable) {
  SnapshotInput in = baseInput();
  in.accounts = {account("活期", AccountKind::cash, 100), account("房贷", AccountKind::liability, 50)};
  in.lastAdvice = LastAdviceInfo{DateTime::local(2025, 1, 1), "A · m", std::string(400, 'x'), {}, 5};
  for (MaskLevel level : {MaskLevel::l0, MaskLevel::l1, MaskLevel::l2}) {
    in.mask = level;
    const SnapshotInput before = in;
    const std::string first = renderSnapshot(in);
    EXPECT_EQ(in, before);
    EXPECT_EQ(renderSnapshot(in), first);
    EXPECT_TRUE(first.starts_with("# 个人财务快照\n\n- 格式版本：18\n- 生成时间：2025-03-15 10:00\n"
                                  "- 统计区间：2025-01 至 2025-03（3 个月，当月数据截至 2025-03-15）\n"));
  }
}

// Every field that is not set reads 未填写. annualSpendYuan is formatted as money with grouping and
// two decimals, quickCashYuan is printed as a plain integer, and avoided items are joined with 、.
TEST_F(SnapshotRendererTest, PreferenceLines) {
  SnapshotInput in = baseInput();
  in.preference.annualSpendYuan = 120000;
  in.preference.quickCashYuan = 5000;
  in.preference.avoided = {"个股", "加密货币"};
  EXPECT_EQ(sectionOf(renderSnapshot(in), "1. 理财偏好"),
            "- 年龄段：未填写；家庭：未填写；需抚养 / 赡养：未填写\n"
            "- 收入稳定性：未填写\n"
            "- 月收入：未填写；年支出（无记账时参考量级）：120,000.00\n"
            "- 风险等级：未填写；最大可承受回撤：未填写\n"
            "- 投资期限：未填写；期望年化：未填写；投资经验：未填写\n"
            "- 应急金：要求可快速赎回 5000 元\n"
            "- 愿意考虑：未填写；不想碰：个股、加密货币\n"
            "- 可用投资渠道：未填写\n"
            "- 高风险博取仓（愿意用小额博更高收益）：未填写\n"
            "- 保险：未填写\n"
            "- 子女教育：未填写\n"
            "- 财务目标：未填写\n");
}

// The character count is in UTF-16 units, and the tokens are the count × 2/3 rounded: 3000 gives
// 2000, 1 gives 0.67 and so 1, 2 gives 1.33 and so 1, and 4 gives 2.67 and so 3. The file name
// uses only the date of generation.
TEST_F(SnapshotRendererTest, SizeLineAndFileName) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(3000, 'a'), "3000 字，约 2000 tokens"},
      {"", "0 字，约 0 tokens"},
      {"a", "1 字，约 1 tokens"},         // 0.67
      {"ab", "2 字，约 1 tokens"},        // 1.33
      {"快照", "2 字，约 1 tokens"},      // counted in UTF-16 units, not bytes
      {"\xF0\x9F\x98\x80", "2 字，约 1 tokens"},
      {std::string(4, 'a'), "4 字，约 3 tokens"},  // 2.67
  };
  for (const auto& [content, line] : cases) EXPECT_EQ(snapshotSizeLine(content), line);
  EXPECT_EQ(snapshotFileName(DateTime::local(2025, 3, 15, 23, 59)), "财务快照-2025-03-15.md");
}

}  // namespace
}  // namespace vellumar
