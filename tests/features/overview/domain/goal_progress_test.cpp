// Goal progress: the baselines' codec, the elapsed years, the track and the row texts.
#include "features/overview/domain/goal_progress.h"

#include <gtest/gtest.h>

#include "core/money/money.h"
#include "features/snapshot/domain/key_metrics.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

FinancialGoal goal(const std::string& name, std::optional<int64_t> yuan, std::optional<int64_t> years) {
  return FinancialGoal{name, yuan, years};
}

class GoalProgressTest : public ::testing::Test {
 protected:
  // The zone is declared before now, and members are built in declaration order, so now is a
  // Shanghai local time. That time also makes the baseline dates in the expected texts fixed.
  testing::ScopedTz tz{"Asia/Shanghai"};
  DateTime now = DateTime::local(2026, 3, 15, 10, 30);
};

// The encoding is compact JSON keyed by goal name, in insertion order. Each entry holds a date as
// YYYY-MM-DD and an integer minor that may be negative. Setting a name that already exists
// replaces that entry in place: the size stays 2, and the first entry's minor becomes 1.
TEST_F(GoalProgressTest, BaselinesRoundTripCompactAndInOrder) {
  GoalBaselines b;
  setBaseline(b, "买房首付", {DateTime::local(2025, 1, 5), 12345678});
  setBaseline(b, "退休", {DateTime::local(2026, 3, 1), -5});
  const std::string text = encodeGoalBaselines(b);
  EXPECT_EQ(text,
            R"({"买房首付":{"date":"2025-01-05","minor":12345678},"退休":{"date":"2026-03-01","minor":-5}})");
  EXPECT_EQ(decodeGoalBaselines(text), b);
  setBaseline(b, "买房首付", {DateTime::local(2026, 3, 15), 1});
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(b.front().second.minor, 1);
}

// Text that is empty, not JSON, an array, a number or null decodes to no baselines, and so does a
// missing value.
TEST_F(GoalProgressTest, DamagedBaselinesAreDroppedAndReseeded) {
  for (const char* broken : {"", "not json", "[1,2]", "42", "null"})
    EXPECT_TRUE(decodeGoalBaselines(std::string(broken)).empty()) << broken;
  EXPECT_TRUE(decodeGoalBaselines(std::nullopt).empty());
  // Entries are judged one at a time. Dropped: one without a date, one with an impossible date,
  // one with a fractional or text minor, and one whose value is not an object. A date with a time
  // part is kept as that day's local midnight.
  const auto kept = decodeGoalBaselines(std::string(
      R"({"ok":{"date":"2025-06-01","minor":100},"noDate":{"minor":1},"badDate":{"date":"2025-13-45","minor":1},)"
      R"("fraction":{"date":"2025-06-01","minor":1.5},"text":{"date":"2025-06-01","minor":"7"},"flat":3,)"
      R"("withTime":{"date":"2025-06-01T18:20:00","minor":2}})"));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].first, "ok");
  EXPECT_EQ(kept[1].first, "withTime");
  EXPECT_EQ(kept[1].second.date, DateTime::local(2025, 6, 1));

  // The next seeding adds the dropped goals with today and the current base, keeping the good one.
  GoalBaselines b = kept;
  // Seeding adds only the names that are missing, dated to the day of now (midnight, not 10:30) at
  // the given base; "ok" keeps its 100. It returns true because it added entries. The second call
  // finds every name present, ignores the base of 1 and returns false.
  EXPECT_TRUE(seedBaselines(b, {"ok", "badDate", "fraction"}, now, 500000));
  EXPECT_EQ(findBaseline(b, "ok")->minor, 100);
  EXPECT_EQ(*findBaseline(b, "badDate"), (GoalBaseline{DateTime::local(2026, 3, 15), 500000}));
  EXPECT_FALSE(seedBaselines(b, {"ok", "badDate"}, now, 1));
}

// Years are whole calendar days from the baseline's date to now's date, divided by 365.25. 23:59
// on the same day is 0 days. 2025-03-15 to 2026-03-15 is 365 days, so 365/365.25. With no
// baseline, or a baseline after now, the result is 0.
TEST_F(GoalProgressTest, ElapsedYearsCountCalendarDays) {
  const GoalBaseline base{DateTime::local(2025, 3, 15), 100};
  EXPECT_EQ(elapsedYears(base, DateTime::local(2025, 3, 15, 23, 59)), 0.0);
  EXPECT_DOUBLE_EQ(elapsedYears(base, DateTime::local(2026, 3, 15, 0, 1)), 365.0 / 365.25);
  EXPECT_EQ(elapsedYears(std::nullopt, now), 0.0);
  EXPECT_EQ(elapsedYears(GoalBaseline{DateTime::local(2027, 1, 1), 1}, now), 0.0);  // a future date counts 0
}

TEST_F(GoalProgressTest, DaylightSavingChangeDropsNoDay) {
  // This zone overrides the fixture's zone for this test only. Counting whole 24-hour spans would
  // give 0 across the 23-hour day, but the expected result is one day.
  testing::ScopedTz ny{"America/New_York"};
  // 2026-03-08 has 23 hours there: the midnights are 23 h apart, yet it is one calendar day.
  const GoalBaseline base{DateTime::local(2026, 3, 8), 100};
  EXPECT_DOUBLE_EQ(elapsedYears(base, DateTime::local(2026, 3, 9, 0, 0)), 1.0 / 365.25);
  // A year-long span that holds both of the year's clock changes still counts 365 days.
  EXPECT_DOUBLE_EQ(elapsedYears(GoalBaseline{DateTime::local(2025, 3, 9), 1}, DateTime::local(2026, 3, 9)),
                   365.0 / 365.25);
}

// With the baseline set today at the current base, 0 years have passed. The track expects the base
// itself, 200,000.00, with a gap of 0, and all 5 years remain. Amounts are in minor units and the
// target is in yuan, so the percentage is 200,000 of 1,000,000 = 20%.
TEST_F(GoalProgressTest, FreshBaselineIsOnTrack) {
  const GoalBaseline base{DateTime::local(2026, 3, 15), 20000000};
  // At zero elapsed time a surplus of 50,000 changes nothing, so both cases must give the same
  // row.
  for (std::optional<Decimal> surplus : {std::optional<Decimal>(), std::optional<Decimal>(Decimal::fromInt(50000))}) {
    const GoalProgress g = goalProgress(base, 20000000, goal("买房首付", 1000000, 5), std::nullopt, surplus, now);
    ASSERT_TRUE(g.expectedMinor);
    EXPECT_EQ(*g.expectedMinor, 20000000);
    EXPECT_EQ(*g.gapMinor, 0);
    EXPECT_EQ(goalTrackLine(g), "轨道应达 200,000.00，在轨道上（基准 2026-03-15）");
    EXPECT_EQ(goalTrackLead(g), 0);
    EXPECT_EQ(goalYearsText(g), "剩 5.0 年");
    EXPECT_EQ(goalPercentText(g), "20%");
  }
}

TEST_F(GoalProgressTest, AheadAndBehindTheTrack) {
  const GoalBaseline base{DateTime::local(2025, 3, 15), 10000000};
  // Without a surplus the track grows at a constant rate from 100,000 to 400,000 over 2 years:
  // after one year (365 of 365.25 days) it stands just below 200,000.
  const GoalProgress behind =
      goalProgress(base, 15000000, goal("目标", 400000, 2), std::string("缺月收入、年支出"), std::nullopt, now);
  ASSERT_TRUE(behind.expectedMinor);
  // The tolerance rules out a straight-line track, which would stand near 249,900. A compounding
  // track fits: 100,000 × 4^((365/365.25)/2) ≈ 199,906, which is above the current 150,000, so the
  // lead is -1.
  EXPECT_NEAR(static_cast<double>(*behind.expectedMinor), 19990000.0, 10000.0);
  EXPECT_EQ(goalTrackLead(behind), -1);
  EXPECT_NE(goalTrackLine(behind).find("，落后 "), std::string::npos);
  const GoalProgress ahead =
      goalProgress(base, 30000000, goal("目标", 400000, 2), std::string("缺月收入"), std::nullopt, now);
  // 300,000 is above the roughly 199,906 expected, so the lead is 1. The years left are 2 −
  // 0.9993, shown to one decimal as 1.0.
  EXPECT_EQ(goalTrackLead(ahead), 1);
  EXPECT_EQ(goalTrackLine(ahead).rfind("轨道应达 ", 0), 0u);
  EXPECT_NE(goalTrackLine(ahead).find("，领先 "), std::string::npos);
  EXPECT_EQ(goalYearsText(ahead), "剩 1.0 年");
}

TEST_F(GoalProgressTest, PassedHorizonExpectsTheTarget) {
  // A 2020 baseline with a 3-year horizon has run out by 2026, so the expected value is the full
  // target of 300,000. The gap is 150,000 − 300,000 = −150,000, written with thousands separators
  // and two decimals.
  const GoalBaseline base{DateTime::local(2020, 1, 1), 10000000};
  const GoalProgress g = goalProgress(base, 15000000, goal("旧目标", 300000, 3), std::nullopt, Decimal::fromInt(1), now);
  EXPECT_LE(g.yearsLeft, 0.0);
  EXPECT_EQ(goalYearsText(g), "已到期限");
  EXPECT_EQ(g.expectedMinor, 30000000);
  EXPECT_EQ(g.gapMinor, -15000000);
  EXPECT_EQ(goalTrackLine(g), "轨道应达 300,000.00，落后 150,000.00（基准 2020-01-01）");
}

TEST_F(GoalProgressTest, BaseAboveTargetIsAchieved) {
  // With no baseline and 250,000 against a target of 200,000, the goal is achieved and shows 125%.
  // There is no track line and no rate.
  const GoalProgress g = goalProgress(std::nullopt, 25000000, goal("应急金", 200000, 1), std::nullopt, std::nullopt, now);
  EXPECT_TRUE(g.achieved);
  EXPECT_GT(g.ratio, 1.0);
  EXPECT_EQ(goalPercentText(g), "125%");
  EXPECT_EQ(goalMainLine(g), "已达成（当前金融资产 ≥ 目标金额）");
  EXPECT_EQ(goalTrackLine(g), "");
  EXPECT_FALSE(g.rate);
}

TEST_F(GoalProgressTest, MissingSurplusSaysWhy) {
  const GoalBaseline base{DateTime::local(2026, 3, 15), 10000000};
  const GoalProgress g =
      goalProgress(base, 10000000, goal("买房", 1000000, 10), std::string("缺月收入、年支出"), std::nullopt, now);
  // 25.9% is the yearly growth that turns 100,000 into 1,000,000 in 10 years: 10^(1/10) − 1 ≈
  // 0.2589. Without a surplus, the second half gives the passed reason, or "缺结余数据" when there is
  // none.
  EXPECT_EQ(goalMainLine(g), "仅靠现有资产约 25.9% / 年 · 含每年结余：无法计算（缺月收入、年支出）");
  const GoalProgress noReason = goalProgress(base, 10000000, goal("买房", 1000000, 10), std::nullopt, std::nullopt, now);
  EXPECT_EQ(goalMainLine(noReason), "仅靠现有资产约 25.9% / 年 · 含每年结余：无法计算（缺结余数据）");
  const GoalProgress with =
      goalProgress(base, 10000000, goal("买房", 1000000, 10), std::nullopt, Decimal::fromInt(60000), now);
  // With a surplus, the line continues with an estimate, and surplusRate is set.
  EXPECT_EQ(goalMainLine(with).rfind("仅靠现有资产约 25.9% / 年 · 含每年结余约 ", 0), 0u);
  EXPECT_TRUE(with.surplusRate);
}

TEST_F(GoalProgressTest, BlockedGoals) {
  // The empty braces are nullopt for both the reason and the surplus. The three cases are a
  // missing amount and years, a base of 0, and a horizon of 5000 years.
  EXPECT_EQ(goalMainLine(goalProgress(std::nullopt, 100, goal("x", std::nullopt, std::nullopt), {}, {}, now)),
            "无法计算：缺目标金额、年限");
  EXPECT_EQ(goalMainLine(goalProgress(std::nullopt, 0, goal("x", 100, 2), {}, {}, now)),
            "无法计算：金融资产（不含房产）减负债 ≤ 0");
  EXPECT_EQ(goalMainLine(goalProgress(std::nullopt, 100, goal("x", 100, 5000), {}, {}, now)),
            std::string("无法计算：") + kYearsTooLongReason);
}

TEST_F(GoalProgressTest, TrackWithoutSurplusFromZeroOrDebt) {
  // The arguments are baseline, years, target, surplus and elapsed years. Without a surplus, a
  // zero baseline stays at 0. A negative baseline, or no baseline at all, has no track.
  EXPECT_EQ(trackExpected(GoalBaseline{now, 0}, 5, 100000, std::nullopt, 1.0), 0);
  EXPECT_EQ(trackExpected(GoalBaseline{now, -1}, 5, 100000, std::nullopt, 1.0), std::nullopt);
  EXPECT_EQ(trackExpected(std::nullopt, 5, 100000, std::nullopt, 1.0), std::nullopt);
}

TEST_F(GoalProgressTest, TrackedGoalsNeedAmountAndYears) {
  Preference p;
  // Only "c" has both a non-zero amount and a years value. "a" has an amount of 0, "b" has no
  // years and "d" has no amount.
  p.goals = {goal("a", 0, 5), goal("b", 100, std::nullopt), goal("c", 100, 1), goal("d", std::nullopt, 3)};
  const auto kept = trackedGoals(p);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "c");
}

TEST_F(GoalProgressTest, PrivacyMasksAmountsNotPercentages) {
  // privacyModeOn is global state, so it is switched back at the end. The checks before that are
  // non-fatal EXPECTs, so the reset still runs when one of them fails.
  privacyModeOn = true;
  const GoalBaseline base{DateTime::local(2026, 3, 15), 10000000};
  const GoalProgress g = goalProgress(base, 10000000, goal("买房", 1000000, 10), std::nullopt, std::nullopt, now);
  // Only the amount is masked. The date in the track line and the 10% (100,000 of 1,000,000) still
  // show.
  EXPECT_EQ(goalTrackLine(g), "轨道应达 ***，在轨道上（基准 2026-03-15）");
  EXPECT_EQ(goalPercentText(g), "10%");
  privacyModeOn = false;
}

}  // namespace
}  // namespace vellumar
