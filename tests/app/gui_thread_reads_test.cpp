// The window never waits on the ledger: with the providers reading on the background-work service's
// workers (the window's own way), opening every page and tab, switching the month, taking up an
// agent's write made by the real `vellumar --mcp` run, deleting a ledger, the backup before an update
// and staging a restore, the settings a screen changes (the privacy switches, the rail's order, a
// folded account group, the file chooser's folder) and the snapshot tab's mask level, copy, save and
// pasted reply, and the advisor's archive, action items and model providers, run no SQL on the
// window's thread, and the pages still get their data.
// Counted by a trace on the window's connection that notes the thread of each statement, set once
// the first frame is up: after it, no statement at all is let through.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDate>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QRadioButton>
#include <QPushButton>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ledger_app.h"
#include "core/db/app_database.h"
#include "features/account/data/account_repository.h"
#include "features/account/ui/account_editor_dialog.h"
#include "features/account/ui/balance_update_dialog.h"
#include "features/budget/data/budget_repository.h"
#include "features/budget/ui/budgets_tab.h"
#include "features/category/providers/category_providers.h"
#include "features/memo/data/memo_repository.h"
#include "features/memo/ui/memo_edit_dialog.h"
#include "features/overview/providers/overview_providers.h"
#include "features/preference/data/preference_repository.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/recurring/ui/recurring_editor.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/report/ui/asset_record_dialog.h"
#include "features/report/ui/investment_pnl_dialog.h"
#include "features/trade/data/trade_repository.h"
#include "features/trade/ui/trade_editor_dialog.h"
#include "features/transaction/data/transaction_repository.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "shared/widgets/form_rows.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/form_text_area.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/money_field.h"
#include "app/shell/app_shell.h"
#include "core/utils/clock.h"
#include "core/utils/sha256.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/data/provider_repository.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ai_advisor/ui/action_list_tab.h"
#include "features/ai_advisor/ui/advice_archive_tab.h"
#include "features/ai_advisor/ui/advice_detail.h"
#include "features/ai_advisor/ui/advisor_page.h"
#include "features/ai_advisor/ui/provider_editor.h"
#include "features/ai_advisor/ui/providers_tab.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/settings/data/backup_repository.h"
#include "features/settings/ui/data_tab.h"
#include "features/settings/ui/ledgers_tab.h"
#include "features/update_check/ui/about_tab.h"
#include "features/update_check/ui/update_dialogs.h"
#include "features/report/ui/reports_page.h"
#include "features/settings/providers/watchlist_providers.h"
#include "features/settings/ui/reminders_tab.h"
#include "features/settings/ui/settings_page.h"
#include "features/settings/ui/data_tab.h"
#include "features/account/providers/account_providers.h"
#include "features/snapshot/providers/snapshot_providers.h"
#include "features/snapshot/ui/snapshot_tab.h"
#include "app/shell/nav_rail.h"
#include "core/db/settings_repository.h"
#include "core/money/money.h"
#include "shared/widgets/file_dialogs.h"
#include "features/transaction/ui/transactions_page.h"
#include "mcp/ui/ai_last_write_provider.h"
#include "shared/widgets/month_switcher.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"
#include "support/state_database.h"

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
    ++me->count_;
    if (me->texts_.size() < 5) {
      // With the bound values, so a setting's read names its key.
      char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
      me->texts_.emplace_back(sql ? sql : "?");
      sqlite3_free(sql);
    }
    return 0;
  }
  sqlite3* handle_;
  int count_ = 0;
  std::vector<std::string> texts_;
};

class GuiThreadReads : public ::testing::Test {
 protected:
  ScopedFxServiceUrl nowhere{"http://127.0.0.1:9"};
  void SetUp() override {
    state = AppState::open(ledger(), false);
    state->providers().setReadsOnWorkers(true);
    db::Database& db = testing::stateDb(*state);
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
    sql = std::make_unique<WindowThreadSql>(testing::stateDb(*state).handle());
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
  TransactionRepository(testing::stateDb(*state)).add(home, draft);
  sql->reset();
  settle();
  EXPECT_EQ(list->value()->size(), before + 1);
  EXPECT_EQ(sql->count(), 0) << sql->texts();
}

// Hands the archive over without doing anything: the test only needs the backup before it.
class NoInstaller : public UpdateInstaller {
 public:
  explicit NoInstaller(std::atomic<int>& applied) : applied_(applied) {}
  InstallPlan prepare(const std::filesystem::path& file) override { return InstallPlan{InstallKind::reveal, file, {}}; }
  using UpdateInstaller::apply;
  void apply(const InstallPlan&, std::function<void()>) override { ++applied_; }

 private:
  std::atomic<int>& applied_;
};

// The settings' long actions (the other screens' actions are checked where those screens are).
TEST_F(GuiThreadReads, DeletingALedgerBackingUpBeforeAnUpdateAndStagingARestoreRunOnWorkers) {
  namespace fs = std::filesystem;
  testing::ScopedEnv support("XDG_DATA_HOME", (dir / "support").string().c_str());
  testing::ScopedEnv downloads("XDG_DOWNLOAD_DIR", (dir / "downloads").string().c_str());
  const int64_t trip = LedgerRepository(testing::stateDb(*state)).create("旅行", "CNY");
  std::string backup;
  {
    SettingsRepository settings(testing::stateDb(*state));
    backup = BackupRepository(testing::stateDb(*state), settings).backupTo((dir / "bk").string());
  }
  app->router().go("/settings");
  settle();
  auto* settings = qobject_cast<SettingsPage*>(page());
  ASSERT_NE(settings, nullptr);
  const auto open = [&](const QString& label) {
    for (int i = 0; i < settings->tabBar()->count(); ++i)
      if (settings->tabBar()->tabText(i) == label) settings->tabBar()->setCurrentIndex(i);
    settle();
    return settings->tab(label);
  };

  // "账本": the deleted ledger goes on a worker; meanwhile the list is held and the tab says so.
  auto* ledgers = qobject_cast<LedgersTab*>(open(QStringLiteral("账本")));
  ASSERT_NE(ledgers, nullptr);
  std::optional<Ledger> doomed;
  for (const Ledger& l : state->get(ledgersProvider)->valueOr({}))
    if (l.id == trip) doomed = l;
  ASSERT_TRUE(doomed);
  sql->reset();
  testing::onModal([](QWidget* w) { testing::buttonNamed(w, "confirmButton")->click(); });
  ledgers->confirmDelete(*doomed);
  EXPECT_TRUE(ledgers->progress()->isVisibleTo(ledgers));
  EXPECT_EQ(ledgers->progress()->text(), QStringLiteral("正在删除「旅行」…"));
  EXPECT_FALSE(ledgers->scroll()->isEnabled());
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_FALSE(ledgers->progress()->isVisibleTo(ledgers));
  EXPECT_TRUE(ledgers->scroll()->isEnabled());
  EXPECT_EQ(state->get(ledgersProvider)->valueOr({}).size(), 1u);

  // "数据": staging a restore copies the file on a worker, the buttons held, then asks for a restart.
  auto* data = qobject_cast<DataTab*>(open(QStringLiteral("数据")));
  ASSERT_NE(data, nullptr);
  sql->reset();
  bool restartShown = false;
  testing::onModal([](QWidget* w) { testing::buttonNamed(w, "confirmButton")->click(); });
  data->restoreFrom(QString::fromStdString(backup));
  EXPECT_TRUE(data->progressLabel()->isVisibleTo(data));
  EXPECT_FALSE(data->findChild<QPushButton*>(QStringLiteral("restoreButton"))->isEnabled());
  testing::onModal([&](QWidget* w) {
    restartShown = w->objectName() == QStringLiteral("restartDialog");
    testing::buttonNamed(w, "confirmButton")->click();
  });
  settle();
  EXPECT_TRUE(restartShown);
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_TRUE(fs::exists(dir / "ledger.sqlite.restore"));
  EXPECT_TRUE(data->findChild<QPushButton*>(QStringLiteral("restoreButton"))->isEnabled());
  EXPECT_FALSE(data->progressLabel()->isVisibleTo(data));

  // "关于": a downloaded release is handed over only after the ledger's backup, made on a worker.
  auto* about = qobject_cast<AboutTab*>(open(QStringLiteral("关于")));
  ASSERT_NE(about, nullptr);
  const std::string archive(4096, 'z');
  const std::string name = "Vellumar-v99.0.0-linux-x86_64.tar.gz";
  fs::create_directories(dir / "downloads");
  std::ofstream(dir / "downloads" / name, std::ios::binary) << archive;
  struct Restored {
    UpdateUiServices saved = updateUiServices();
    ~Restored() { updateUiServices() = saved; }
  } restored;
  std::atomic<int> applied{0};
  updateUiServices().installer = [&applied]() -> std::unique_ptr<UpdateInstaller> {
    return std::make_unique<NoInstaller>(applied);
  };
  sql->reset();
  testing::onModal([](QWidget* w) { testing::buttonNamed(w, "openFolderButton")->click(); });
  downloadAndOffer(about->updateCard(), *state, UpdateInfo{"v99.0.0", "", "", UpdateAsset{name, int64_t(archive.size()),
                                                                                           sha256Hex(archive), ""}},
                   true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return applied.load() == 1; }, 10000));
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  std::size_t backups = 0;
  for (const auto& e : fs::directory_iterator(BackupRepository::defaultAutoDir())) backups += e.is_regular_file();
  EXPECT_EQ(backups, 1u);
}

// The settings a screen changes show at once and are stored on workers.
TEST_F(GuiThreadReads, SettingsAScreenChangesAreShownAtOnceAndStoredOnWorkers) {
  namespace fs = std::filesystem;
  const auto stored = [&](const std::string& key) {
    auto db = AppDatabase::connect(ledger());
    return SettingsRepository(*db).get(key);
  };
  // The rail's privacy switch: amounts are masked in the same turn, the switch stored after.
  auto* toggle = app->window()->shell()->findChild<QToolButton*>(QStringLiteral("privacyToggle"));
  ASSERT_NE(toggle, nullptr);
  sql->reset();
  toggle->click();
  EXPECT_TRUE(privacyModeOn.load());
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_EQ(stored("privacy_mode"), "on");

  // The data tab's two switches.
  app->router().go("/settings");
  settle();
  auto* settings = qobject_cast<SettingsPage*>(page());
  ASSERT_NE(settings, nullptr);
  for (int i = 0; i < settings->tabBar()->count(); ++i)
    if (settings->tabBar()->tabText(i) == QStringLiteral("数据")) settings->tabBar()->setCurrentIndex(i);
  settle();
  auto* data = qobject_cast<DataTab*>(settings->tab(QStringLiteral("数据")));
  ASSERT_NE(data, nullptr);
  sql->reset();
  data->hideNamesSwitch()->click();
  EXPECT_TRUE(state->get(privacyHideNamesProvider)->valueOr(false));
  data->privacySwitch()->click();
  EXPECT_FALSE(privacyModeOn.load());
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_EQ(stored("privacy_mode"), "off");
  EXPECT_EQ(stored("privacy_hide_names"), "on");

  // The rail's order, dragged: the last page first.
  sql->reset();
  emit app->window()->shell()->rail()->reordered(7, 0);
  const auto order = state->get(settingProvider, "nav_order")->valueOr(std::nullopt);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->rfind("/settings,", 0), 0u) << *order;
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_EQ(stored("nav_order"), order);

  // A folded account group.
  app->router().go("/accounts");
  settle();
  sql->reset();
  toggleAccountSection(*state, "流动资金", page());
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_EQ(stored("collapsed_account_groups"), R"(["流动资金"])");

  // The file chooser's folder.
  fs::create_directories(dir / "账单");
  sql->reset();
  rememberFileDialogFolder(QString::fromStdString((dir / "账单" / "支付宝.csv").string()));
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_EQ(stored("file_dialog_folder"), (dir / "账单").string());
}

// The snapshot tab's mask level, copy, save and pasted reply store on workers.
TEST_F(GuiThreadReads, TheSnapshotTabStoresOnWorkers) {
  app->router().go("/advisor");
  settle();
  auto* advisor = qobject_cast<AdvisorPage*>(page());
  ASSERT_NE(advisor, nullptr);
  auto* snapshot = advisor->findChild<SnapshotTab*>();
  for (int i = 0; !snapshot && i < advisor->tabBar()->count(); ++i) {
    advisor->tabBar()->setCurrentIndex(i);
    settle();
    snapshot = advisor->findChild<SnapshotTab*>();
  }
  ASSERT_NE(snapshot, nullptr);
  const auto rows = [&] {
    auto db = AppDatabase::connect(ledger());
    return db->queryInt("SELECT count(*) FROM snapshots").value_or(-1);
  };
  sql->reset();
  snapshot->maskButton(2)->click();
  snapshot->generateButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return snapshot->showsPreview() && snapshot->generateButton()->isEnabled(); }, 10000));
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  {
    auto db = AppDatabase::connect(ledger());
    EXPECT_EQ(SettingsRepository(*db).get("default_mask_level"), "l2");
  }
  sql->reset();
  snapshot->copy();
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_EQ(rows(), 1);
  const std::string path = (dir / "快照.md").string();
  snapshot->chooseSavePath = [&](QWidget*, const QString&) { return QString::fromStdString(path); };
  snapshot->askReply = [](QWidget* parent, const KeepReply& keep) {
    keep(*new FormDialog(parent, QStringLiteral("粘贴 AI 回复")), {"网页版 AI", "先还信用卡。\n- [ ] 还清信用卡\n"});
  };
  sql->reset();
  snapshot->saveAs();
  snapshot->pasteReply();
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(rows(), 1);
  auto db = AppDatabase::connect(ledger());
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM advice_sessions").value_or(-1), 1);
}

// Where the watch-list export is offered, the reminders tab's switch and 立即导出 run the export's
// reads and writes (the switch, the lists, the current ledger, the status) on workers.
TEST_F(GuiThreadReads, TheRemindersTabExportsOnWorkers) {
  namespace fs = std::filesystem;
  WatchlistExporterHooks hooks;
  hooks.isSupported = [] { return true; };
  hooks.folder = [this] { return std::optional<std::string>((dir / "icloud").string()); };
  state->get(watchlistExporterProvider)->set(std::make_shared<WindowWatchlist>(hooks));
  app->router().go("/settings");
  settle();
  auto* settings = qobject_cast<SettingsPage*>(page());
  ASSERT_NE(settings, nullptr);
  for (int i = 0; i < settings->tabBar()->count(); ++i)
    if (settings->tabBar()->tabText(i) == QStringLiteral("提醒")) settings->tabBar()->setCurrentIndex(i);
  settle();
  auto* reminders = qobject_cast<RemindersTab*>(settings->tab(QStringLiteral("提醒")));
  ASSERT_NE(reminders, nullptr);
  ASSERT_TRUE(reminders->supported());
  const auto stored = [&](const std::string& key) {
    auto db = AppDatabase::connect(ledger());
    return SettingsRepository(*db).get(key);
  };

  sql->reset();
  reminders->exportSwitch()->click();
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_EQ(stored(kWatchlistExportKey), "on");
  EXPECT_TRUE(fs::exists(dir / "icloud" / "watchlist.json"));

  fs::remove(dir / "icloud" / "watchlist.json");
  sql->reset();
  reminders->exportButton()->click();
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_TRUE(fs::exists(dir / "icloud" / "watchlist.json"));
  EXPECT_TRUE(stored(kWatchlistLastExportAtKey).has_value());
  EXPECT_EQ(reminders->exportButton()->text(), QStringLiteral("立即导出"));
}

// Every editor of the window, opened on a row and saved with one field changed: the write, and the
// reads it causes, run on workers; the change is stored and the editor closes.
TEST_F(GuiThreadReads, EveryEditorSavesOnWorkers) {
  AppDatabase& db = testing::stateDb(*state);
  const int64_t tx = db.queryInt("SELECT MIN(id) FROM transactions").value_or(0);
  const int64_t trade = TradeRepository(db).save(
      TradeValues{.ledgerId = home, .tradeDate = DateTime::local(2026, 3, 1), .channel = "券商", .market = TradeMarket::us,
                  .symbol = "AAPL", .name = "苹果", .side = TradeSide::buy, .quantity = "1", .price = "100",
                  .currency = "USD", .amountMinor = 10000});
  RecurringDraft rent;
  rent.name = "房租";
  rent.amountMinor = 300000;
  rent.dayOfMonth = 5;
  rent.startMonth = "2099-01";
  rent.categoryId = meals;
  const int64_t rule = RecurringRepository(db).add(home, rent);
  BudgetRepository(db).upsert(home, std::nullopt, 300000);
  const int64_t budget = db.queryInt("SELECT MAX(id) FROM budgets").value_or(0);
  const int64_t memo = MemoRepository(db).add(home, {.occurredAt = clock::now(), .body = "持有"});
  const int64_t pnl = InvestmentPnlRepository(db).save(
      {.assetClass = "指数基金", .channel = "银行", .ledgerId = home, .pnlMinor = 1000, .year = 2025});
  AssetRecordRepository(db).save(home, "2024", {.netWorthMinor = 100000000});
  app->router().go("/overview");
  settle();
  ASSERT_TRUE(state->get(categoryTreeProvider)->hasData());
  const CategoryTree tree = *state->get(categoryTreeProvider)->value();

  struct Case {
    const char* name;
    std::function<FormDialog*()> open;            // the editor, on the row, one field changed
    std::function<void(FormDialog*)> save;
    std::function<bool()> stored;                 // read after, on the test's own terms
  };
  const std::vector<Case> cases = {
      {"流水",
       [&] {
         auto* d = new TxEditorDialog(*state, TransactionRepository(db).byId(tx));
         d->amountField()->setText("12.34");
         return d;
       },
       [](FormDialog* d) { static_cast<TxEditorDialog*>(d)->save(false); },
       [&] { return TransactionRepository(db).byId(tx)->amountMinor == 1234; }},
      {"交易",
       [&] {
         auto* d = new TradeEditorDialog(*state, TradeRepository(db).byId(trade));
         d->setFieldText(TradeField::channel, "别的券商");
         d->setFieldText(TradeField::reason, "定投");
         return d;
       },
       [](FormDialog* d) { static_cast<TradeEditorDialog*>(d)->save(); },
       [&] { return TradeRepository(db).byId(trade)->channel == "别的券商"; }},
      {"周期流水",
       [&] {
         auto* d = new RecurringEditor(*state, RecurringRepository(db).byId(rule));
         d->amountField()->setText("3100");
         return d;
       },
       [](FormDialog* d) { static_cast<RecurringEditor*>(d)->save(); },
       [&] { return RecurringRepository(db).byId(rule)->amountMinor == 310000; }},
      {"预算",
       [&] {
         auto* d = new BudgetEditor(*state, tree, BudgetRepository(db).byId(budget));
         d->amountField()->setText("3500");
         return d;
       },
       [](FormDialog* d) { static_cast<BudgetEditor*>(d)->save(); },
       [&] { return BudgetRepository(db).byId(budget)->amountMinor == 350000; }},
      {"账户",
       [&] {
         auto* d = new AccountEditorDialog(*state, AccountRepository(db).byId(cash));
         d->nameField()->setText("钱包");
         return d;
       },
       [](FormDialog* d) { EXPECT_TRUE(static_cast<AccountEditorDialog*>(d)->save()); },
       [&] { return AccountRepository(db).byId(cash)->name == "钱包"; }},
      {"更新余额",
       [&] {
         auto* d = new BalanceUpdateDialog(*state, *AccountRepository(db).byId(cash));
         d->valueField()->setText("88");
         return d;
       },
       [](FormDialog* d) { EXPECT_TRUE(static_cast<BalanceUpdateDialog*>(d)->save()); },
       [&] { return AccountRepository(db).byId(cash)->balanceMinor == 8800; }},
      {"投资日记",
       [&] {
         auto* d = new MemoEditDialog(*state, MemoRepository(db).byId(memo));
         d->bodyField()->setText("继续持有");
         return d;
       },
       [](FormDialog* d) { static_cast<MemoEditDialog*>(d)->save(); },
       [&] { return MemoRepository(db).byId(memo)->body == "继续持有"; }},
      {"投资盈亏",
       [&] {
         auto* d = new InvestmentPnlDialog(*state, InvestmentPnlRepository(db).byId(pnl));
         d->pnlField()->setText("20");
         return d;
       },
       [](FormDialog* d) { static_cast<InvestmentPnlDialog*>(d)->save(); },
       [&] { return InvestmentPnlRepository(db).byId(pnl)->pnlMinor == 2000; }},
      {"资产记录",
       [&] {
         auto* d = new AssetRecordDialog(*state, "2024", AssetRecordRepository(db).find(home, "2024"));
         d->netWorthField()->setText("2000000");
         return d;
       },
       [](FormDialog* d) { static_cast<AssetRecordDialog*>(d)->save(); },
       [&] { return AssetRecordRepository(db).find(home, "2024")->netWorthMinor == 200000000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FormDialog> dialog(c.open());
    sql->reset();
    c.save(dialog.get());
    state->settleWrites();
    settle();
    EXPECT_EQ(sql->count(), 0) << sql->texts();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    sql.reset();  // the check below reads on this thread
    EXPECT_TRUE(c.stored());
    sql = std::make_unique<WindowThreadSql>(testing::stateDb(*state).handle());
  }
}

// The advisor's screens, each action as a person takes it: editing a reply, renaming, deciding,
// rating, adding, ticking, editing and deleting an action item, deleting a session, archiving a
// pasted reply, switching and saving a model provider. Each is stored, and the screens follow, with no statement here.
TEST_F(GuiThreadReads, TheAdvisorsScreensWriteOnWorkers) {
  const int64_t session =
      AdviceRepository(testing::stateDb(*state)).createStandalone(home, "网页版 AI", "先存钱。\n- [ ] 存应急金\n- [ ] 还信用卡", std::nullopt);
  app->router().go("/advisor");
  settle();
  auto* advisor = qobject_cast<AdvisorPage*>(page());
  ASSERT_NE(advisor, nullptr);
  advisor->tabBar()->setCurrentIndex(kArchiveTabIndex);
  settle();
  auto* archiveTab = qobject_cast<AdviceArchiveTab*>(advisor->tab(kArchiveTabIndex));
  ASSERT_NE(archiveTab, nullptr);
  ASSERT_NE(archiveTab->detail(), nullptr);
  ASSERT_EQ(archiveTab->detail()->sessionId(), session);
  // What the file holds, read on a connection of the test's own (not the window's).
  const auto stored = [&](const std::function<void(AdviceRepository&)>& check) {
    auto db = AppDatabase::connect(ledger());
    AdviceRepository archive(*db);
    check(archive);
  };
  // Runs the action, waits for its write and what follows, and counts the statements on this thread.
  const auto noStatementHere = [&](const char* what, const std::function<void()>& action) {
    SCOPED_TRACE(what);
    sql->reset();
    action();
    state->settleWrites();
    settle();
    EXPECT_EQ(sql->count(), 0) << sql->texts();
  };
  const auto typeAndPress = [](const char* field, const QString& text, const char* button) {
    testing::onModal([=](QWidget* dlg) {
      if (auto* line = dlg->findChild<QLineEdit*>(QString::fromLatin1(field))) line->setText(text);
      if (auto* area = dlg->findChild<QPlainTextEdit*>(QString::fromLatin1(field))) area->setPlainText(text);
      testing::buttonNamed(dlg, button)->click();
    });
  };

  noStatementHere("编辑回复", [&] {
    typeAndPress("messageEdit", QStringLiteral("先存钱。\n- [ ] 存应急金\n- [ ] 买指数基金"), "saveButton");
    archiveTab->detail()->bubbles()[0]->editButton()->click();
  });
  noStatementHere("重命名存档", [&] {
    typeAndPress("promptField", QStringLiteral("三月复盘"), "confirmButton");
    archiveTab->detail()->renameButton()->click();
  });
  noStatementHere("决定", [&] { emit archiveTab->detail()->decisionCombo()->activated(1); });
  noStatementHere("评分", [&] { archiveTab->detail()->star(4)->click(); });
  stored([&](AdviceRepository& archive) {
    const auto row = archive.session(session);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, "三月复盘");
    EXPECT_EQ(row->decision, AdviceDecision::adopted);
    EXPECT_EQ(row->rating, 4);
    EXPECT_EQ(archive.messages(session).front().content, "先存钱。\n- [ ] 存应急金\n- [ ] 买指数基金");
    EXPECT_EQ(archive.actions(session).size(), 2u) << "re-extracting was not asked for";
  });
  EXPECT_EQ(archiveTab->detail()->titleLabel()->text(), QStringLiteral("三月复盘"));
  EXPECT_TRUE(archiveTab->detail()->star(4)->property("filled").toBool());

  advisor->tabBar()->setCurrentIndex(kActionListTabIndex);
  settle();
  auto* actions = qobject_cast<ActionListTab*>(advisor->tab(kActionListTabIndex));
  ASSERT_NE(actions, nullptr);
  actions->setFilter(ActionFilter::all);
  settle();
  const auto card = [&] { return actions->cards().value(0); };
  ASSERT_NE(card(), nullptr);
  noStatementHere("添加行动项", [&] {
    typeAndPress("promptField", QStringLiteral("买指数基金"), "confirmButton");
    card()->findChild<QToolButton*>(QStringLiteral("addAction"))->click();
  });
  noStatementHere("勾选", [&] { card()->checks()[0]->click(); });
  noStatementHere("编辑行动项", [&] {
    typeAndPress("promptField", QStringLiteral("还清信用卡"), "confirmButton");
    card()->findChildren<QToolButton*>(QStringLiteral("editAction"))[1]->click();
  });
  noStatementHere("删除行动项", [&] { card()->findChildren<QToolButton*>(QStringLiteral("deleteAction"))[2]->click(); });
  stored([&](AdviceRepository& archive) {
    const auto items = archive.actions(session);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].done);
    EXPECT_EQ(items[0].content, "存应急金");
    EXPECT_EQ(items[1].content, "还清信用卡");
  });
  EXPECT_EQ(card()->countText(), QStringLiteral("1 / 2"));

  advisor->tabBar()->setCurrentIndex(kArchiveTabIndex);
  settle();
  noStatementHere("删除存档", [&] {
    testing::onModal([](QWidget* dlg) { testing::buttonNamed(dlg, "confirmButton")->click(); });
    archiveTab->detail()->deleteButton()->click();
  });
  stored([&](AdviceRepository& archive) { EXPECT_FALSE(archive.session(session).has_value()); });
  EXPECT_TRUE(archiveTab->showsEmptyState());
  noStatementHere("新建存档", [&] {
    typeAndPress("replyEdit", QStringLiteral("先还信用卡。\n- [ ] 还清信用卡"), "archiveButton");
    archiveTab->emptyState()->findChild<QPushButton*>(QStringLiteral("emptyNewArchive"))->click();
  });
  ASSERT_NE(archiveTab->detail(), nullptr);
  const int64_t pasted = archiveTab->detail()->sessionId();
  EXPECT_EQ(state->get(selectedSessionProvider)->valueOr(std::nullopt), pasted) << "the new archive is shown";
  stored([&](AdviceRepository& archive) { EXPECT_EQ(archive.actions(pasted).size(), 1u); });

  advisor->tabBar()->setCurrentIndex(kProvidersTabIndex);
  settle();
  auto* providersTab = qobject_cast<ProvidersTab*>(advisor->tab(kProvidersTabIndex));
  ASSERT_NE(providersTab, nullptr);
  ASSERT_FALSE(providersTab->cards().isEmpty());
  const auto firstProvider = [&] {
    auto db = AppDatabase::connect(ledger());
    auto keys = *state->get(keyStoreProvider)->value();
    return ProviderRepository(*db, *keys).listAll().front();
  };
  const AiProviderConfig provider = firstProvider();
  noStatementHere("停用提供商", [&] { providersTab->cards()[0]->enabledSwitch()->click(); });
  EXPECT_EQ(firstProvider().enabled, !provider.enabled);
  noStatementHere("保存提供商", [&] {
    ProviderEditorDialog editor(*state, firstProvider(), providersTab);
    editor.nameField()->setText(QStringLiteral("改名的模型"));
    ASSERT_TRUE(editor.save());
    state->settleWrites();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
  });
  EXPECT_EQ(firstProvider().name, "改名的模型");
}

// "保存并再记一笔": the entry is stored on a worker and the editor stays open for the next one.
TEST_F(GuiThreadReads, SaveAndNextKeepsTheEditorOpen) {
  app->router().go("/transactions");
  settle();
  const int64_t before = testing::stateDb(*state).queryInt("SELECT COUNT(*) FROM transactions").value_or(0);
  TxEditorDialog dialog(*state, std::nullopt);
  dialog.chooseCategory(meals);
  sql->reset();
  for (const char* amount : {"7", "8"}) {
    dialog.amountField()->setText(amount);
    dialog.save(true);
    state->settleWrites();
    EXPECT_TRUE(dialog.amountField()->text().isEmpty());
    EXPECT_TRUE(dialog.saveButton()->isEnabled());
  }
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  EXPECT_EQ(dialog.result(), 0);
  sql.reset();
  EXPECT_EQ(testing::stateDb(*state).queryInt("SELECT COUNT(*) FROM transactions").value_or(0), before + 2);
}

// An editor saving over a row someone changed since it opened: nothing is written, the row as it is
// now is read (on a worker) beside the fields, and the editor stays open.
TEST_F(GuiThreadReads, AnEditOverARowChangedMeanwhileReloadsOnWorkers) {
  AppDatabase& db = testing::stateDb(*state);
  const int64_t tx = db.queryInt("SELECT MIN(id) FROM transactions").value_or(0);
  TxEditorDialog dialog(*state, TransactionRepository(db).byId(tx));
  db.run("UPDATE transactions SET amount_minor = 4321 WHERE id = ?", tx);  // the agent's edit
  settle();
  sql->reset();
  dialog.amountField()->setText("99");
  dialog.save(false);
  state->settleWrites();
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  // What was typed stays, the stored amount under it.
  EXPECT_EQ(dialog.amountField()->text(), "99");
  EXPECT_EQ(storedBeside(dialog.amountField()).value_or(QString()), "其他程序已存为：43.21");
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(dialog.saveButton()->isEnabled());
  sql.reset();
  EXPECT_EQ(TransactionRepository(db).byId(tx)->amountMinor, 4321);
}

// An agent's write taken up while the overview shows a goal: the board seeds the new goal's
// baseline and the asset history is captured again a while after the accounts changed, and none of
// it runs on the window's thread.
TEST_F(GuiThreadReads, AnAgentsWriteTakenUpOnTheOverviewRunsNoStatementHere) {
  Preference p;
  p.goals = {{"买房", 1000000, 5}};
  PreferenceRepository(testing::stateDb(*state)).save(p);
  app->router().go("/overview");
  settle();
  {
    testing::McpProcess server({{"LEDGER_DB", ledger()}}, dir / "stderr.txt");
    server.initialize();
    const Json added =
        server.callTool("set_account_balance", {{"ledger_id", home}, {"account_id", cash}, {"value_minor", 500000}});
    ASSERT_FALSE(added.value("isError", false)) << added.dump();
    EXPECT_EQ(server.finish(), 0);
  }
  auto* poll = static_cast<AiLastWriteProvider*>(state->get(aiLastWriteProvider));
  sql->reset();
  poll->pollNow();
  settle();
  // The re-capture follows the accounts' change after its delay.
  QTest::qWait(3500);
  settle();
  EXPECT_EQ(sql->count(), 0) << sql->texts();
  ASSERT_TRUE(state->get(goalProgressProvider)->hasData());
  sql.reset();
  EXPECT_TRUE(SettingsRepository(testing::stateDb(*state)).get(kGoalBaselinesKey));
  EXPECT_EQ(testing::stateDb(*state).queryInt("SELECT COUNT(*) FROM asset_daily WHERE ledger_id = ?", home).value_or(0) > 0,
            true);
}

}  // namespace
}  // namespace vellumar
