// The goal board over a real ledger: seeding, the track of a fresh baseline, the reset, the
// surplus sources, the messages, and the card that shows it.
#include "features/overview/providers/overview_providers.h"

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "core/utils/clock.h"
#include "features/account/ui/account_ui_fixture.h"
#include "features/overview/ui/goal_progress_card.h"
#include "features/preference/data/preference_repository.h"
#include "features/preference/providers/preference_providers.h"
#include "features/report/data/asset_record_repository.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::AccountUiTest;

class GoalBoardTest : public AccountUiTest {
 protected:
  // The FX table provider is loaded and the changes are flushed before each test builds a board.
  void SetUp() override {
    AccountUiTest::SetUp();
    state->get(fxTableProvider);
    state->flushChanges();
  }
  // Saves the preference through the repository, then flushes so the providers recompute from it.
  void profile(std::vector<FinancialGoal> goals, std::optional<int64_t> income = std::nullopt,
               std::optional<int64_t> spend = std::nullopt) {
    Preference p;
    p.goals = std::move(goals);
    p.monthlyIncomeYuan = income;
    p.annualSpendYuan = spend;
    PreferenceRepository(testing::stateDb(*state)).save(p);
    state->flushChanges();
  }
  // The second flush lets the provider finish. settleWrites then waits for the seeding write on a
  // worker, so stored() sees it. A board without data fails the test with the provider's error
  // text.
  GoalBoard board() {
    state->flushChanges();
    auto* b = state->get(goalProgressProvider);
    state->flushChanges();
    state->settleWrites();  // the seeding's own write (on a worker) settles
    EXPECT_TRUE(b->hasData()) << b->errorText().toStdString();
    return b->valueOr({});
  }
  // Raw JSON of the baselines setting, or nullopt if it was never written.
  std::optional<std::string> stored() { return SettingsRepository(testing::stateDb(*state)).get("goal_baselines"); }

  testing::ScopedTz tz{"Asia/Shanghai"};
  // The fixed clock is built after the zone, so every seeded date is 2026-03-20.
  clock::ScopedFixedClock clock{DateTime::local(2026, 3, 20, 12, 0)};
};

TEST_F(GoalBoardTest, EmptyWithoutQualifyingGoals) {
  EXPECT_EQ(board(), GoalBoard{});
  // None of these goals has both a positive amount and years, so no baselines are written either.
  profile({{"没金额", std::nullopt, 5}, {"没年限", 100000, std::nullopt}, {"零", 0, 3}});
  EXPECT_EQ(board(), GoalBoard{});
  EXPECT_FALSE(stored());
}

TEST_F(GoalBoardTest, BaseBelowOneWaitsAndSeedsNothing) {
  // 1,000 in cash less a 5,000 liability gives a base below zero. The board waits with "基准待定" and
  // stores nothing.
  add(draft("现金", AccountKind::cash, 100000));
  add(draft("房贷", AccountKind::liability, 500000));
  profile({{"买房", 1000000, 5}});
  EXPECT_EQ(board().message, std::optional<std::string>("基准待定"));
  EXPECT_FALSE(stored());
}

TEST_F(GoalBoardTest, FirstComputationSeedsAndIsOnTrack) {
  add(draft("现金", AccountKind::cash, 20000000));
  // The kindLabel "房产" keeps the 3,000,000 house out of the base, which is the 200,000 in cash
  // alone.
  auto house = draft("自住房", AccountKind::other, 300000000);
  house.kindLabel = "房产";
  add(house);  // real estate is not part of the financial base
  profile({{"买房首付", 1000000, 5}}, 30000, 240000);
  const GoalBoard b = board();
  ASSERT_EQ(b.goals.size(), 1u);
  const GoalProgress& g = b.goals[0];
  EXPECT_EQ(g.currentMinor, 20000000);
  // The first computation stores today's date and the current base under the goal's name.
  EXPECT_EQ(stored(), std::optional<std::string>(R"({"买房首付":{"date":"2026-03-20","minor":20000000}})"));
  EXPECT_EQ(goalTrackLine(g), "轨道应达 200,000.00，在轨道上（基准 2026-03-20）");
  // 30,000 × 12 − 240,000 = 120,000 of yearly surplus.
  EXPECT_TRUE(g.surplusRate);  // 30,000 × 12 − 240,000 a year

  // A later day with a bigger base: ahead of the track; the baseline stays.
  clock.set(DateTime::local(2027, 3, 20, 12, 0).ms);
  add(draft("奖金", AccountKind::cash, 20000000));
  const GoalProgress later = board().goals.at(0);
  EXPECT_EQ(goalTrackLead(later), 1);
  EXPECT_EQ(stored(), std::optional<std::string>(R"({"买房首付":{"date":"2026-03-20","minor":20000000}})"));
}

TEST_F(GoalBoardTest, DamagedSettingIsRepaired) {
  add(draft("现金", AccountKind::cash, 5000000));
  // A has an unreadable date and B is valid.
  SettingsRepository(testing::stateDb(*state)).set("goal_baselines", R"({"A":{"date":"bad","minor":1},"B":{"date":"2026-01-01","minor":7}})");
  profile({{"A", 1000000, 5}, {"B", 1000000, 5}});
  board();
  // B is kept exactly as stored, even with a minor of 7. A is dropped, then reseeded with today
  // and the current base of 50,000, and it is appended after the kept entry.
  EXPECT_EQ(stored(), std::optional<std::string>(
                          R"({"B":{"date":"2026-01-01","minor":7},"A":{"date":"2026-03-20","minor":5000000}})"));
}

TEST_F(GoalBoardTest, ResetStartsTheTrackAgainOnlyForAPositiveBase) {
  add(draft("现金", AccountKind::cash, 5000000));
  // A baseline of 1.00 from 2024 makes the current 50,000 far off the track.
  SettingsRepository(testing::stateDb(*state)).set("goal_baselines", R"({"A":{"date":"2024-01-01","minor":100}})");
  profile({{"A", 1000000, 5}});
  GoalProgress g = board().goals.at(0);
  EXPECT_NE(goalTrackLead(g), 0);

  GoalProgress nothing = g;
  nothing.currentMinor = 0;
  // A reset with a current value of 0 or −5 writes nothing, so the 2024 baseline survives both.
  resetGoalBaseline(*state, nullptr, nothing);
  nothing.currentMinor = -5;
  resetGoalBaseline(*state, nullptr, nothing);
  state->settleWrites();
  EXPECT_EQ(stored(), std::optional<std::string>(R"({"A":{"date":"2024-01-01","minor":100}})"));

  // A reset with a positive base replaces the baseline with today and that base, so the track
  // starts over on track.
  resetGoalBaseline(*state, nullptr, g);
  state->settleWrites();
  EXPECT_EQ(stored(), std::optional<std::string>(R"({"A":{"date":"2026-03-20","minor":5000000}})"));
  EXPECT_EQ(goalTrackLine(board().goals.at(0)), "轨道应达 50,000.00，在轨道上（基准 2026-03-20）");
}

TEST_F(GoalBoardTest, SurplusFromYearlyRecordsOrMissing) {
  add(draft("现金", AccountKind::cash, 5000000));
  profile({{"A", 1000000, 5}});
  // With no income or spend in the profile, the reason names both.
  EXPECT_EQ(board().goals.at(0).surplusReason, std::optional<std::string>("缺月收入、年支出"));
  AssetRecordRepository records(testing::stateDb(*state));
  // Yearly records with income above expense supply the surplus instead, so the reason goes and a
  // rate appears.
  records.save(ledger, "2024", {.expenseMinor = 8000000, .incomeMinor = 20000000, .netWorthMinor = 100000000});
  records.save(ledger, "2025", {.expenseMinor = 8000000, .incomeMinor = 22000000, .netWorthMinor = 120000000});
  const GoalProgress g = board().goals.at(0);
  EXPECT_FALSE(g.surplusReason);
  EXPECT_TRUE(g.surplusRate);
}

TEST_F(GoalBoardTest, CardShowsRowsAndResets) {
  // 250,000 in cash achieves the first goal and becomes today's baseline for the second.
  add(draft("现金", AccountKind::cash, 25000000));
  profile({{"应急金", 200000, 1}, {"买房", 1000000, 5}});
  GoalProgressCard card(*state);
  state->flushChanges();
  // There is one row per tracked goal, in profile order.
  const auto rows = card.findChildren<GoalRow*>();
  ASSERT_EQ(rows.size(), 2);
  auto text = [](QWidget* w, const char* name) { return w->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
  EXPECT_EQ(text(rows[0], "goalMainLine"), QStringLiteral("已达成（当前金融资产 ≥ 目标金额）"));
  EXPECT_EQ(text(rows[0], "goalPercent"), QStringLiteral("125%"));
  auto* bar = rows[0]->findChild<QProgressBar*>(QStringLiteral("goalBar"));
  // The achieved row shows a full bar in the success tone, and it has no track line.
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(bar->property("tone").toString(), QStringLiteral("success"));
  EXPECT_FALSE(rows[0]->findChild<QLabel*>(QStringLiteral("goalTrackLine")));
  EXPECT_EQ(text(rows[1], "goalYears"), QStringLiteral("剩 5.0 年"));
  // The unachieved row shows 5.0 years and an on-track line at today's base, and it carries the
  // reset button.
  EXPECT_EQ(text(rows[1], "goalTrackLine"), QStringLiteral("轨道应达 250,000.00，在轨道上（基准 2026-03-20）"));
  EXPECT_EQ(rows[1]->findChild<QToolButton*>(QStringLiteral("goalResetButton"))->toolTip(),
            QStringLiteral("重设基准（按当前金融资产重新开始算轨道）"));
  EXPECT_TRUE(card.findChild<QLabel*>(QStringLiteral("goalHint")));
}

TEST_F(GoalBoardTest, CardKeepsTheLastBoardWhileLoading) {
  add(draft("现金", AccountKind::cash, 25000000));
  profile({{"买房", 1000000, 5}});
  GoalProgressCard card(*state);
  state->flushChanges();
  ASSERT_TRUE(card.shownBoard());
  // While the provider reloads, the card keeps the board it last drew and shows no loading bar.
  state->get(goalProgressProvider)->setLoading();
  EXPECT_EQ(card.findChildren<GoalRow*>().size(), 1);
  EXPECT_FALSE(card.findChild<QProgressBar*>(QStringLiteral("goalLoadingBar")));
}

}  // namespace
}  // namespace vellumar
