// Ledgers written straight into the file with SQL by another connection, past what any writer of
// the program accepts: sums beyond int64 in the balances, in one month's expenses, in the asset
// records and in the P&L records, and a profile goal beyond the profile's cap. Every screen over
// each of them is built with the rows already there (as at a start), must stay up, and shows
// "出错了：…" where it cannot form its figures; once the rows are mended, the next change shows the
// figures again. A test process whose screen let an exception leave a slot would end here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cctype>

#include <map>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/pages.h"
#include "core/utils/clock.h"
#include "features/overview/ui/goal_progress_card.h"
#include "features/report/providers/asset_record_providers.h"
#include "features/report/ui/asset_records_tab.h"
#include "features/report/ui/reports_page.h"
#include "features/snapshot/providers/snapshot_providers.h"
#include "features/snapshot/ui/snapshot_tab.h"
#include "shared/widgets/feedback.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// Beyond int64 once two of them are added (or one is taken from the other).
constexpr const char* kHuge = "9000000000000000000";
constexpr const char* kLedger = "(SELECT min(id) FROM ledgers)";

// What the snapshot tab's "生成预览" comes to over a ledger.
enum class Snapshot { Shows, Fails };

struct HostileCase {
  const char* name;
  std::string hostile;             // the rows, as another program writes them
  std::string mend;                // the same rows made readable again
  std::set<std::string> failing;   // the screens that must say "出错了："
  Snapshot snapshot;               // before the mend; after it every snapshot shows
  // The words of a failing screen where they name the account that left the range (else
  // "金额超出范围"), and the words of the snapshot's failure.
  std::map<std::string, std::string> named = {};
  std::string snapshotWords = "金额超出范围";
};

// The words naming the second of two accounts whose total leaves int64.
constexpr const char* kSecondAccountPastTheRange = "加上账户「乙」后合计超出金额范围（±92,233,720,368,547,758.07）";

// A case is named by its ledger in test names and messages.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// A moment of December 2026 given in UTC (the tests run in Asia/Shanghai, eight hours ahead).
std::string utc(const char* when) { return std::string("strftime('%s', '") + when + "')"; }

std::vector<HostileCase> hostileCases() {
  const std::string L = kLedger;
  const std::string expenseCategory =
      "(SELECT min(id) FROM categories WHERE ledger_id = " + L + " AND type = 'expense' AND parent_id IS NULL)";
  return {
      {"balances past int64",
       "INSERT INTO accounts (ledger_id, kind, name, currency, balance_minor) VALUES "
       "(" + L + ", 'cash', '甲', 'CNY', " + kHuge + "), (" + L + ", 'cash', '乙', 'CNY', " + kHuge + ");"
       "INSERT INTO balance_history (account_id, month, value_minor) "
       "SELECT id, '2026-12', balance_minor FROM accounts WHERE name IN ('甲', '乙');",
       "UPDATE accounts SET balance_minor = 100000; UPDATE balance_history SET value_minor = 100000;",
       {"accounts", "overview", "资产分布", "净资产趋势"},
       Snapshot::Fails,
       {{"accounts", kSecondAccountPastTheRange},
        {"overview", kSecondAccountPastTheRange},
        {"资产分布", kSecondAccountPastTheRange}}},
      {"one month's expenses past int64",
       "INSERT INTO transactions (ledger_id, type, amount_minor, currency, category_id, occurred_at) VALUES "
       "(" + L + ", 'expense', " + kHuge + ", 'CNY', " + expenseCategory + ", " + utc("2026-12-10 04:00:00") + "), "
       "(" + L + ", 'expense', " + kHuge + ", 'CNY', " + expenseCategory + ", " + utc("2026-12-10 05:00:00") + ");"
       "INSERT INTO budgets (ledger_id, category_id, amount_minor) VALUES (" + L + ", NULL, 100000);",
       "UPDATE transactions SET amount_minor = 1000;",
       {"overview", "transactions", "收支趋势", "收支构成"},
       Snapshot::Fails},
      {"asset records past int64",
       // November's change against October, and the year's surplus (income − expense).
       "INSERT INTO asset_records (ledger_id, period, net_worth_minor, income_minor, expense_minor) VALUES "
       "(" + L + ", '2026-11', " + kHuge + ", 0, 0), (" + L + ", '2026-10', -" + kHuge + ", 0, 0), "
       "(" + L + ", '2026', 100, " + kHuge + ", -" + kHuge + ");",
       "UPDATE asset_records SET net_worth_minor = 100, income_minor = 0, expense_minor = 0;",
       {"资产记录"},
       Snapshot::Fails},
      {"P&L records past int64",
       "INSERT INTO investment_pnls (ledger_id, year, channel, asset_class, pnl_minor) VALUES "
       "(" + L + ", 2025, '银行 App', '货币基金', " + kHuge + "), (" + L + ", 2025, 'A 股券商', '个股', " + kHuge + ");",
       "UPDATE investment_pnls SET pnl_minor = 100;",
       {"投资盈亏"},
       Snapshot::Fails},
      {"a goal beyond the profile's cap",
       // Valid for the reading rules (an integer of int64), beyond what the profile keeps: read as
       // a goal without amount, so nothing fails and the goal card invites instead of loading.
       "INSERT INTO accounts (ledger_id, kind, name, currency, balance_minor) VALUES (" + L + ", 'cash', '甲', 'CNY', 100000000);"
       "INSERT OR REPLACE INTO preference_profiles (id, answers_json, updated_at) VALUES (1, "
       "'{\"goals\":[{\"name\":\"退休\",\"amountYuan\":922337203685477580,\"years\":10}]}', 0);",
       "UPDATE preference_profiles SET answers_json = '{\"goals\":[{\"name\":\"退休\",\"amountYuan\":5000000,\"years\":10}]}';",
       {},
       Snapshot::Shows},
  };
}

// Every screen of the case table, as the window makes it.
struct Screen {
  std::string name;
  std::function<QWidget*(AppState&)> make;
};

std::vector<Screen> screens() {
  std::vector<Screen> out;
  for (const char* path : {"/accounts", "/overview", "/transactions", "/trades"}) {
    const std::string name = std::string(path).substr(1);
    out.push_back({name, [path](AppState& s) {
                     return pageFor(windowPages(), QString::fromLatin1(path), QString::fromLatin1(path), s);
                   }});
  }
  for (const ReportTab& t : reportTabs()) out.push_back({t.label.toStdString(), t.make});
  return out;
}

// The "出错了：" texts a screen shows now (only what a person would see).
QStringList shownErrors(QWidget* screen) {
  QStringList out;
  for (auto* l : screen->findChildren<QLabel*>())
    if (l->isVisible() && l->text().startsWith(QStringLiteral("出错了：")) &&
        l->objectName() != QStringLiteral("chartError"))
      out << l->text();
  return out;
}

// The charts that show the error in place of an axis past the range of minor units.
int chartErrors(QWidget* screen) {
  int n = 0;
  for (auto* l : screen->findChildren<QLabel*>(QStringLiteral("chartError"))) n += l->isVisible() ? 1 : 0;
  return n;
}

class HostileLedgers : public ::testing::Test {
 protected:
  void TearDown() override {
    windows.clear();
    if (state) state->background().waitForIdle();
    QApplication::processEvents();
    state.reset();
  }
  std::string path() const { return (dir / "ledger.sqlite").string(); }
  void open() {
    state = AppState::open(path(), false);
    QApplication::processEvents();
  }
  // Rows written by another connection, then announced as the marker of an agent's write does.
  void write(const std::string& sql) {
    testing::visitLedger(path(), sql);
    testing::stateDb(*state).markAllTablesChanged();
    state->flushChanges();
    settle();
  }
  static void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QTest::qWait(20);
  }
  QWidget* show(QWidget* screen) {
    auto window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    screen->setParent(window.get());
    layout->addWidget(screen);
    window->show();
    windows.push_back(std::move(window));
    return screen;
  }
  // Generates the snapshot and waits for the worker: true when the preview shows, false when the
  // generation failed (its toast then says why).
  bool generate(SnapshotTab* tab) {
    tab->generateButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !snapshotController(*state).draft().busy; }, 20000));
    settle();
    return tab->showsPreview() && tab->generateButton()->isEnabled();
  }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 15, 18, 0)};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::vector<std::unique_ptr<QWidget>> windows;
};

class HostileLedgersTest : public HostileLedgers, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileLedgersTest, EveryScreenStaysUpSaysWhatFailedAndRefreshesAfterTheMend) {
  const HostileCase& c = GetParam();
  // The ledger file exists first; the hostile rows are there before any screen is built.
  open();
  testing::visitLedger(path(), c.hostile);
  state.reset();
  open();

  std::map<std::string, QWidget*> shown;
  for (const Screen& s : screens()) shown[s.name] = show(s.make(*state));
  auto* snapshot = new SnapshotTab(*state, {});
  show(snapshot);
  settle();

  for (const auto& [name, screen] : shown) {
    const QStringList errors = shownErrors(screen);
    if (c.failing.count(name)) {
      ASSERT_FALSE(errors.isEmpty()) << c.name << " × " << name << ": no error shown";
      const auto named = c.named.find(name);
      const QString words = QString::fromUtf8(named == c.named.end() ? "金额超出范围" : named->second.c_str());
      for (const QString& e : errors) EXPECT_EQ(e, QStringLiteral("出错了：") + words) << c.name << " × " << name;
    } else {
      EXPECT_TRUE(errors.isEmpty()) << c.name << " × " << name << ": " << errors.join(" | ").toStdString();
    }
  }
  const bool generated = generate(snapshot);
  if (c.snapshot == Snapshot::Fails) {
    EXPECT_FALSE(generated) << c.name;
    const auto toast = visibleToastText(snapshot);
    ASSERT_TRUE(toast) << c.name;
    EXPECT_EQ(*toast, QStringLiteral("生成失败：") + QString::fromStdString(c.snapshotWords)) << c.name;
  } else {
    EXPECT_TRUE(generated) << c.name;
  }

  // The next change after the mend shows every screen's figures again.
  write(c.mend);
  for (const auto& [name, screen] : shown)
    EXPECT_TRUE(shownErrors(screen).isEmpty()) << c.name << " × " << name << " after the mend: "
                                               << shownErrors(screen).join(" | ").toStdString();
  EXPECT_TRUE(generate(snapshot)) << c.name << " after the mend";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileLedgersTest, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           std::string n;
                           for (char ch : std::string(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
                           return n;
                         });

// "下一年" from a readable year into one whose change against the month before leaves int64: the
// tab says so in place, and "上一年" leads back to the readable year.
TEST_F(HostileLedgers, AssetRecordsNextYearIntoAnOverflowAndBackAgain) {
  open();
  testing::visitLedger(path(), std::string("INSERT INTO asset_records (ledger_id, period, net_worth_minor, income_minor, "
                                           "expense_minor) VALUES (") + kLedger + ", '2026-01', " + kHuge + ", 0, 0), (" +
                                   kLedger + ", '2025-12', -" + kHuge + ", 0, 0);");
  state->get(assetYearProvider)->set(2025);
  auto* tab = static_cast<AssetRecordsTab*>(show(new AssetRecordsTab(*state)));
  settle();
  EXPECT_EQ(tab->tiles().size(), 12u);
  EXPECT_TRUE(shownErrors(tab).isEmpty());
  EXPECT_GE(chartErrors(tab), 1);  // a net worth of -9e18 leaves no axis to label

  tab->nextYearButton()->click();
  settle();
  EXPECT_EQ(shownErrors(tab), QStringList{QStringLiteral("出错了：金额超出范围")});
  EXPECT_TRUE(tab->tiles().empty());
  ASSERT_NE(tab->shownYearButton(), nullptr);
  EXPECT_EQ(tab->shownYearButton()->text(), QStringLiteral("2026 年"));

  tab->previousYearButton()->click();
  settle();
  EXPECT_TRUE(shownErrors(tab).isEmpty());
  ASSERT_EQ(tab->tiles().size(), 12u);
  EXPECT_EQ(tab->tiles().back()->compareText(), QStringLiteral("较上月 —"));

  // A later change refreshes the failing year: January's change can be formed again.
  tab->nextYearButton()->click();
  settle();
  write("UPDATE asset_records SET net_worth_minor = 500 WHERE period = '2025-12';"
        "UPDATE asset_records SET net_worth_minor = 800 WHERE period = '2026-01';");
  EXPECT_TRUE(shownErrors(tab).isEmpty());
  ASSERT_EQ(tab->tiles().size(), 12u);
  EXPECT_EQ(tab->tiles().front()->compareText(), QStringLiteral("较上月 +3.00"));
}

// A goal beyond the profile's cap reads as a goal without amount: the card invites (it never
// loads for ever) and the next readable amount shows the goal's row.
TEST_F(HostileLedgers, AGoalBeyondTheCapLeavesTheCardInvitingUntilItIsReadable) {
  open();
  testing::visitLedger(path(), hostileCases().back().hostile);
  state.reset();
  open();
  auto* card = show(new GoalProgressCard(*state));
  settle();
  auto* invite = card->findChild<QLabel*>(QStringLiteral("goalInvitation"));
  ASSERT_NE(invite, nullptr);
  EXPECT_TRUE(invite->isVisible());
  EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("goalLoadingBar")), nullptr);

  write(hostileCases().back().mend);
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->findChild<QLabel*>(QStringLiteral("goalName")) != nullptr; }, 5000));
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("goalName"))->text(), QStringLiteral("退休"));
}

}  // namespace
}  // namespace vellumar
