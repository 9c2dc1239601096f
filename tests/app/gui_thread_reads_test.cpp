// The window never waits on the ledger: with the providers reading on the background-work service's
// workers (the window's own way), opening every page and tab, switching the month, and taking up an
// agent's write made by the real `vellumar --mcp` run no SQL on the window's thread, and the pages
// still get their data. Counted by a trace on the window's connection that notes the thread of each
// statement.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDate>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <string>
#include <vector>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "core/utils/clock.h"
#include "features/ai_advisor/ui/advisor_page.h"
#include "features/report/ui/reports_page.h"
#include "features/settings/ui/settings_page.h"
#include "features/transaction/ui/transactions_page.h"
#include "mcp/ui/ai_last_write_provider.h"
#include "shared/widgets/month_switcher.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process.h"
#include "support/test_env.h"
#include "support/window_state.h"

namespace vellumar {
namespace {

using Json = nlohmann::ordered_json;

// Statements the window's connection runs on the window's thread, with the first few texts.
class WindowThreadSql {
 public:
  explicit WindowThreadSql(sqlite3* handle) : handle_(handle) {
    sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &WindowThreadSql::traced, this);
  }
  ~WindowThreadSql() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
  void reset() {
    count_ = 0;
    texts_.clear();
  }
  int count() const { return count_; }
  std::string texts() const {
    std::string out;
    for (const auto& t : texts_) out += "\n  " + t;
    return out;
  }

 private:
  static int traced(unsigned, void* self, void* stmt, void*) {
    auto* me = static_cast<WindowThreadSql*>(self);
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return 0;
    // A setting is read at once the first time a screen asks for it (one row by its key: the
    // privacy switch must hold before anything is drawn); every later read is a worker's.
    const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (text && std::string(text) == R"(SELECT "value" FROM "app_settings" WHERE "key" = ?)") return 0;
    ++me->count_;
    if (me->texts_.size() < 5) {
      const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
      me->texts_.emplace_back(sql ? sql : "?");
    }
    return 0;
  }
  sqlite3* handle_;
  int count_ = 0;
  std::vector<std::string> texts_;
};

class GuiThreadReads : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open(ledger(), false);
    state->providers().setReadsOnWorkers(true);
    writeSetting(*state, kFxServiceUrlKey, "http://127.0.0.1:9");
    db::Database& db = state->database();
    home = testing::firstLedgerId(db);
    cash = testing::insertAccount(db, home, {"现金", AccountKind::cash, 10000});
    meals = testing::categoryIdByName(db, home, "餐饮");
    for (int month = 1; month <= 3; ++month)
      db.run("INSERT INTO transactions (ledger_id, type, amount_minor, currency, occurred_at, category_id, account_id, "
             "note, created_at) VALUES (?, 'expense', ?, 'CNY', strftime('%s', 'now', 'start of month', ?), ?, ?, '午饭', "
             "strftime('%s', 'now'))",
             home, 1000 * month, "-" + std::to_string(month - 1) + " months", meals, cash);
    app = std::make_unique<LedgerApp>(*state);
    QSignalSpy started(app->window()->shell(), &AppShell::startupFinished);
    app->show();
    EXPECT_TRUE(started.wait(10000));
    settle();
    sql = std::make_unique<WindowThreadSql>(state->database().handle());
  }
  void TearDown() override {
    sql.reset();
    state->background().waitForIdle();
    app.reset();
    state.reset();
  }
  std::string ledger() const { return (dir / "ledger.sqlite").string(); }

  // Turns the event loop until no read is out, no job runs and no flush waits, then a little more
  // for what a page posts to its next turns.
  void settle() {
    const auto quiet = [&] {
      return state->providers().unsettledCount() == 0 && state->background().readsRunning() == 0 &&
             state->background().running() == 0 && state->changes().pending().empty();
    };
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(QTest::qWaitFor(quiet, 10000));
      QTest::qWait(30);
    }
  }
  QWidget* page() const { return app->window()->shell()->currentPage(); }
  QTabBar* tabBarOf(QWidget* p) const {
    if (auto* r = qobject_cast<ReportsPage*>(p)) return r->tabBar();
    if (auto* a = qobject_cast<AdvisorPage*>(p)) return a->tabBar();
    if (auto* s = qobject_cast<SettingsPage*>(p)) return s->tabBar();
    return nullptr;
  }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<LedgerApp> app;
  std::unique_ptr<WindowThreadSql> sql;
  int64_t home = 0, cash = 0, meals = 0;
};

TEST_F(GuiThreadReads, EveryPageAndTabReadsOnWorkers) {
  for (const QString path : {"/reports", "/overview", "/transactions", "/trades", "/memos", "/advisor", "/settings",
                             "/accounts"}) {
    sql->reset();
    app->router().go(path);
    settle();
    EXPECT_EQ(sql->count(), 0) << path.toStdString() << sql->texts();
    if (QTabBar* bar = tabBarOf(page())) {
      for (int i = 0; i < bar->count(); ++i) {
        sql->reset();
        bar->setCurrentIndex(i);
        settle();
        EXPECT_EQ(sql->count(), 0) << path.toStdString() << " tab " << i << sql->texts();
      }
    }
  }
  // The transactions page got its month's rows from a worker, and switching the month reads there too.
  app->router().go("/transactions");
  settle();
  auto* list = state->get(txListProvider);
  ASSERT_TRUE(list->hasData());
  EXPECT_EQ(list->value()->size(), 1u);
  auto* tx = qobject_cast<TransactionsPage*>(page());
  ASSERT_NE(tx, nullptr);
  sql->reset();
  tx->monthSwitcher()->previousButton()->click();
  // Until the month's rows come, the previous month's stay (no flash of a loading state).
  EXPECT_TRUE(list->hasData());
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  ASSERT_TRUE(list->hasData());
  ASSERT_EQ(list->value()->size(), 1u);
  EXPECT_EQ(list->value()->at(0).amountMinor, 2000);
  // Back and forth before the first read comes back: the overtaken read is dropped, whichever
  // worker ends first.
  tx->monthSwitcher()->previousButton()->click();
  tx->monthSwitcher()->nextButton()->click();
  settle();
  ASSERT_EQ(list->value()->size(), 1u);
  EXPECT_EQ(list->value()->at(0).amountMinor, 2000);
}

TEST_F(GuiThreadReads, AnAgentsWriteThroughTheServerIsTakenUpOnWorkers) {
  app->router().go("/transactions");
  settle();
  auto* list = state->get(txListProvider);
  ASSERT_TRUE(list->hasData());
  const std::size_t before = list->value()->size();
  const auto today = std::string(QDate::currentDate().toString(Qt::ISODate).toUtf8().constData());
  {
    testing::McpProcess server({{"LEDGER_DB", ledger()}}, dir / "stderr.txt");
    server.initialize();
    const Json added = server.callTool("add_transaction", {{"ledger_id", home},
                                                           {"type", "expense"},
                                                           {"amount_minor", 4200},
                                                           {"occurred_at", today},
                                                           {"category_id", meals},
                                                           {"account_id", cash}});
    ASSERT_FALSE(added.value("isError", false)) << added.dump();
    EXPECT_EQ(server.finish(), 0);
  }
  // The marker poll takes the write up: every table counts as changed and the pages read again.
  auto* poll = static_cast<AiLastWriteProvider*>(state->get(aiLastWriteProvider));
  sql->reset();
  poll->pollNow();
  settle();
  ASSERT_TRUE(list->hasData());
  EXPECT_EQ(list->value()->size(), before + 1);
  // The poll reads the marker file, not the ledger: no statement on the window's thread.
  EXPECT_EQ(sql->count(), 0) << sql->texts();
}

TEST_F(GuiThreadReads, AWriteOfTheWindowStillRefreshesItsScreens) {
  app->router().go("/transactions");
  settle();
  auto* list = state->get(txListProvider);
  const std::size_t before = list->valueOr({}).size();
  TxDraft draft;
  draft.type = TxType::expense;
  draft.amountMinor = 990;
  draft.occurredAt = clock::now();
  draft.categoryId = meals;
  draft.accountId = cash;
  TransactionRepository(state->database()).add(home, draft);
  sql->reset();
  settle();
  EXPECT_EQ(list->value()->size(), before + 1);
  EXPECT_EQ(sql->count(), 0) << sql->texts();
}

}  // namespace
}  // namespace vellumar
