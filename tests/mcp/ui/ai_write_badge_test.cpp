// The window's watcher of agent writes offscreen: the badge under the rail, the refresh of every
// screen after a new marker, and the whole path with the real `vellumar --mcp` process writing
// while the window is open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/qt_print.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <memory>

#include "support/window_state.h"
#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "core/db/tables/all.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/domain/account_draft.h"
#include "features/transaction/ui/transactions_page.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/ui/ai_last_write_provider.h"
#include "mcp/ui/ai_write_badge.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process.h"
#include "support/test_env.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class AiWriteWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open(path(), false);
    // A refresh marks every table at once; ordinary writes mark the tables they touch.
    refreshes = std::make_shared<int>(0);
    sub = testing::stateDb(*state).subscribe([count = refreshes](const db::ChangeSet& cs) {
      if (cs.tables.size() == AppDatabase::allTables().size()) ++*count;
    });
  }
  void TearDown() override {
    window.reset();
    sub.reset();
    state.reset();
  }
  std::string path() const { return (dir / "ledger.sqlite").string(); }

  // A badge in a small window over a provider of the test's own; a zero interval leaves every
  // read after the first to pollNow().
  AiWriteBadge* openBadge(std::chrono::milliseconds interval = std::chrono::milliseconds(0)) {
    window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    provider = new AiLastWriteProvider([this] { testing::stateDb(*state).markAllTablesChanged(); }, dir.str(), window.get(), interval);
    badge = new AiWriteBadge(provider, window.get());
    column->addWidget(badge);
    window->show();
    QApplication::processEvents();
    return badge;
  }
  bool shown() const { return badge->isVisibleTo(window.get()); }

  void writeRaw(const std::string& bytes) {
    const fs::path temp = dir / "marker.tmp";
    std::ofstream(temp, std::ios::binary) << bytes;
    fs::rename(temp, dir / mcp::kMarkerName);
  }

  testing::ScopedTz tz{"Asia/Shanghai"};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::shared_ptr<int> refreshes;
  db::Subscription sub;
  std::unique_ptr<QWidget> window;
  AiLastWriteProvider* provider = nullptr;
  AiWriteBadge* badge = nullptr;
};

TEST_F(AiWriteWatcherTest, WithoutAMarkerThereIsNoBadge) {
  openBadge();
  EXPECT_FALSE(shown());
  // Nor an icon drawn for it: the window's first frame does not pay for what it does not show.
  EXPECT_TRUE(badge->findChild<QLabel*>("aiWriteBadgeIcon")->pixmap().isNull());
  ASSERT_TRUE(provider->value());  // a value from the start: no mark
  EXPECT_FALSE(*provider->value());
  provider->pollNow();
  EXPECT_FALSE(shown());
  EXPECT_EQ(*refreshes, 0);
}

TEST_F(AiWriteWatcherTest, AMarkerPresentAtStartShowsTheBadgeWithoutARefresh) {
  {
    clock::ScopedFixedClock at(DateTime::local(2026, 3, 5, 21, 4, 59));
    mcp::writeMarker(dir.str(), "add_trade", 12);
  }
  openBadge();
  EXPECT_TRUE(shown());
  EXPECT_EQ(badge->labelText(), "AI 写入 21:04");
  EXPECT_EQ(badge->toolTip(), "AI 最近写入：add_trade（2026-03-05 21:04）");
  auto* icon = badge->findChild<QLabel*>("aiWriteBadgeIcon");
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  EXPECT_EQ(badge->findChild<QLabel*>("aiWriteBadgeLabel")->property("role"), "caption");
  provider->pollNow();
  EXPECT_EQ(*refreshes, 0);
}

TEST_F(AiWriteWatcherTest, ALaterMarkerRefreshesEveryScreenWithinAboutThreeSeconds) {
  openBadge(AiLastWriteProvider::kInterval);
  EXPECT_FALSE(shown());
  // An agent's account, written on a connection the window does not watch.
  const int64_t ledger = state->get(currentLedgerProvider)->value()->id;
  auto* accounts = state->get(accountsProvider);
  ASSERT_TRUE(accounts->value());
  const size_t before = accounts->value()->size();
  {
    auto agent = AppDatabase::open(path());
    testing::insertAccount(*agent, ledger, {"余额宝", AccountKind::cash, 4200});
  }
  QTest::qWait(300);
  EXPECT_EQ(accounts->value()->size(), before);  // nothing tells the window yet

  QElapsedTimer elapsed;
  elapsed.start();
  mcp::writeMarker(dir.str(), "create_account", 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return *refreshes > 0; }, 3500));
  EXPECT_LE(elapsed.elapsed(), 3000);
  EXPECT_EQ(*refreshes, 1);
  state->flushChanges();  // the pipeline recomputes in the next turn of the event loop
  EXPECT_EQ(accounts->value()->size(), before + 1);
  EXPECT_TRUE(shown());
  EXPECT_NE(badge->toolTip().indexOf("create_account"), -1);
  EXPECT_FALSE(badge->findChild<QLabel*>("aiWriteBadgeIcon")->pixmap().isNull());  // drawn as it shows
}

TEST_F(AiWriteWatcherTest, TwoWritesInOneSecondBothReachTheScreen) {
  clock::ScopedFixedClock at(DateTime::local(2026, 3, 5, 9, 30, 1));
  openBadge();
  mcp::writeMarker(dir.str(), "add_action", 5);
  provider->pollNow();
  EXPECT_EQ(*refreshes, 1);
  EXPECT_NE(badge->toolTip().indexOf("add_action"), -1);
  mcp::writeMarker(dir.str(), "update_action", 5);
  provider->pollNow();
  EXPECT_EQ(*refreshes, 2);
  EXPECT_NE(badge->toolTip().indexOf("update_action"), -1);
  // The very same write again in the same second: its bytes are equal, its file is new.
  mcp::writeMarker(dir.str(), "update_action", 5);
  provider->pollNow();
  EXPECT_EQ(*refreshes, 3);
  provider->pollNow();
  EXPECT_EQ(*refreshes, 3);
}

TEST_F(AiWriteWatcherTest, AMarkerWhoseTimeIsTextShowsNoBadgeButStillRefreshes) {
  mcp::writeMarker(dir.str(), "add_trade", 1);
  openBadge();
  EXPECT_TRUE(shown());
  writeRaw(R"({"time":"2026-03-05","op":"add_trade","id":2})");
  provider->pollNow();
  EXPECT_EQ(*refreshes, 1);
  EXPECT_FALSE(shown());
}

TEST_F(AiWriteWatcherTest, AReadErrorIsLoggedOnceAndPollingGoesOn) {
  openBadge();
  fs::create_directory(dir / mcp::kMarkerName);  // opens, but cannot be read
  ::testing::internal::CaptureStderr();
  provider->pollNow();
  provider->pollNow();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("vellumar: 读取 AI 写入标记失败："), std::string::npos) << err;
  EXPECT_EQ(err.find("读取 AI 写入标记失败", err.find("读取 AI 写入标记失败") + 1), std::string::npos) << err;
  EXPECT_FALSE(shown());
  fs::remove(dir / mcp::kMarkerName);
  mcp::writeMarker(dir.str(), "add_trade", 3);
  provider->pollNow();
  EXPECT_EQ(*refreshes, 1);
  EXPECT_TRUE(shown());
}

// A FIFO under the marker's name (reading it would wait for a writer for ever) or a link to
// /dev/zero (a read without end) never holds the window: each is refused unopened, said once on
// standard error, and the poll goes on to the next real marker.
TEST_F(AiWriteWatcherTest, AFifoOrADeviceUnderTheMarkersNameNeverHoldsTheWindow) {
  openBadge();
  const fs::path marker = dir / mcp::kMarkerName;
  int refreshes = 0;
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
    if (fifo) ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
    else fs::create_symlink("/dev/zero", marker);
    ::testing::internal::CaptureStderr();
    provider->pollNow();
    provider->pollNow();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = std::string("vellumar: 读取 AI 写入标记失败：不是普通文件（") +
                             (fifo ? "命名管道" : "设备文件") + "）：" + marker.string() + "\n";
    EXPECT_EQ(err, line);
    fs::remove(marker);
    mcp::writeMarker(dir.str(), "add_trade", refreshes);
    provider->pollNow();
    EXPECT_EQ(*this->refreshes, ++refreshes);
    EXPECT_TRUE(shown());
    fs::remove(marker);
  }
}

// The whole path: the window runs while an agent, through the real server process on the same
// ledger file, adds a transaction. The open transactions page and the account's balance follow
// without a restart, and the rail shows the badge.
TEST_F(AiWriteWatcherTest, TheOpenWindowFollowsARealAgentWrite) {
  AccountDraft d;
  d.name = "招行卡";
  d.balanceMinor = 100000;
  const int64_t ledger = state->get(currentLedgerProvider)->value()->id;
  const int64_t card = AccountRepository(testing::stateDb(*state)).add(ledger, d);
  const int64_t meals = testing::categoryIdByName(testing::stateDb(*state), ledger, "三餐");

  LedgerApp app(*state);
  app.window()->shell()->setRunStartupTasks(false);
  app.show();
  app.router().go(QStringLiteral("/transactions"));
  QApplication::processEvents();
  auto* page = qobject_cast<TransactionsPage*>(app.window()->shell()->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->showsEmptyHint());
  auto* shellBadge = app.window()->shell()->findChild<AiWriteBadge*>("aiWriteBadge");
  ASSERT_NE(shellBadge, nullptr);
  EXPECT_FALSE(shellBadge->isVisibleTo(app.window()));

  testing::McpProcess agent({{"LEDGER_DB", path()}, {"TZ", "Asia/Shanghai"}}, dir / "stderr.txt");
  agent.initialize();
  const Json r = agent.callTool("add_transaction", {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 2550},
                                                    {"occurred_at", formatDateTime(clock::now())},
                                                    {"category_id", meals}, {"account_id", card}, {"note", "午饭"}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();

  auto balance = [&]() -> int64_t {
    const auto& list = state->get(accountsProvider)->value();
    if (list)
      for (const Account& a : *list)
        if (a.id == card) return a.balanceMinor;
    return -1;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->showsEmptyHint(); }, 6000));
  ASSERT_EQ(app.window()->shell()->currentPage(), page);  // the same page, not a new one
  int rows = 0;
  for (const TxListItem& item : page->items())
    if (!item.isHeader()) {
      ++rows;
      EXPECT_EQ(item.record->note, "午饭");
    }
  EXPECT_EQ(rows, 1);
  EXPECT_NE(page->totalsText().indexOf("支出 25.50"), -1) << page->totalsText().toStdString();
  EXPECT_EQ(balance(), 97450);
  EXPECT_TRUE(shellBadge->isVisibleTo(app.window()));
  EXPECT_NE(shellBadge->toolTip().indexOf("AI 最近写入：add_transaction（"), -1);
  EXPECT_EQ(agent.finish(), 0) << agent.stderrText();
}

}  // namespace
}  // namespace vellumar
