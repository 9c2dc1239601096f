/*
 * Checks the key-metric lines of a snapshot: quick money, the months the liquid money lasts, and
 * the annual rate each goal needs. solveRequiredRate finds that rate by narrowing a bracket over
 * growthEndValue between −50% and +100%, for at most kMaxGoalYears. monthlyExpenseOf supplies
 * spending. goalCagrs takes a yearly surplus from asset records, or else from income less
 * spending, then subtracts education due within the goal's years. A fixed time zone and generation
 * time keep the current month and year stable.
 */
#include "features/snapshot/domain/key_metrics.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vellumar {
namespace {

Decimal dec(const char* text) { return Decimal::parse(text).value(); }

SnapshotAccount cash(int64_t baseMinor, std::optional<std::string> group = std::nullopt) {
  SnapshotAccount a;
  a.kind = AccountKind::cash;
  a.name = "现金";
  a.currency = "CNY";
  a.baseMinor = baseMinor;
  a.groupName = std::move(group);
  a.groupSortOrder = a.groupName ? 0 : -1;
  return a;
}

// Flows of three complete months and the current one (2025-03, generated 2025-03-15).
std::vector<MonthFlow> flows(int64_t expense, int64_t current = 0) {
  return {{"2024-12", 0, expense}, {"2025-01", 0, expense}, {"2025-02", 0, expense}, {"2025-03", 0, current}};
}

// 229,000.00 of cash against 4,000.00 a month gives 57.25, shown as 57.3 months.
SnapshotInput baseInput() {
  SnapshotInput in;
  in.generatedAt = DateTime::local(2025, 3, 15, 10, 0);
  in.months = {"2024-12", "2025-01", "2025-02", "2025-03"};
  in.accounts = {cash(22900000)};
  return in;
}

class KeyMetricsTest : public ::testing::Test {
 protected:
  testing::ScopedTz tz{"Asia/Shanghai"};
};

TEST_F(KeyMetricsTest, TheSolver) {
  // Rate 0: the base plus the surplus of every year, no division.
  EXPECT_EQ(growthEndValue(Decimal(), dec("1000"), dec("100"), 5), dec("1500"));
  EXPECT_EQ(growthEndValue(dec("0.1"), dec("1000"), dec("0"), 2), dec("1210"));
  EXPECT_EQ(growthEndValue(dec("0.1"), dec("0"), dec("100"), 2), dec("210"));

  // The surplus is 20,000 × 12 − 48,000 of spending = 192,000. Five of those plus 229,000 already
  // make 1,189,000 at zero growth, over the target, so the needed rate is negative.
  const SolvedRate s = solveRequiredRate(5, dec("229000"), dec("192000"), dec("1000000"));
  ASSERT_TRUE(s.rate);
  EXPECT_EQ(s.reason, std::nullopt);
  EXPECT_EQ(s.rate->percentText(), "-6.8%");
  // The bracket is at most 0.05 points wide and its middle lies on the right side of the root.
  EXPECT_LT(growthEndValue(s.rate->approx(12) - dec("0.0003"), dec("229000"), dec("192000"), 5), dec("1000000"));
  EXPECT_GE(growthEndValue(s.rate->approx(12) + dec("0.0003"), dec("229000"), dec("192000"), 5), dec("1000000"));
  // Without surplus the rate is the fifth root of 1,000,000 ÷ 229,000, minus 1: about 34.3%.
  EXPECT_EQ(AnnualRate::root(dec("1000000") / dec("229000"), 5).percentText(), "34.3%");

  struct Case {
    const char* what;
    int64_t years;
    const char *base, *surplus, *target;
    const char* reason;
  };
  // Even at −50% the first case ends above 1,000,000, so the root lies below the bracket. 1000
  // cannot reach 1,000,000 in two years under +100%. Doubling in one year lands on the upper bound
  // itself and is accepted.
  const Case cases[] = {
      {"reachable at -50 %", 5, "100000", "600000", "1000000", "所需年化低于 −50%"},
      {"unreachable", 2, "1000", "0", "1000000", "所需年化高于 100%"},
      {"exactly at +100 %", 1, "1000", "0", "2000", nullptr},
  };
  for (const auto& c : cases) {
    const SolvedRate r = solveRequiredRate(c.years, dec(c.base), dec(c.surplus), dec(c.target));
    if (c.reason) {
      EXPECT_EQ(r.reason, c.reason) << c.what;
      EXPECT_EQ(r.rate, std::nullopt) << c.what;
    } else {
      ASSERT_TRUE(r.rate) << c.what;
      EXPECT_EQ(r.rate->percentText(), "100.0%") << c.what;
    }
  }
  // Years above the cap give a reason, while zero years throws.
  EXPECT_EQ(solveRequiredRate(kMaxGoalYears + 1, dec("1"), dec("1"), dec("2")).reason, kYearsTooLongReason);
  EXPECT_THROW(solveRequiredRate(0, dec("1"), dec("1"), dec("2")), std::invalid_argument);
}

TEST_F(KeyMetricsTest, WithoutGoalsThreeLines) {
  SnapshotInput in = baseInput();
  in.monthlyFlows = flows(400000);
  Masker m(MaskLevel::l1);
  const auto lines = keyMetricLines(in, m);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "可快速赎回资金（流动性高）：229,000.00");
  EXPECT_EQ(lines[1], "流动资金可支撑月数：57.3 个月（流动资金 229,000.00 ÷ 月支出 4,000.00）");
  EXPECT_EQ(lines[2], "目标所需年化：无");
}

TEST_F(KeyMetricsTest, QuickMoneyAndMonthsLines) {
  struct Case {
    const char* what;
    std::optional<int64_t> quickCashYuan;
    std::vector<MonthFlow> flows;
    std::optional<int64_t> annualSpendYuan;
    std::optional<int64_t> emergencyMonths;
    const char* quickLine;
    const char* monthsLine;
  };
  const char* noData = "流动资金可支撑月数：无法计算：无支出数据（无有效流水且未填年支出）";
  // Coverage is 229,000 ÷ 100,000 = 2.29, shown as 2.3 times. A request of 0 adds no comparison.
  // Yearly spending of 48,000 gives the same 4,000.00 a month as the flows.
  const Case cases[] = {
      {"quick money asked", 100000, flows(400000), std::nullopt, 6,
       "可快速赎回资金（流动性高）：229,000.00；要求 100,000.00 → 覆盖 2.3 倍",
       "流动资金可支撑月数：57.3 个月（流动资金 229,000.00 ÷ 月支出 4,000.00；希望保留 6 个月）"},
      {"quick money 0", 0, {}, std::nullopt, std::nullopt, "可快速赎回资金（流动性高）：229,000.00", noData},
      {"from the yearly spending", std::nullopt, {}, 48000, std::nullopt, "可快速赎回资金（流动性高）：229,000.00",
       "流动资金可支撑月数：57.3 个月（流动资金 229,000.00 ÷ 月支出 4,000.00）"},
      // One hundredth over three months averages 0.0033: no usable expense, not a division by 0.
      {"average rounds to 0", std::nullopt,
       {{"2024-12", 0, 1}, {"2025-01", 500, 0}, {"2025-02", 500, 0}, {"2025-03", 0, 0}}, std::nullopt, std::nullopt,
       "可快速赎回资金（流动性高）：229,000.00", noData},
  };
  for (const auto& c : cases) {
    SnapshotInput in = baseInput();
    in.preference.quickCashYuan = c.quickCashYuan;
    in.preference.annualSpendYuan = c.annualSpendYuan;
    in.preference.emergencyMonths = c.emergencyMonths;
    in.monthlyFlows = c.flows;
    Masker m(MaskLevel::l0);
    const auto lines = keyMetricLines(in, m);
    EXPECT_EQ(lines.at(0), c.quickLine) << c.what;
    EXPECT_EQ(lines.at(1), c.monthsLine) << c.what;
  }
}

TEST_F(KeyMetricsTest, MonthlyExpenseEstimate) {
  struct Case {
    const char* what;
    std::vector<MonthFlow> flows;
    std::optional<int64_t> annualSpendYuan;
    std::optional<int64_t> expected;
  };
  // The first case shows that an empty complete month does not lower the average. The current
  // month is used only when the complete months have no spending. 1.5 rounds to 2. Yearly spending
  // turns into minor units as yuan × 100 ÷ 12, so 1200 gives 10000 and 1 gives 8.33, rounded to 8.
  // Zero or missing spending gives nothing.
  const Case cases[] = {
      {"complete months only", {{"2025-01", 0, 100}, {"2025-02", 0, 0}, {"2025-03", 0, 900}}, std::nullopt, 100},
      {"current month alone", {{"2025-01", 0, 0}, {"2025-02", 0, 0}, {"2025-03", 5, 301}}, std::nullopt, 301},
      {"half rounds away", {{"2025-01", 0, 1}, {"2025-02", 0, 2}, {"2025-03", 0, 0}}, std::nullopt, 2},
      {"income-only months fall back", {{"2025-01", 100, 0}, {"2025-03", 0, 0}}, 1200, 10000},
      {"yearly spending rounds", {}, 1, 8},
      {"nothing", {}, std::nullopt, std::nullopt},
      {"yearly spending 0", {}, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(monthlyExpenseOf(c.flows, c.annualSpendYuan), c.expected) << c.what;
}

TEST_F(KeyMetricsTest, EducationWithinTheHorizon) {
  // A year counts from the current year up to the current year plus the horizon, inclusive, and
  // needs both year and amount: 2025 and 2030 give 300,000 over five years, and six years add
  // 2031.
  const std::vector<KidsEducationGoal> kids{
      {8, 2025, 100000, std::nullopt},  // this year
      {8, 2030, 200000, std::nullopt},  // last year of a 5-year horizon
      {8, 2031, 400000, std::nullopt},  // a year later
      {8, std::nullopt, 800000, std::nullopt},
      {8, 2026, std::nullopt, std::nullopt},
      {8, 2024, 1600000, std::nullopt},
  };
  EXPECT_EQ(educationYuanWithin(kids, 2025, 5), 300000);
  EXPECT_EQ(educationYuanWithin(kids, 2025, 6), 700000);
  EXPECT_EQ(educationYuanWithin({}, 2025, 5), 0);
}

TEST_F(KeyMetricsTest, GoalLines) {
  struct Case {
    const char* what;
    FinancialGoal goal;
    std::optional<int64_t> monthlyIncomeYuan;
    std::vector<int64_t> baseMinor;  // cash accounts
    MaskLevel level;
    const char* line;
  };
  // The target is 229,000, equal to the 229,000 base, so equality counts as covered. A base of 0
  // cannot be solved. A 2,352,000 yearly surplus (200,000 × 12 − 48,000) on a 100,000 base needs
  // less than −50%. 5000 years exceeds the cap. An amount of 0 is treated as missing.
  const Case cases[] = {
      {"both rates", {"买房", 1000000, 5}, 20000, {22900000}, MaskLevel::l1,
       "目标所需年化：买房（5 年内 1,000,000.00）：仅靠现有资产约 34.3%；含每年结余 192,000.00（月收入 × 12 − 年支出）约 -6.8%"},
      {"l2 buckets the amounts, not the rates", {"买房", 1000000, 5}, 20000, {22900000}, MaskLevel::l2,
       "目标所需年化：买房（5 年内 100万–300万）：仅靠现有资产约 34.3%；含每年结余 10万–50万（月收入 × 12 − 年支出）约 -6.8%"},
      {"no income", {"买房", 1000000, 5}, std::nullopt, {22900000}, MaskLevel::l1,
       "目标所需年化：买房（5 年内 1,000,000.00）：仅靠现有资产约 34.3%；含每年结余：无法计算：缺月收入"},
      {"nothing given", {"养老", std::nullopt, std::nullopt}, 20000, {22900000}, MaskLevel::l1,
       "目标所需年化：养老：无法计算：缺目标金额、年限"},
      {"amount 0", {"养老", 0, 10}, 20000, {22900000}, MaskLevel::l1, "目标所需年化：养老：无法计算：缺目标金额"},
      {"exactly covered", {"应急", 229000, 1}, 20000, {22900000}, MaskLevel::l1,
       "目标所需年化：应急：已覆盖（目标金额 ≤ 金融资产（不含房产）减负债）"},
      {"no base", {"买房", 1000000, 5}, 20000, {0}, MaskLevel::l1,
       "目标所需年化：买房：无法计算：金融资产（不含房产）减负债 ≤ 0"},
      {"a surplus that reaches it anyway", {"小目标", 1000000, 5}, 200000, {10000000}, MaskLevel::l1,
       "目标所需年化：小目标（5 年内 1,000,000.00）：仅靠现有资产约 58.5%；含每年结余：无法计算：所需年化低于 −50%"},
      {"too far", {"传世", 1000000, 5000}, 20000, {22900000}, MaskLevel::l1,
       "目标所需年化：传世：无法计算：年限过长（超过 1000 年）"},
  };
  for (const auto& c : cases) {
    SnapshotInput in = baseInput();
    in.accounts.clear();
    for (int64_t b : c.baseMinor) in.accounts.push_back(cash(b));
    in.preference.goals = {c.goal};
    in.preference.monthlyIncomeYuan = c.monthlyIncomeYuan;
    in.monthlyFlows = flows(400000);
    Masker m(c.level);
    const auto lines = keyMetricLines(in, m);
    ASSERT_EQ(lines.size(), 3u) << c.what;
    EXPECT_EQ(lines[2], c.line) << c.what;
  }
}

TEST_F(KeyMetricsTest, SurplusFromRecordsAndEducation) {
  SnapshotInput in = baseInput();
  in.preference.goals = {{"买房", 1000000, 5}, {"旅行", 10000, 1}};
  in.preference.kidsEducation = {{8, 2027, 50000, std::nullopt}};
  // Two yearly records average 19,500,000 a year; the monthly record does not count.
  in.assetRecords = {{"2023", 1, 0, 0, 19000000, std::nullopt},
                     {"2024", 1, 0, 0, 20000000, std::nullopt},
                     {"2024-06", 1, 0, 0, 99900000, std::nullopt}};
  // The two yearly records average (190,000 + 200,000) ÷ 2 = 195,000, and the record keyed by a
  // month is skipped. The 50,000 of education due within five years is taken as 10,000 a year.
  const auto goals = goalCagrs(in);
  ASSERT_EQ(goals.size(), 2u);
  const GoalCagr& g = goals[0];
  EXPECT_EQ(g.name, "买房");
  EXPECT_EQ(g.targetMinor, 100000000);
  EXPECT_FALSE(g.covered);
  ASSERT_TRUE(g.withSurplus);
  EXPECT_EQ(g.withSurplus->source, "近 2 年资产记录平均结余");
  EXPECT_EQ(g.withSurplus->educationYuan, 50000);
  EXPECT_EQ(g.withSurplus->surplusYuan, 195000 - 10000);
  EXPECT_TRUE(goals[1].covered);
  Masker m(MaskLevel::l0);
  const auto lines = keyMetricLines(in, m);
  ASSERT_EQ(lines.size(), 4u);
  // Only the prefix is compared, since the rate follows it.
  EXPECT_EQ(lines[2].rfind("目标所需年化：买房（5 年内 1,000,000.00）：仅靠现有资产约 34.3%；含每年结余 185,000.00"
                           "（近 2 年资产记录平均结余，已扣期内教育 50,000.00）约 ",
                           0),
            0u)
      << lines[2];
  EXPECT_EQ(lines[3], "目标所需年化：旅行：已覆盖（目标金额 ≤ 金融资产（不含房产）减负债）");

  // One yearly record is not enough: the income rule, which lacks both figures here.
  in.assetRecords.erase(in.assetRecords.begin());
  // With one yearly record left, the surplus falls back to income less spending, and baseInput
  // sets neither.
  EXPECT_EQ(goalCagrs(in)[0].withSurplus->reason, "缺月收入、年支出");
}

}  // namespace
}  // namespace vellumar
