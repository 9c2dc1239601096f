// The window never waits on the database: the longest event-loop stall of each thing a user does,
// on the large generated ledger of 100,000 and of 1,000,000 transactions (ten years, 50 accounts,
// month-end balances, budgets, and a captured asset day for each of the ten years' days, as a
// window open every day leaves), in the real window (LedgerApp, its shell, router and pages)
// offscreen, in a temporary folder of its own. The size cases (resizing and maximizing the window)
// run only on a real X server with a window manager, where the window really changes its size and
// paints it: `bash scripts/on-x.sh build-bench/bench/vellumar_ui_bench
// --benchmark_filter='BM_WindowStall/(idle|size)/'` with VELLUMAR_SCREEN=1920x1080, as `make bench`
// does; a run whose window kept its size fails.
//
// The probe: a thread posts a time-stamped event to the window's thread and waits until it is
// handled before it posts the next (about one every millisecond); the longest wait seen during an
// action is the action's stall. An action is measured until every follow-up it causes is done: the
// window's reads and jobs, and the delayed work it started (the asset re-capture 3 s after an
// account changes, and the reads that follow it). The reference is the same probe over an idle
// window of the same size (BM_WindowStall/idle, and idle_ms beside every action): what the
// machine alone costs.
//
// Each action is one benchmark, run three times on one window per ledger size; its counters:
//   stall_ms      the longest stall of the three runs        goal_ms  100 on 100K, 200 on 1M (a theme
//                                                                     switch: 100 on both)
//   stall_med_ms  the median of the runs' longest stalls     within   1 when stall_ms <= goal_ms
//   idle_ms       the longest stall of three idle seconds of the same window, before its start
//   gui_sql       statements the window's own connection ran during the action (0: no SQL on the
//                 window's thread), gui_sql_ms their time
//   bare_ms       (the size cases) the most window-thread CPU of a bare top-level window of the same
//                 size in one stall of the same resize or maximize: the platform's own share;
//                 x_bare     cpu_max_ms / bare_ms, the window's figure against it
// Actions: start-up (from the first painted frame until the start-up tasks, the weekly backup
// among them, and the first page are done; start_ms: from opening the ledger to that frame),
// opening each page, each tab of the tabbed pages, switching the month of the transactions page
// and of the composition tab, switching the report range, the preview of a 10,000-row Alipay bill,
// an agent's write picked up (the marker poll, the pages' new reads and the window's own asset
// re-capture after it), a 1 MB reply streamed from a local server (about 3,200 fragments) into
// the open archive, a follow-up question in the session that holds it, and the settings' long
// actions: deleting a second ledger (made before each run, not timed, with a few hundred rows),
// the ledger's backup before a downloaded update is handed over, and staging a restore from a
// backup of the ledger (made once, not timed); each from its confirming click until the work, the
// dialog after it and the reads it causes are done.
// The label of each gives its worst run beside the idle probe and the goal.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QCoreApplication>
#include <QEvent>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ledger_app.h"
#include "app/pages.h"
#include "app/router.h"
#include "app/shell/app_shell.h"
#include "app/style_sheet_switch.h"
#include "core/db/app_database.h"
#include "core/db/tables/all.h"
#include "core/net/curl_library.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "core/utils/sha256.h"
#include "core/db/settings_repository.h"
#include "features/account/data/account_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/settings/data/backup_repository.h"
#include "features/settings/ui/data_tab.h"
#include "features/settings/ui/ledgers_tab.h"
#include "features/update_check/ui/about_tab.h"
#include "features/update_check/ui/update_dialogs.h"
#include "features/ai_advisor/data/provider_repository.h"
#include "features/ai_advisor/data/key_store.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/ui/advice_archive_tab.h"
#include "features/ai_advisor/ui/advisor_page.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/asset_history/providers/asset_history_auto_capture.h"
#include "features/budget/data/budget_repository.h"
#include "features/import/ui/import_dialog.h"
#include "features/report/ui/reports_page.h"
#include "features/settings/providers/watchlist_debounce.h"
#include "features/settings/ui/settings_page.h"
#include "features/transaction/data/transaction_repository.h"
#include "features/transaction/ui/transactions_page.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/ui/ai_last_write_provider.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "shared/state/change_pipeline.h"
#include "shared/widgets/first_frame.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/markdown_view.h"
#include "shared/widgets/month_switcher.h"
#include "shared/widgets/segmented_buttons.h"
#include "support/alipay_export.h"
#include "ui/stall_probe.h"
#include "support/budgeted_ledger.h"
#include "support/large_ledger.h"
#include "support/state_database.h"

namespace {

using namespace vellumar;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::StallProbe;

double millisSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Statements the window's own connection runs (every one of them runs on the window's thread).
class GuiSql {
 public:
  explicit GuiSql(sqlite3* handle) : handle_(handle) {
    sqlite3_trace_v2(handle_, SQLITE_TRACE_PROFILE, &GuiSql::traced, this);
  }
  ~GuiSql() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
  void begin() {
    statements_ = 0;
    nanos_ = 0;
  }
  int64_t statements() const { return statements_; }
  double millis() const { return static_cast<double>(nanos_) / 1e6; }

 private:
  static int traced(unsigned, void* self, void*, void* x) {
    auto* me = static_cast<GuiSql*>(self);
    ++me->statements_;
    me->nanos_ += *static_cast<sqlite3_int64*>(x);
    return 0;
  }
  sqlite3* handle_;
  int64_t statements_ = 0;
  int64_t nanos_ = 0;
};

// The window whose delayed work counts as unfinished work (set while a window stands).
QPointer<QWidget>& delayedWorkRoot() {
  static QPointer<QWidget> root;
  return root;
}

// A delayed run of the window is waiting (the asset re-capture a few seconds after the accounts
// change, among others): what an action started is not done before it ran.
bool delayedWorkPending() {
  QWidget* root = delayedWorkRoot();
  if (!root) return false;
  const auto delayed = root->findChildren<WatchlistDebounce*>();
  return std::any_of(delayed.begin(), delayed.end(), [](const WatchlistDebounce* d) { return d->pending(); });
}

// Nothing of the window's work is left: no provider waits for its read, no job runs, no flush waits,
// no delayed run waits for its time.
bool idle(AppState& s) {
  return s.background().running() == 0 && s.background().readsRunning() == 0 &&
         s.providers().unsettledCount() == 0 && s.changes().pending().empty() && !delayedWorkPending();
}

// Turns the event loop (never waiting on it) until `done` holds and nothing of the window's work is
// left, then for a further `tailMs` while work queued behind it runs.
void settle(AppState& s, const std::function<bool()>& done = {}, int tailMs = 150) {
  const auto deadline = Clock::now() + std::chrono::minutes(5);
  for (;;) {
    while (!((!done || done()) && idle(s))) {
      if (Clock::now() > deadline) throw std::runtime_error("the window did not settle within 5 minutes");
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    const auto tail = Clock::now() + std::chrono::milliseconds(tailMs);
    while (Clock::now() < tail) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if ((!done || done()) && idle(s)) return;
  }
}

// Runs `action` as an event of the window's thread (as a click would) and gives its figures.
struct Measured {
  double stallMs = 0;    // the longest stall, by the clock
  double cpuMs = 0;      // the window thread's CPU time in that stall
  double mostCpuMs = 0;  // the most CPU time the window's thread spent in any one stall
  int64_t guiSql = 0;
  double guiSqlMs = 0;
};

// What the probe saw since its begin(), with the statements of the window's connection.
Measured figuresOf(const StallProbe& probe, int64_t guiSql = 0, double guiSqlMs = 0) {
  return {probe.end(), probe.endCpu(), probe.mostCpu(), guiSql, guiSqlMs};
}

// ---- the ledgers -------------------------------------------------------------------------------

fs::path cacheDir() { return bench::defaultLargeLedgerPath().parent_path(); }

// A day of asset history for every day of ten years: what a window opened daily leaves.
constexpr int kAssetDays = 3650;

// The generated ledger of `transactions` rows (cached), copied into a temporary folder of this run
// with what years of use leave: a month-end balance of every account in every month, budgets, and
// the asset history of every day of the ten years.
struct StallLedger {
  explicit StallLedger(int transactions) {
    bench::LargeLedgerOptions options;
    options.transactions = transactions;
    const fs::path cached = transactions == 100000
                                ? bench::defaultLargeLedgerPath()
                                : cacheDir() / ("large-ledger-" + std::to_string(transactions) + ".sqlite");
    const auto info = bench::ensureLargeLedger(cached, options);
    std::string tmpl = (fs::temp_directory_path() / "vellumar-stall-bench.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder from " + tmpl);
    dir = tmpl;
    fs::create_directories(dir / "data");
    path = dir / "data" / "ledger.sqlite";
    fs::copy_file(info.path, path);
    auto db = AppDatabase::open(path.string());
    ledger = info.ledgerId;
    bench::addUseHistory(*db, ledger, info);
    AssetHistoryRepository(*db).captureToday(ledger);
    // Today's captured day copied to each earlier day of the ten years.
    db->run("INSERT OR REPLACE INTO asset_daily (ledger_id, day, base_currency, assets_minor, liabilities_minor, "
            "net_minor, accounts_json, missing_fx, updated_at) SELECT ledger_id, date(day, '-' || n.k || ' days'), "
            "base_currency, assets_minor, liabilities_minor, net_minor, accounts_json, missing_fx, updated_at FROM "
            "asset_daily, (WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < " +
            std::to_string(kAssetDays - 1) + ") SELECT k FROM c) n");
    if (db->queryInt("SELECT count(*) FROM asset_daily WHERE ledger_id = ?", ledger).value_or(0) < kAssetDays)
      throw std::runtime_error("the asset history was not written");
  }
  ~StallLedger() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir, path;
  int64_t ledger = 0;
};

// ---- a model service streaming one reply --------------------------------------------------------

// An OpenAI-compatible chat-completions stream on a local port (a real HTTP server): each request
// is answered with the next reply of the list (the last one again when the list is used up), one
// fragment per event, about one every half millisecond.
class LocalModel {
 public:
  // `pause`: the wait after each fragment (zero: as fast as the connection takes them).
  explicit LocalModel(std::vector<std::vector<std::string>> replies,
                      std::chrono::microseconds pause = std::chrono::microseconds(500))
      : replies_(std::move(replies)), pause_(pause) {
    server_.Post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
      const auto& reply = replies_[std::min(next_++, replies_.size() - 1)];
      res.set_chunked_content_provider(
          "text/event-stream", [&reply, pause = pause_, at = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            if (at < reply.size()) {
              const std::string event =
                  "data: {\"choices\":[{\"delta\":{\"content\":" + jsonString(reply[at++]) + "}}]}\n\n";
              if (!sink.write(event.data(), event.size())) return false;
              if (pause.count() > 0) std::this_thread::sleep_for(pause);
              return true;
            }
            const std::string end = "data: [DONE]\n\n";
            sink.write(end.data(), end.size());
            sink.done();
            return true;
          });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the local model service cannot listen");
    // Bound and listening already: a request made before the thread runs waits in the queue.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LocalModel() {
    server_.stop();
    thread_.join();
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

 private:
  static std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else {
        out += c;
      }
    }
    return out + "\"";
  }
  std::vector<std::vector<std::string>> replies_;
  std::chrono::microseconds pause_;
  std::atomic<std::size_t> next_{0};
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// About `bytes` (1 MB unless said) of Markdown as a model writes it (headings, paragraphs, lists,
// checklist lines, a table now and then).
std::string largeReplyText(size_t bytes = 1000000) {
  std::string text;
  for (int part = 1; text.size() < bytes; ++part) {
    text += "## 第 " + std::to_string(part) + " 部分：资产配置与现金流\n\n";
    for (int p = 0; p < 3; ++p)
      text += "根据快照中的数据，你的应急金覆盖约 6 个月的支出，固定收益类资产占比偏高，权益类资产的波动承受能力与"
              "风险等级基本匹配。建议把每月结余的一部分定投到宽基指数基金，分批买入，保持纪律。\n\n";
    text += "- 保持应急金不低于 6 个月支出\n- 高息负债优先偿还\n- [ ] 每月定投沪深300指数基金 2000 元\n\n";
    if (part % 10 == 0)
      text += "| 资产 | 当前占比 | 建议占比 |\n|---|---|---|\n| 现金 | 20% | 15% |\n| 债券 | 50% | 40% |\n| 股票 | 30% | 45% |\n\n";
  }
  return text;
}

// The text cut into fragments of about 110 characters (about 330 bytes) at character boundaries.
std::vector<std::string> largeReply(size_t bytes = 1000000) {
  const std::string text = largeReplyText(bytes);
  std::vector<std::string> fragments;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    for (int chars = 0; chars < 110 && end < text.size(); ++chars) {
      const unsigned char c = static_cast<unsigned char>(text[end]);
      end += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    fragments.push_back(text.substr(at, end - at));
    at = end;
  }
  return fragments;
}

class BenchKeys : public KeyStore {
 public:
  std::optional<std::string> read(int64_t) override { return std::nullopt; }
  void write(int64_t, const std::string&) override {}
  void remove(int64_t) override {}
};

// ---- the window --------------------------------------------------------------------------------

struct Window {
  explicit Window(int transactions) : ledger(transactions), goalMs(transactions >= 1000000 ? 200 : 100) {
    // Automatic backups go to the per-user folder: this run's own, and one is due at the start.
    setenv("XDG_DATA_HOME", (ledger.dir / "home").c_str(), 1);
    setenv("VELLUMAR_DATA_DIR", (ledger.dir / "data").c_str(), 1);
    // The idle reference: the worst of three idle seconds, as each action gives its worst of three.
    for (int run = 0; run < 3; ++run) idleMs = std::max(idleMs, measureIdle().stallMs);
    start();
  }
  ~Window() {
    delayedWorkRoot() = nullptr;
    app.reset();
    sql.reset();
    state.reset();
  }

  Measured measureIdle() {
    probe.begin();
    const auto until = Clock::now() + std::chrono::milliseconds(1000);
    while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return figuresOf(probe);
  }

  // Start-up: opening the ledger, the window and its first page until the first painted frame
  // (startMs, no event loop runs then), then the stall from that frame until the start-up tasks and
  // the page are done.
  void start() {
    const auto t0 = Clock::now();
    state = AppState::open(ledger.path.string(), false);
    state->get(keyStoreProvider)->set(std::make_shared<BenchKeys>());
    sql = std::make_unique<GuiSql>(testing::stateDb(*state).handle());
    sql->begin();
    app = std::make_unique<LedgerApp>(*state);
    delayedWorkRoot() = app->window();
    bool started = false;
    QObject::connect(app->window()->shell(), &AppShell::startupFinished, app->window(), [&started] { started = true; });
    bool painted = false;
    QObject::connect(FirstFrame::of(app->window()), &FirstFrame::painted, app->window(), [&, t0] {
      painted = true;
      startMs = millisSince(t0);
      probe.begin();
    });
    app->show();
    settle(*state, [&] { return painted && started; });
    probe.drain();
    startup = figuresOf(probe, sql->statements(), sql->millis());
  }

  Measured measure(const std::function<void()>& action, const std::function<bool()>& done = {}) {
    settle(*state);
    sql->begin();
    probe.begin();
    QMetaObject::invokeMethod(app->window(), action, Qt::QueuedConnection);
    settle(*state, done);
    probe.drain();
    return figuresOf(probe, sql->statements(), sql->millis());
  }

  // As a click does, from an event of the window's thread: the page left is deleted later in that
  // turn of the loop. (A deletion posted outside any event waits for an event loop to run, which
  // the benchmark never starts: every page left would stay alive, hidden, and keep following the
  // window's state.)
  void go(const QString& path) {
    QMetaObject::invokeMethod(app->window(), [this, path] { app->router().go(path); }, Qt::QueuedConnection);
    settle(*state);
  }
  QWidget* page() const { return app->window()->shell()->currentPage(); }

  StallLedger ledger;
  int goalMs;
  StallProbe probe;
  double idleMs = 0;
  double startMs = 0;
  Measured startup;
  std::unique_ptr<AppState> state;
  std::unique_ptr<GuiSql> sql;
  std::unique_ptr<LedgerApp> app;
};

// The reply benchmarks' session goes with its window.
void dropReplyRig();

std::map<int, std::unique_ptr<Window>>& windows() {
  static std::map<int, std::unique_ptr<Window>> w;
  return w;
}

Window& windowOf(int transactions) {
  static bool configured = false;
  if (!configured) {
    LedgerApp::configureApplication(*qApp);
    // The windows go while the application still stands, not with the statics after it.
    qAddPostRoutine([] {
      dropReplyRig();
      windows().clear();
    });
    configured = true;
  }
  // One window at a time: the other size's goes first.
  for (auto it = windows().begin(); it != windows().end();) {
    if (it->first == transactions) {
      ++it;
      continue;
    }
    dropReplyRig();
    it = windows().erase(it);
  }
  auto& w = windows()[transactions];
  if (!w) w = std::make_unique<Window>(transactions);
  return *w;
}

// What the running benchmark names beside its figures (the page, tab or range); report() takes it.
std::string& currentLabel() {
  static std::string label;
  return label;
}
std::string takeLabel() {
  std::string label = currentLabel();
  currentLabel().clear();
  return label.empty() ? label : label + "; ";
}

// The verdict goes by the window thread's CPU time in its stalls (what the window itself costs,
// which a loaded machine does not inflate); the wall time stands beside it, with its own verdict.
// `goalMs`: the action's own goal where it has one stricter than the window's (0: the window's).
void report(benchmark::State& st, const Window& w, std::vector<Measured> runs, int goalMs = 0) {
  if (runs.empty()) return;
  const int goal = goalMs > 0 ? goalMs : w.goalMs;
  Measured worst;
  std::vector<double> stalls;
  for (const Measured& m : runs) {
    stalls.push_back(m.stallMs);
    if (m.stallMs > worst.stallMs) {
      worst.stallMs = m.stallMs;
      worst.cpuMs = m.cpuMs;
    }
    worst.mostCpuMs = std::max(worst.mostCpuMs, m.mostCpuMs);
    worst.guiSql = std::max(worst.guiSql, m.guiSql);
    worst.guiSqlMs = std::max(worst.guiSqlMs, m.guiSqlMs);
  }
  std::sort(stalls.begin(), stalls.end());
  const bool withinCpu = worst.mostCpuMs <= goal;
  st.counters["stall_ms"] = worst.stallMs;
  st.counters["stall_cpu_ms"] = worst.cpuMs;
  st.counters["cpu_max_ms"] = worst.mostCpuMs;
  st.counters["stall_med_ms"] = stalls[stalls.size() / 2];
  st.counters["goal_ms"] = goal;
  st.counters["within"] = withinCpu ? 1 : 0;
  st.counters["within_wall"] = worst.stallMs <= goal ? 1 : 0;
  st.counters["gui_sql"] = static_cast<double>(worst.guiSql);
  st.counters["gui_sql_ms"] = worst.guiSqlMs;
  st.counters["idle_ms"] = w.idleMs;
  char line[200];
  std::snprintf(line, sizeof line,
                "worst of %zu %.1f ms wall, %.1f ms window CPU (most in a stall %.1f), idle %.1f ms (goal <= %d ms) %s",
                runs.size(), worst.stallMs, worst.cpuMs, worst.mostCpuMs, w.idleMs, goal, withinCpu ? "met" : "MISSED");
  st.SetLabel(takeLabel() + line);
}

constexpr int kRuns = 3;

// Runs `once` kRuns times (each gives its measurement) and reports them.
void runAction(benchmark::State& st, const std::function<Measured(Window&)>& once, int goalMs = 0) {
  Window& w = windowOf(static_cast<int>(st.range(0)));
  std::vector<Measured> runs;
  for (auto _ : st) runs.push_back(once(w));
  report(st, w, runs, goalMs);
}

// ---- the actions -------------------------------------------------------------------------------

const std::vector<QString> kPages = {"/accounts", "/reports",  "/overview", "/transactions",
                                     "/trades",   "/memos",    "/advisor",  "/settings"};

void BM_WindowStall_Idle(benchmark::State& st) {
  runAction(st, [](Window& w) { return w.measureIdle(); });
}

void BM_WindowStall_StartUp(benchmark::State& st) {
  const int size = static_cast<int>(st.range(0));
  std::vector<Measured> runs;
  double startMs = 0;
  for (auto _ : st) {
    dropReplyRig();
    windows().erase(size);
    Window& w = windowOf(size);  // a new ledger copy, state and window: a cold start
    runs.push_back(w.startup);
    startMs = std::max(startMs, w.startMs);
  }
  report(st, windowOf(size), runs);
  st.counters["start_ms"] = startMs;
}

void BM_WindowStall_Page(benchmark::State& st) {
  const QString path = kPages[static_cast<size_t>(st.range(1))];
  currentLabel() = path.toStdString();
  runAction(st, [path](Window& w) {
    w.go(path == "/memos" ? "/trades" : "/memos");
    return w.measure([&w, path] { w.app->router().go(path); });
  });
}

QTabBar* tabBarOf(QWidget* page) {
  if (auto* r = qobject_cast<ReportsPage*>(page)) return r->tabBar();
  if (auto* a = qobject_cast<AdvisorPage*>(page)) return a->tabBar();
  if (auto* s = qobject_cast<SettingsPage*>(page)) return s->tabBar();
  return nullptr;
}

void BM_WindowStall_Tab(benchmark::State& st) {
  const QString path = st.range(1) == 0 ? "/reports" : st.range(1) == 1 ? "/advisor" : "/settings";
  const int index = static_cast<int>(st.range(2));
  currentLabel() = path.toStdString() + "#" + std::to_string(index);
  runAction(st, [path, index](Window& w) {
    w.go("/memos");
    w.go(path);
    QTabBar* bar = tabBarOf(w.page());
    if (!bar || index >= bar->count()) return Measured{};
    bar->setCurrentIndex(index == 0 ? 1 : 0);
    settle(*w.state);
    return w.measure([bar, index] { bar->setCurrentIndex(index); });
  });
}

void BM_WindowStall_TransactionsMonth(benchmark::State& st) {
  runAction(st, [](Window& w) {
    if (!qobject_cast<TransactionsPage*>(w.page())) w.go("/transactions");
    auto* page = qobject_cast<TransactionsPage*>(w.page());
    return w.measure([page] { page->monthSwitcher()->previousButton()->click(); });
  });
}

void BM_WindowStall_ShareMonth(benchmark::State& st) {
  runAction(st, [](Window& w) {
    if (!qobject_cast<ReportsPage*>(w.page())) w.go("/reports");
    auto* share = qobject_cast<ShareTab*>(qobject_cast<ReportsPage*>(w.page())->tab(QStringLiteral("收支构成")));
    return w.measure([share] { share->monthSwitcher()->previousButton()->click(); });
  });
}

void BM_WindowStall_ReportRange(benchmark::State& st) {
  const int index = static_cast<int>(st.range(1));  // 0: 6 months, 1: 12, 2: 24
  currentLabel() = std::to_string(index == 0 ? 6 : index == 1 ? 12 : 24) + " months";
  runAction(st, [index](Window& w) {
    if (!qobject_cast<ReportsPage*>(w.page())) w.go("/reports");
    auto* range = w.page()->findChild<SegmentedButtons*>(QStringLiteral("rangeSelector"));
    range->button(index == 1 ? 0 : 1)->click();
    settle(*w.state);
    return w.measure([range, index] { range->button(index)->click(); });
  });
}

void BM_WindowStall_ImportPreview(benchmark::State& st) {
  const fs::path sample = bench::alipaySamplePath();
  if (sample.empty()) {
    st.SkipWithError("the shared Alipay sample is absent (set VELLUMAR_SHARED_DIR to the folder holding testdata/bills)");
    return;
  }
  runAction(st, [&sample](Window& w) {
    const fs::path file = w.ledger.dir / "alipay.csv";
    std::ofstream(file, std::ios::binary) << bench::alipayExportGbk(sample, 10000, clock::now().seconds() - 86400);
    std::unique_ptr<ImportDialog> dialog;
    const Measured m = w.measure(
        [&] {
          dialog = std::make_unique<ImportDialog>(*w.state, QString::fromStdString(file.string()), w.app->window());
          dialog->show();
        },
        [&] { return dialog && !dialog->isLoading(); });
    dialog.reset();
    return m;
  });
}

void BM_WindowStall_AgentWrite(benchmark::State& st) {
  runAction(st, [](Window& w) {
    if (!qobject_cast<ReportsPage*>(w.page())) w.go("/reports");
    auto* poll = static_cast<AiLastWriteProvider*>(w.state->get(aiLastWriteProvider));
    // An agent's write from another connection, then its marker (a new second, so it passes).
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    {
      auto agent = AppDatabase::connect(w.ledger.path.string());
      auto lunch = bench::lunchOnCard(*agent);
      TransactionRepository(*agent).add(lunch.ledgerId, lunch.draft);
      mcp::writeMarker((w.ledger.dir / "data").string(), "add_transaction", 1);
    }
    // Until the window's own asset re-capture, due a few seconds after the balances changed, has
    // run and the reads it starts are done.
    auto* capture = w.app->window()->shell()->findChild<AssetHistoryAutoCapture*>();
    if (!capture) throw std::runtime_error("the window has no asset re-capture");
    const uint64_t before = poll->changeCount();
    const int capturesBefore = capture->captures();
    return w.measure([poll] { poll->pollNow(); }, [poll, before, capture, capturesBefore] {
      return poll->changeCount() != before && capture->captures() != capturesBefore;
    });
  });
}

// A session of the local model holding the 1 MB reply, shown in the archive tab.
struct ReplyRig {
  explicit ReplyRig(Window& w,
                    std::vector<std::vector<std::string>> replies = {largeReply(), {"好的，", "按上面的计划执行即可。"}},
                    std::chrono::microseconds pause = std::chrono::microseconds(500))
      : model(std::move(replies), pause) {
    AppDatabase& db = testing::stateDb(*w.state);
    auto services = *w.state->get(adviceServiceProvider)->value();
    ProviderDraft draft;
    draft.name = "本地模型";
    draft.baseUrl = model.baseUrl();
    draft.models = "bench-model";
    draft.needsKey = false;
    ProviderRepository providers(db, *services->keys);
    providerId = providers.add(draft);
    const int64_t id = db::insert(db, SnapshotsCompanion()
                                          .set(&FinanceSnapshot::ledgerId, w.ledger.ledger)
                                          .set(&FinanceSnapshot::formatVersion, int64_t{18})
                                          .set(&FinanceSnapshot::maskLevel, MaskLevel::l1)
                                          .set(&FinanceSnapshot::rangeStart, clock::now())
                                          .set(&FinanceSnapshot::rangeEnd, clock::now())
                                          .set(&FinanceSnapshot::templateKey, std::string("general"))
                                          .set(&FinanceSnapshot::question, std::string())
                                          .set(&FinanceSnapshot::contentMd, std::string("# 财务快照\n\n测试"))
                                          .set(&FinanceSnapshot::sha256, std::string(64, 'a'))
                                          .set(&FinanceSnapshot::createdAt, clock::now()));
    snapshot = db::select<FinanceSnapshot>(db, "WHERE id = ?", id).at(0);
    provider = *providers.byId(providerId);
    w.go("/advisor");
    settle(*w.state);
  }
  LocalModel model;
  int64_t providerId = 0;
  AiProviderConfig provider;
  FinanceSnapshot snapshot;
  int64_t session = 0;
};

bool replyEnded(Window& w, int64_t session, size_t messages) {
  if (!session) return false;
  const auto& live = w.state->get(liveRepliesProvider)->value();
  if (live && (live->isRunning(session) || live->textOf(session))) return false;
  const auto* stored = w.state->get(adviceMessagesProvider, std::to_string(session));
  return stored->hasData() && stored->value()->size() >= messages;
}

std::unique_ptr<ReplyRig>& replyRig() {
  static std::unique_ptr<ReplyRig> rig;
  return rig;
}

void dropReplyRig() { replyRig().reset(); }

// As the send dialog asks: the session is created on a worker, then opened while the reply streams.
void askAndOpen(Window& w, ReplyRig& rig) {
  advisorServices(*w.state).service->ask("bench-model", rig.provider, rig.snapshot,
                                         [&w, &rig](std::optional<int64_t> id, std::exception_ptr) {
                                           if (!id) return;
                                           rig.session = *id;
                                           openAdviceSession(*w.state, *id);
                                         });
}

void BM_WindowStall_Reply1MB(benchmark::State& st) {
  runAction(st, [](Window& w) {
    replyRig() = std::make_unique<ReplyRig>(w);
    ReplyRig& rig = *replyRig();
    return w.measure(
        [&w, &rig] {
          askAndOpen(w, rig);
        },
        [&w, &rig] { return replyEnded(w, rig.session, 1); });
  });
}

void BM_WindowStall_FollowUpAfter1MB(benchmark::State& st) {
  runAction(st, [](Window& w) {
    if (!replyRig() || !replyRig()->session) return Measured{};
    ReplyRig& rig = *replyRig();
    const auto* stored = w.state->get(adviceMessagesProvider, std::to_string(rig.session));
    const size_t before = stored->hasData() ? stored->value()->size() : 0;
    return w.measure(
        [&w, &rig] {
          advisorServices(*w.state).service->followUp("bench-model", rig.provider, "房贷要不要提前还？", rig.session,
                                                      rig.snapshot);
        },
        [&w, &rig, before] { return replyEnded(w, rig.session, before + 2); });
  });
}

// ---- the window's size, its theme, long replies and dialogs --------------------------------------

// A distinct id for every marker the benchmark writes, so each one passes the window's poll.
int64_t nextMarkerId() {
  static int64_t id = 1000000;
  return ++id;
}

// Writes as another program does (a connection of its own) and leaves the marker an agent's write
// leaves; the window's poll takes it up now, as its timer would.
void writeAsAgent(Window& w, const std::function<void(AppDatabase&)>& write) {
  {
    auto other = AppDatabase::connect(w.ledger.path.string());
    write(*other);
  }
  mcp::writeMarker((w.ledger.dir / "data").string(), "add_advice", nextMarkerId());
  auto* poll = static_cast<AiLastWriteProvider*>(w.state->get(aiLastWriteProvider));
  const uint64_t before = poll->changeCount();
  QMetaObject::invokeMethod(poll, [poll] { poll->pollNow(); }, Qt::QueuedConnection);
  settle(*w.state, [poll, before] { return poll->changeCount() != before; });
}

// The goal of a reply's figures (its streaming turns, its end, a copy of it): 50 ms of the window
// thread's CPU on a quiet machine, 100 ms on a loaded one (the one-minute load at or over the
// machine's processors).
double loadNow() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}
int replyGoalMs(double load) { return load >= double(std::thread::hardware_concurrency()) ? 100 : 50; }

// The resident memory of the process, in MB.
double rssMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The long replies shown in the archive: a table of 3,000 rows, one of 22,000 rows, and about 1 MB
// (UTF-8) of paragraphs.
const char* const kLongReplyNames[] = {"table 3,000 rows", "table 22,000 rows", "1 MB paragraphs"};

std::string longReplyText(int kind) {
  std::string out;
  if (kind == 2) {
    for (int i = 0; out.size() < 1000000; ++i)
      out += "第 " + std::to_string(i) + " 段：先建立 6 个月应急金，再考虑投资，定投指数基金，保持纪律，不追涨杀跌。\n\n";
    return out;
  }
  const int rows = kind == 0 ? 3000 : 22000;
  out = "| 月份 | 收入 | 支出 | 结余 | 备注 |\n|---|---:|---:|---:|---|\n";
  for (int i = 0; i < rows; ++i)
    out += "| 2025-" + std::to_string(i) + " | " + std::to_string(i * 31) + ".00 | " + std::to_string(i * 17) +
           ".00 | " + std::to_string(i * 14) + ".00 | 第 " + std::to_string(i) + " 行的说明文字比较长一些 |\n";
  return out;
}

// Every Markdown view of the page has laid in its text.
bool repliesShown(Window& w) {
  QWidget* page = w.page();
  if (!page) return false;
  const auto views = page->findChildren<MarkdownView*>();
  return std::none_of(views.begin(), views.end(), [](const MarkdownView* v) { return v->importing(); });
}

// The archive tab showing the long reply of `kind` (stored once per window, not timed).
void showLongReply(Window& w, int kind) {
  static std::map<std::pair<const Window*, int>, int64_t> stored;
  int64_t& id = stored[{&w, kind}];
  if (!id) {
    const std::string text = longReplyText(kind);
    const int64_t ledger = w.ledger.ledger;
    writeAsAgent(w, [&](AppDatabase& db) {
      id = AdviceRepository(db).createStandalone(ledger, "bench-model", text, std::string(kLongReplyNames[kind]));
    });
  }
  // The archive tab is the advisor page's: the page first, as the rail's click does.
  if (w.app->router().location() != QStringLiteral("/advisor")) w.go("/advisor");
  QMetaObject::invokeMethod(w.app->window(), [&w, session = id] { openAdviceSession(*w.state, session); },
                            Qt::QueuedConnection);
  settle(*w.state, [&w, session = id] {
    auto* page = qobject_cast<AdvisorPage*>(w.page());
    if (!page) return false;
    const auto views = page->findChildren<MarkdownView*>();
    const bool holds = std::any_of(views.begin(), views.end(), [](const MarkdownView* v) { return v->isVisible() && v->sourceUtf8().size() > 100000; });
    return holds && repliesShown(w) && w.state->get(selectedSessionProvider)->valueOr(std::nullopt) == session;
  });
}

// What a size action is done on: 报表, 流水, or a long reply shown in 建议存档.
constexpr int kSizeTargets = 5;
std::string sizeTargetName(int target) {
  if (target == 0) return "/reports";
  if (target == 1) return "/transactions";
  return std::string("reply: ") + kLongReplyNames[target - 2];
}
void showSizeTarget(Window& w, int target) {
  if (target >= 2) return showLongReply(w, target - 2);
  const QString path = target == 0 ? "/reports" : "/transactions";
  if (w.app->router().location() != path) w.go(path);
}

// The window's size changes only where a window system and its window manager give it the new one:
// on a real X server (Xvfb with openbox, as scripts/on-x.sh and `make bench` run it). Offscreen a
// maximize leaves the window as it was and the size cases would measure nothing.
bool onX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Turns the event loop until `reached` holds, for at most `limit` (a window manager answers a
// request for a new size with a configure event of its own, a moment later).
bool waitForSize(Window& w, const std::function<bool()>& reached, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto until = Clock::now() + limit;
  settle(*w.state, [&] { return reached() || Clock::now() > until; });
  return reached();
}

// The window (or `other`) back at the window's own size (not timed).
bool restoreSize(Window& w, QWidget* other = nullptr) {
  QWidget* win = other ? other : w.app->window();
  if (win->isMaximized()) win->showNormal();
  win->resize(kWindowWidth, kWindowHeight);
  return waitForSize(w, [win] { return !win->isMaximized() && win->size() == QSize(kWindowWidth, kWindowHeight); });
}

// Grows `win` as a size case does: to 1600×900, or maximized (the action, as the window's thread
// runs it); grownWindow() tells when it has its new size.
void growWindow(QWidget* win, bool maximize) {
  if (maximize)
    win->showMaximized();
  else
    win->resize(1600, 900);
}
bool grownWindow(QWidget* win, bool maximize) {
  return maximize ? win->isMaximized() && win->width() > kWindowWidth && win->height() > kWindowHeight
                  : win->size() == QSize(1600, 900);
}

// The platform's own share of a size action: a bare top-level window of the window's start size
// grown the same way, under the same probe, just before the window's own run. The X backing store
// takes a fresh shared-memory buffer when a window grows and the first write of each fresh page
// costs the window's thread, whatever draws into it; this is that cost. -1 when the bare window did
// not change its size.
double bareGrowth(Window& w, bool maximize) {
  QWidget bare;
  bare.setWindowTitle(QStringLiteral("bare"));
  bare.setGeometry(kWindowX, kWindowY, kWindowWidth, kWindowHeight);
  bare.show();
  if (!restoreSize(w, &bare)) return -1;
  const Measured m = w.measure([&bare, maximize] { growWindow(&bare, maximize); },
                               [&bare, maximize, until = Clock::now() + std::chrono::seconds(5)] {
                                 return grownWindow(&bare, maximize) || Clock::now() > until;
                               });
  return grownWindow(&bare, maximize) ? m.mostCpuMs : -1;
}

// Resizing the window to 1600×900 (kind 0) or maximizing it (kind 1) from its own 1280×720, until
// the window has its new size and every layout it causes is done (a long reply laid out again
// among them). Only on a real X server; a run in which the window did not change its size fails.
// Beside it, bare_ms: the same action on a bare window of the same size, the worst of its runs
// (one before each of the window's), the part of the figure that is the platform's own.
void BM_WindowStall_Size(benchmark::State& st) {
  const int target = static_cast<int>(st.range(1));
  const bool maximize = st.range(2) != 0;
  const std::string name = sizeTargetName(target) + (maximize ? " maximize" : " resize 1600x900");
  currentLabel() = name;
  if (!onX()) {
    currentLabel().clear();
    st.SkipWithError("the window changes its size only on a real X server: run the benchmark under "
                     "scripts/on-x.sh (make bench does when it can start one)");
    return;
  }
  std::string failed;
  double bareMs = 0;
  runAction(st, [target, maximize, &name, &failed, &bareMs](Window& w) {
    showSizeTarget(w, target);
    const double bare = bareGrowth(w, maximize);
    if (bare < 0 && failed.empty()) failed = "the bare window's size did not change: nothing was measured";
    bareMs = std::max(bareMs, bare);
    char line[80];
    std::snprintf(line, sizeof line, "; a bare window's %s: %.1f ms", maximize ? "maximize" : "resize", bareMs);
    currentLabel() = name + line;
    if (!restoreSize(w)) failed = "the window did not come back to 1280x720 before the run";
    QWidget* win = w.app->window();
    const auto grown = [win, maximize] { return grownWindow(win, maximize); };
    const auto until = Clock::now() + std::chrono::seconds(5);
    const Measured m = w.measure([win, maximize] { growWindow(win, maximize); },
                                 [&w, &grown, until] { return (grown() || Clock::now() > until) && repliesShown(w); });
    if (!grown() && failed.empty()) {
      char why[160];
      std::snprintf(why, sizeof why, "the window's size did not change (%dx%d%s): nothing was measured",
                    win->width(), win->height(), win->isMaximized() ? ", maximized" : "");
      failed = why;
    }
    restoreSize(w);
    return m;
  });
  if (!failed.empty()) return st.SkipWithError(failed.c_str());
  st.counters["bare_ms"] = bareMs;
  if (bareMs > 0) st.counters["x_bare"] = st.counters["cpu_max_ms"] / bareMs;
  // The size cases' own goal: the bare window's figure and at most 10 ms more.
  st.counters["bare_goal_ms"] = bareMs + 10;
  st.counters["within_bare"] = st.counters["cpu_max_ms"] <= bareMs + 10 ? 1 : 0;
}

// The shown reply's view (the largest of the page).
MarkdownView* shownReplyView(Window& w) {
  MarkdownView* best = nullptr;
  for (MarkdownView* v : w.page()->findChildren<MarkdownView*>())
    if (v->isVisible() && (!best || v->sourceUtf8().size() > best->sourceUtf8().size())) best = v;
  if (!best) throw std::runtime_error("no reply is shown");
  return best;
}

// A key with Ctrl, as typed into `target`.
void ctrlKey(QWidget* target, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier, text);
  QApplication::sendEvent(target, &release);
}

// Select all (Ctrl+A, kind 0) or copy the whole selection (Ctrl+C after an untimed Ctrl+A, kind 1)
// in a long reply shown in the archive.
void BM_WindowStall_SelectCopy(benchmark::State& st) {
  const int kind = static_cast<int>(st.range(1));
  const bool copy = st.range(2) != 0;
  currentLabel() = std::string("reply: ") + kLongReplyNames[kind] + (copy ? " copy" : " select all");
  const double load = loadNow();
  runAction(st, [kind, copy](Window& w) {
    showLongReply(w, kind);
    MarkdownView* view = shownReplyView(w);
    view->setFocus();
    view->clearSelection();
    QApplication::clipboard()->clear();
    settle(*w.state);
    if (copy) {
      ctrlKey(view, Qt::Key_A, QStringLiteral("a"));
      settle(*w.state);
    }
    QPointer<MarkdownView> guard(view);
    return w.measure([guard, copy] {
      if (guard) ctrlKey(guard, copy ? Qt::Key_C : Qt::Key_A, copy ? QStringLiteral("c") : QStringLiteral("a"));
    });
  });
  // A reply's goal beside the window's (see replyGoalMs).
  st.counters["load1"] = std::max(load, loadNow());
  st.counters["reply_goal_ms"] = replyGoalMs(st.counters["load1"]);
  st.counters["reply_within"] = st.counters["cpu_max_ms"] <= st.counters["reply_goal_ms"] ? 1 : 0;
}

// The window's theme switched to the other brightness, as the desktop's preference does, on each
// page and on a long reply (the 1 MB paragraphs) in the archive; until the fade is over and what
// was hidden is restyled too. Everything is restyled in place, whatever the ledger's size: the
// goal is 100 ms on the 1M ledger as well.
constexpr int kThemeGoalMs = 100;
void BM_WindowStall_Theme(benchmark::State& st) {
  const int target = static_cast<int>(st.range(1));
  const bool onReply = target >= static_cast<int>(kPages.size());
  currentLabel() = onReply ? std::string("reply: ") + kLongReplyNames[2] : kPages[size_t(target)].toStdString();
  runAction(st, [target, onReply](Window& w) {
    if (onReply)
      showLongReply(w, 2);
    else if (w.app->router().location() != kPages[size_t(target)])
      w.go(kPages[size_t(target)]);
    QWidget* win = w.app->window();
    const bool dark = !currentTheme().scheme.dark;
    return w.measure([&w, dark] { w.app->switchTheme(dark); },
                     [&w, win] {
                       return !win->findChild<QLabel*>(QStringLiteral("themeVeil")) && widgetsAwaitingRestyle() == 0 &&
                              repliesShown(w);
                     });
  }, kThemeGoalMs);
}

// A session that holds about 19 MB of replies (9 MB of paragraphs, then a 10 MB line without a
// break) opened again from the archive's picker while another session is shown (its replies
// stored once per window, not timed), until its replies are laid in; kind 1 switches to it while
// the other session's long reply is still being laid in; kind 2 leaves it for the other one (its
// views and their parts let go) until that one is laid in; kind 3 reopens a conversation of twelve
// long replies (about 19 MB, a table of 3,000 rows every third), each reply a view laying in at once.
void BM_WindowStall_Reopen(benchmark::State& st) {
  const int kind = int(st.range(1));
  const bool early = kind == 1;
  currentLabel() = kind == 3   ? "session of 12 replies, 19 MB, reopened"
                   : kind == 2 ? "session of 19 MB left for another"
                   : early     ? "session of 19 MB reopened while another is laid in"
                               : "session of 19 MB reopened";
  const double load = loadNow();
  runAction(st, [early, kind](Window& w) {
    static std::map<const Window*, std::pair<int64_t, int64_t>> stored;
    static std::map<const Window*, int64_t> many;
    auto& [two, other] = stored[&w];
    int64_t& twelve = many[&w];
    if (kind == 3 && !twelve) {
      // A conversation of twelve long replies (paragraphs, and a table of 3,000 rows every third).
      const int64_t ledger = w.ledger.ledger;
      writeAsAgent(w, [&](AppDatabase& db) {
        AdviceRepository repo(db);
        for (int i = 0; i < 12; ++i) {
          const std::string reply = i % 3 == 2 ? longReplyText(0) : largeReplyText(1600 * 1000);
          if (i == 0) {
            twelve = repo.createStandalone(ledger, "bench-model", reply, "12 replies");
          } else {
            repo.appendMessage(twelve, "user", "再详细一些");
            repo.appendMessage(twelve, "assistant", reply);
          }
        }
      });
    }
    int64_t& big = kind == 3 ? twelve : two;
    if (!two) {
      std::string line;
      while (line.size() < 10 * 1000 * 1000) line += "第一句话没有换行，一直写下去 and on, **粗体** 与 `代码` 穿插其中；";
      const std::string paragraphs = largeReplyText(9 * 1000 * 1000);
      const int64_t ledger = w.ledger.ledger;
      writeAsAgent(w, [&](AppDatabase& db) {
        AdviceRepository repo(db);
        two = repo.createStandalone(ledger, "bench-model", paragraphs, "19 MB");
        repo.appendMessage(two, "user", "再写一段");
        repo.appendMessage(two, "assistant", line);
        other = repo.createStandalone(ledger, "bench-model", longReplyText(2), "1 MB");
      });
    }
    if (w.app->router().location() != QStringLiteral("/advisor")) w.go("/advisor");
    const auto open = [&w](int64_t session) {
      QMetaObject::invokeMethod(w.app->window(), [&w, session] { openAdviceSession(*w.state, session); }, Qt::QueuedConnection);
    };
    const auto shown = [&w](int64_t session) {
      return [&w, session] {
        return repliesShown(w) && w.state->get(selectedSessionProvider)->valueOr(std::nullopt) == session;
      };
    };
    if (kind == 2) {
      open(big);
      settle(*w.state, shown(big));
      return w.measure([&open, session = other] { open(session); }, shown(other));
    }
    open(other);
    if (early)
      settle(*w.state, [&w, session = other] { return w.state->get(selectedSessionProvider)->valueOr(std::nullopt) == session; });
    else
      settle(*w.state, shown(other));
    return w.measure([&open, session = big] { open(session); }, shown(big));
  });
  st.counters["load1"] = std::max(load, loadNow());
}

// The bytes the allocator has given out and not had back, in MB (every arena, mapped chunks too).
double heapInUseMb() {
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// What loading the HTTP library grew RSS by in this process, in MB (0 once it is loaded).
double httpLibraryLoadMb() {
  if (net::CurlLibrary::loaded()) return 0;
  malloc_trim(0);
  const double before = rssMb();
  net::CurlLibrary::get();
  return rssMb() - before;
}

// A long reply (10 MB of Markdown) streamed from the local model as fast as the connection takes
// it, into the open archive, until it is stored and shown; kind 0 in a new session, kind 1 as a
// follow-up in the session that holds the first (10 MB of replies already shown). Its figures
// apart: every streaming turn (from the ask until the stream ends), the end (from the stream's
// end until the reply is stored and laid in), and the memory the reply leaves held (RSS after it,
// less RSS before, against the text's size). A window that has not taken it in after
// kStreamLimit stops it there (the verdict is then MISSED, and taken_mb says how far it came).
constexpr auto kStreamLimit = std::chrono::seconds(240);
constexpr size_t kLongReplyBytes = 10 * 1000 * 1000;

void BM_WindowStall_Reply10MBFullSpeed(benchmark::State& st) {
  const int size = static_cast<int>(st.range(0));
  const bool followUp = st.range(1) != 0;
  Window& w = windowOf(size);
  std::vector<Measured> runs, streaming, ending;
  double takenMb = 0, seconds = 0, rssGrowth = 0, rssHeld = 0, heapHeld = 0, load = 0, httpLibraryMb = 0;
  bool ended = true;
  for (auto _ : st) {
    if (!followUp || !replyRig() || !replyRig()->session) {
      dropReplyRig();
      replyRig() = std::make_unique<ReplyRig>(
          w, std::vector<std::vector<std::string>>{largeReply(kLongReplyBytes)}, std::chrono::microseconds(0));
    }
    ReplyRig& rig = *replyRig();
    const int64_t holding = followUp ? rig.session : 0;
    const size_t before = [&] {
      if (!holding) return size_t{0};
      const auto* stored = w.state->get(adviceMessagesProvider, std::to_string(holding));
      return stored->hasData() ? stored->value()->size() : size_t{0};
    }();
    settle(*w.state);
    load = std::max(load, loadNow());
    // The HTTP library and the two dozen it pulls in (TLS, Kerberos, LDAP, ...) are loaded with a
    // process's first request of any kind (a 测试连接 too) and stay: about 4 MB of the process's,
    // whatever the reply's length. Loaded here, and told apart, so the figure is the reply's.
    httpLibraryMb = std::max(httpLibraryMb, httpLibraryLoadMb());
    // The memory before, without the pages the allocator keeps free from the actions before.
    malloc_trim(0);
    const double rssBefore = rssMb();
    const double heapBefore = heapInUseMb();
    // The trim holds the window's thread (on a busy machine for hundreds of milliseconds, giving
    // pages back costs every processor a flush): the probe that waited meanwhile is not the reply's.
    w.probe.drain();
    w.sql->begin();
    w.probe.begin();
    const auto t0 = Clock::now();
    QMetaObject::invokeMethod(
        w.app->window(),
        [&w, &rig, holding] {
          if (holding)
            advisorServices(*w.state).service->followUp("bench-model", rig.provider, "再详细一些", holding, rig.snapshot);
          else
            askAndOpen(w, rig);
        },
        Qt::QueuedConnection);
    const auto deadline = t0 + kStreamLimit;
    const size_t want = holding ? before + 2 : 1;
    // Streaming until the stream has ended (the reply no longer runs).
    bool started = false;
    while (Clock::now() < deadline) {
      const auto& live = w.state->get(liveRepliesProvider)->value();
      const bool running = rig.session && live && live->isRunning(rig.session);
      if (running) started = true;
      if (started && !running) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    w.probe.drain();
    streaming.push_back(figuresOf(w.probe));
    // The end: until the reply is stored and laid in.
    w.probe.begin();
    while (!(replyEnded(w, rig.session, want) && idle(*w.state) && repliesShown(w)) && Clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const bool done = replyEnded(w, rig.session, want);
    w.probe.drain();
    ending.push_back(figuresOf(w.probe, w.sql->statements(), w.sql->millis()));
    Measured whole = streaming.back();
    if (ending.back().stallMs > whole.stallMs) {
      whole.stallMs = ending.back().stallMs;
      whole.cpuMs = ending.back().cpuMs;
    }
    whole.mostCpuMs = std::max(whole.mostCpuMs, ending.back().mostCpuMs);
    whole.guiSql = ending.back().guiSql;
    whole.guiSqlMs = ending.back().guiSqlMs;
    runs.push_back(whole);
    if (!done) {
      ended = false;
      const auto& live = w.state->get(liveRepliesProvider)->value();
      if (live && rig.session)
        if (const LiveText* text = live->textOf(rig.session)) takenMb = std::max(takenMb, double(text->size()) / 1e6);
    } else {
      takenMb = double(kLongReplyBytes) / 1e6;
    }
    seconds = std::max(seconds, std::chrono::duration<double>(Clock::now() - t0).count());
    if (!done && rig.session) advisorServices(*w.state).live.stop(rig.session);
    settle(*w.state, {}, 1000);
    rssGrowth = std::max(rssGrowth, rssMb() - rssBefore);
    // Beside it, what is left once the allocator has given back the pages it keeps free: what the
    // window holds, without the allocator's own slack.
    malloc_trim(0);
    rssHeld = std::max(rssHeld, rssMb() - rssBefore);
    heapHeld = std::max(heapHeld, heapInUseMb() - heapBefore);
  }
  double streamCpu = 0, streamWall = 0, endCpu = 0, endWall = 0;
  for (const Measured& m : streaming) streamCpu = std::max(streamCpu, m.mostCpuMs), streamWall = std::max(streamWall, m.stallMs);
  for (const Measured& m : ending) endCpu = std::max(endCpu, m.mostCpuMs), endWall = std::max(endWall, m.stallMs);
  const int goal = replyGoalMs(load);
  const double ratio = rssGrowth / (double(kLongReplyBytes) / (1024.0 * 1024.0));
  const bool met = ended && streamCpu <= goal && endCpu <= goal && ratio <= 2.0;
  char line[300];
  std::snprintf(line, sizeof line,
                "turns %.1f ms CPU (%.1f wall), end %.1f ms CPU (%.1f wall), RSS +%.1f MB = %.2fx the text "
                "(the HTTP library's first load apart: +%.1f MB), load %.1f (reply goal <= %d ms, <= 2x) %s",
                streamCpu, streamWall, endCpu, endWall, rssGrowth, ratio, httpLibraryMb, load, goal,
                met ? "met" : "MISSED");
  currentLabel() = std::string(followUp ? "follow-up in a session holding 10 MB: " : "") +
                   (ended ? "10 MB taken in; " : "10 MB NOT taken in within the limit; ") + line;
  report(st, w, runs);
  st.counters["taken_mb"] = takenMb;
  st.counters["seconds"] = seconds;
  st.counters["turn_cpu_ms"] = streamCpu;
  st.counters["turn_wall_ms"] = streamWall;
  st.counters["end_cpu_ms"] = endCpu;
  st.counters["end_wall_ms"] = endWall;
  st.counters["rss_growth_mb"] = rssGrowth;
  st.counters["rss_per_text"] = ratio;
  st.counters["rss_held_mb"] = rssHeld;
  st.counters["heap_held_mb"] = heapHeld;
  st.counters["http_library_mb"] = httpLibraryMb;
  st.counters["load1"] = load;
  st.counters["reply_goal_ms"] = goal;
  st.counters["reply_within"] = met ? 1 : 0;
  if (!ended) st.counters["within"] = 0;
  if (followUp) dropReplyRig();
}

// Pasting the 1 MB reply (Ctrl+V) into the archive's new-archive dialog, and its 存档, until the
// new session is stored, shown and laid in. kind 0 gives the paste's figures, kind 1 the 存档's.
void BM_WindowStall_PasteArchive(benchmark::State& st) {
  const bool archiveStep = st.range(1) != 0;
  currentLabel() = archiveStep ? "1 MB reply 存档" : "1 MB reply paste";
  runAction(st, [archiveStep](Window& w) {
    showLongReply(w, 2);  // the archive tab, shown
    auto* tab = w.page()->findChild<AdviceArchiveTab*>();
    if (!tab) throw std::runtime_error("no archive tab");
    QApplication::clipboard()->setText(QString::fromStdString(largeReplyText()));
    const int64_t before = w.state->get(selectedSessionProvider)->valueOr(std::nullopt).value_or(0);
    Measured paste;
    bool archived = false;
    // Inside the dialog's own event loop: the paste measured, then 存档 clicked; the outer measure
    // goes on from there until the new session is shown.
    auto inside = std::make_shared<std::function<void()>>();
    *inside = [&w, &paste, &archived, inside] {
      QWidget* dlg = QApplication::activeModalWidget();
      if (!dlg || dlg->objectName() != QStringLiteral("standaloneArchiveDialog")) {
        QTimer::singleShot(5, [inside] { (*inside)(); });
        return;
      }
      auto* edit = dlg->findChild<QPlainTextEdit*>(QStringLiteral("replyEdit"));
      auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("archiveButton"));
      paste = w.measure([edit] {
        edit->setFocus();
        ctrlKey(edit, Qt::Key_V, QStringLiteral("v"));
      });
      w.sql->begin();
      w.probe.begin();
      archived = true;
      ok->click();
    };
    QTimer::singleShot(0, [inside] { (*inside)(); });
    const Measured archive = w.measure([tab] { tab->toolbar()->newButton()->click(); }, [&w, &archived, before] {
      const auto shown = w.state->get(selectedSessionProvider)->valueOr(std::nullopt);
      return archived && !QApplication::activeModalWidget() && shown && *shown != before && repliesShown(w);
    });
    return archiveStep ? archive : paste;
  });
}

// Resident memory of this process now and at its highest since the last reset, in MB.
double statusMb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  return 0;
}
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// 记一笔 open on 总览 (target 0) or 流水 (target 1) while an agent makes 1,000 writes (each a
// lunch on the card, from a thread and connection of its own; after each the window's poll takes
// its marker up, as its timer would, and the next follows 40 ms later), then the dialog closed. The
// figures: the longest stall while it was open (the verdict), the stall of its closing (close_ms,
// close_cpu_ms), resident memory before and at its peak, and the widgets alive.
constexpr int kDialogWrites = 1000;

void BM_WindowStall_DialogDuringWrites(benchmark::State& st) {
  const int target = static_cast<int>(st.range(1));
  const QString path = target == 0 ? "/overview" : "/transactions";
  const int size = static_cast<int>(st.range(0));
  Window& w = windowOf(size);
  std::vector<Measured> during, closing;
  double rssBefore = 0, peakMb = 0, rssAfter = 0;
  int widgetsBefore = 0, widgetsPeak = 0, widgetsAfter = 0;
  for (auto _ : st) {
    if (w.app->router().location() != path) w.go(path);
    auto* add = w.page()->findChild<QPushButton*>(QStringLiteral("addTxButton"));
    if (!add) throw std::runtime_error("the page has no 记一笔 button");
    settle(*w.state);
    rssBefore = statusMb("VmRSS:");
    widgetsBefore = int(QApplication::allWidgets().size());
    widgetsPeak = widgetsBefore;
    resetPeakMemory();
    auto* poll = static_cast<AiLastWriteProvider*>(w.state->get(aiLastWriteProvider));
    std::atomic<bool> writing{false}, finished{false};
    std::thread writer;
    Measured open;
    // Inside the dialog's event loop: once it shows, the writer starts; once it has finished, the
    // dialog is closed and the outer measure goes on until the page has settled.
    auto step = std::make_shared<std::function<void()>>();
    *step = [&, step] {
      QWidget* dlg = QApplication::activeModalWidget();
      if (dlg && !writing) {
        writing = true;
        w.sql->begin();
        w.probe.begin();
        writer = std::thread([&] {
          auto agent = AppDatabase::connect(w.ledger.path.string());
          const auto lunch = bench::lunchOnCard(*agent);
          for (int i = 0; i < kDialogWrites; ++i) {
            TransactionRepository(*agent).add(lunch.ledgerId, lunch.draft);
            mcp::writeMarker((w.ledger.dir / "data").string(), "add_transaction", nextMarkerId());
            std::atomic<bool> polled{false};
            QMetaObject::invokeMethod(poll, [poll, &polled] {
              poll->pollNow();
              polled = true;
            }, Qt::QueuedConnection);
            while (!polled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
          }
          finished = true;
        });
      }
      widgetsPeak = std::max(widgetsPeak, int(QApplication::allWidgets().size()));
      if (!dlg || !finished) {
        QTimer::singleShot(20, [step] { (*step)(); });
        return;
      }
      writer.join();
      settle(*w.state);
      w.probe.drain();
      open = figuresOf(w.probe, w.sql->statements(), w.sql->millis());
      w.sql->begin();
      w.probe.begin();
      qobject_cast<QDialog*>(dlg)->reject();
    };
    QTimer::singleShot(0, [step] { (*step)(); });
    const Measured close = w.measure([add] { add->click(); }, [&finished] { return finished.load(); });
    if (writer.joinable()) writer.join();
    during.push_back(open);
    closing.push_back(close);
    peakMb = std::max(peakMb, statusMb("VmHWM:"));
    rssAfter = statusMb("VmRSS:");
    widgetsAfter = int(QApplication::allWidgets().size());
  }
  double closeMs = 0, closeCpu = 0;
  for (const Measured& m : closing) {
    closeMs = std::max(closeMs, m.stallMs);
    closeCpu = std::max(closeCpu, m.mostCpuMs);
  }
  char line[200];
  std::snprintf(line, sizeof line,
                "%s during 1,000 writes, closing %.1f ms wall %.1f ms CPU (%s); memory %.0f -> peak %.0f MB; widgets %d "
                "-> peak %d",
                path.toUtf8().constData(), closeMs, closeCpu, closeCpu <= w.goalMs ? "met" : "MISSED", rssBefore, peakMb,
                widgetsBefore, widgetsPeak);
  currentLabel() = line;
  report(st, w, during);
  st.counters["close_ms"] = closeMs;
  st.counters["close_cpu_ms"] = closeCpu;
  st.counters["rss_before_mb"] = rssBefore;
  st.counters["peak_mb"] = peakMb;
  st.counters["rss_after_mb"] = rssAfter;
  st.counters["widgets_before"] = widgetsBefore;
  st.counters["widgets_peak"] = widgetsPeak;
  st.counters["widgets_after"] = widgetsAfter;
  if (closeCpu > w.goalMs) st.counters["within"] = 0;
}

// ---- the settings' long actions ----------------------------------------------------------------

// Presses `button` of the next modal dialog once it is open (a confirmation, the restart notice),
// as the user's click would; waits for it on the event loop.
void onModal(const char* button) {
  QWidget* before = QApplication::activeModalWidget();
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [button, before, attempt](int left) {
    QWidget* w = QApplication::activeModalWidget();
    if ((!w || w == before) && left > 0) {
      QTimer::singleShot(5, [attempt, left] { (*attempt)(left - 1); });
      return;
    }
    auto self = std::move(*attempt);
    if (!w) throw std::runtime_error("no modal dialog opened");
    if (auto* b = w->findChild<QPushButton*>(QString::fromLatin1(button))) b->click();
  };
  QTimer::singleShot(0, [attempt] { (*attempt)(2000); });
}

// Presses `button` of the modal dialog named `name` when it shows (polled on the event loop) and
// notes it in `pressed`.
void pressWhenShown(const QString& name, const char* button, std::shared_ptr<bool> pressed) {
  QTimer::singleShot(5, [name, button, pressed] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w->objectName() != name) return pressWhenShown(name, button, pressed);
    *pressed = true;
    if (auto* b = w->findChild<QPushButton*>(QString::fromLatin1(button))) b->click();
  });
}

// The settings page's tab of `label`, opened.
QWidget* settingsTab(Window& w, const QString& label) {
  if (!qobject_cast<SettingsPage*>(w.page())) w.go("/settings");
  auto* settings = qobject_cast<SettingsPage*>(w.page());
  if (!settings) throw std::runtime_error("the settings page did not open");
  for (int i = 0; i < settings->tabBar()->count(); ++i)
    if (settings->tabBar()->tabText(i) == label) settings->tabBar()->setCurrentIndex(i);
  settle(*w.state);
  return settings->tab(label);
}

// A second ledger with an account and `rows` transactions of its own (not timed), written on the
// window's connection so its lists take it up.
int64_t makeSecondLedger(AppDatabase* db, int rows) {
  const int64_t id = LedgerRepository(*db).create("旅行", "CNY");
  AccountDraft account;
  account.name = "旅行现金";
  account.kind = AccountKind::cash;
  account.balanceMinor = 500000;
  const int64_t cash = AccountRepository(*db).add(id, account);
  const int64_t meals =
      db->queryInt("SELECT min(id) FROM categories WHERE ledger_id = ? AND type = 'expense'", id).value();
  db->run("INSERT INTO transactions (ledger_id, type, amount_minor, currency, occurred_at, category_id, account_id, "
          "note, created_at) WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < ?) "
          "SELECT ?, 'expense', 1000 + k, 'CNY', strftime('%s', 'now') - k * 3600, ?, ?, '旅途', strftime('%s', 'now') "
          "FROM c",
          rows, id, meals, cash);
  return id;
}

void BM_WindowStall_DeleteLedger(benchmark::State& st) {
  runAction(st, [](Window& w) {
    const int64_t trip = makeSecondLedger(&testing::stateDb(*w.state), 500);
    auto* ledgers = qobject_cast<LedgersTab*>(settingsTab(w, QStringLiteral("账本")));
    if (!ledgers) throw std::runtime_error("no ledgers tab");
    // The list holds the new ledger once its read came back.
    settle(*w.state, [&w, trip] {
      for (const Ledger& l : w.state->get(ledgersProvider)->valueOr({}))
        if (l.id == trip) return true;
      return false;
    });
    std::optional<Ledger> doomed;
    for (const Ledger& l : w.state->get(ledgersProvider)->valueOr({}))
      if (l.id == trip) doomed = l;
    return w.measure(
        [ledgers, doomed] {
          onModal("confirmButton");
          ledgers->confirmDelete(*doomed);
        },
        [&w, trip] {
          for (const Ledger& l : w.state->get(ledgersProvider)->valueOr({}))
            if (l.id == trip) return false;
          return true;
        });
  });
}

// Hands the archive over without doing anything: only the backup before it is measured.
class NoInstaller : public UpdateInstaller {
 public:
  explicit NoInstaller(std::atomic<int>& applied) : applied_(applied) {}
  InstallPlan prepare(const fs::path& file) override { return InstallPlan{InstallKind::reveal, file, {}}; }
  using UpdateInstaller::apply;
  void apply(const InstallPlan&, std::function<void()>) override { ++applied_; }

 private:
  std::atomic<int>& applied_;
};

void BM_WindowStall_BackupBeforeUpdate(benchmark::State& st) {
  static std::atomic<int> applied{0};
  runAction(st, [](Window& w) {
    // A release already downloaded (its file checked by its hash, no network), and an installer
    // that only counts the hand-over.
    const fs::path downloads = w.ledger.dir / "downloads";
    fs::create_directories(downloads);
    setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
    const std::string archive(4096, 'z');
    const std::string name = "Vellumar-v99.0.0-linux-x86_64.tar.gz";
    std::ofstream(downloads / name, std::ios::binary) << archive;
    updateUiServices().installer = []() -> std::unique_ptr<UpdateInstaller> {
      return std::make_unique<NoInstaller>(applied);
    };
    auto* about = qobject_cast<AboutTab*>(settingsTab(w, QStringLiteral("关于")));
    if (!about) throw std::runtime_error("no about tab");
    // Runs follow each other within a second: an earlier run's backup of the same second would
    // take this one's name, so the folder starts empty (not timed).
    std::error_code ec;
    fs::remove_all(BackupRepository::defaultAutoDir(), ec);
    const int before = applied.load();
    const UpdateInfo info{"v99.0.0", "", "", UpdateAsset{name, int64_t(archive.size()), sha256Hex(archive), ""}};
    const Measured m = w.measure(
        [&w, about, info] {
          onModal("openFolderButton");
          downloadAndOffer(about->updateCard(), *w.state, info, true);
        },
        [before] { return applied.load() != before; });
    updateUiServices() = defaultUpdateUiServices();
    return m;
  });
}

void BM_WindowStall_StageRestore(benchmark::State& st) {
  runAction(st, [](Window& w) {
    // A backup of this ledger (made once, not timed) to stage.
    static std::map<fs::path, std::string> backups;
    std::string& backup = backups[w.ledger.path];
    if (backup.empty()) {
      auto db = AppDatabase::connect(w.ledger.path.string());
      SettingsRepository settings(*db);
      backup = BackupRepository(*db, settings).backupTo((w.ledger.dir / "manual").string());
    }
    auto* data = qobject_cast<DataTab*>(settingsTab(w, QStringLiteral("数据")));
    if (!data) throw std::runtime_error("no data tab");
    const fs::path staged = w.ledger.path.string() + ".restore";
    std::error_code ec;
    fs::remove(staged, ec);
    auto restart = std::make_shared<bool>(false);
    const Measured m = w.measure(
        [data, backup, restart] {
          onModal("confirmButton");
          // The notice after staging is modal too: pressed once it shows.
          pressWhenShown(QStringLiteral("restartDialog"), "confirmButton", restart);
          data->restoreFrom(QString::fromStdString(backup));
        },
        [restart, staged] { return *restart && fs::exists(staged); });
    // A staged restore is put in place at the next start: none is left for the windows after this.
    fs::remove(staged, ec);
    return m;
  });
}

void registerAll() {
  auto unit = [](benchmark::internal::Benchmark* b) {
    return b->Unit(benchmark::kMillisecond)->Iterations(kRuns)->UseRealTime();
  };
  // Per size in turn: every action of the 100K window, then every action of the 1M window (whose
  // ledger takes about a minute to build the first time). VELLUMAR_STALL_SIZES=100000 keeps to
  // the 100K one.
  std::vector<int64_t> sizes = {100000, 1000000};
  if (const char* only = std::getenv("VELLUMAR_STALL_SIZES"); only && *only) {
    sizes.clear();
    std::stringstream list(only);
    for (std::string part; std::getline(list, part, ',');) sizes.push_back(std::stoll(part));
  }
  for (int64_t size : sizes) {
    unit(benchmark::RegisterBenchmark("BM_WindowStall/idle", BM_WindowStall_Idle))->Args({size});
    unit(benchmark::RegisterBenchmark("BM_WindowStall/start_up", BM_WindowStall_StartUp))->Args({size});
    for (int64_t p = 0; p < static_cast<int64_t>(kPages.size()); ++p)
      unit(benchmark::RegisterBenchmark("BM_WindowStall/page", BM_WindowStall_Page))->Args({size, p});
    for (int64_t page = 0; page < 3; ++page)
      for (int64_t tab = 0; tab < (page == 0 ? 7 : page == 1 ? 5 : 10); ++tab)
        unit(benchmark::RegisterBenchmark("BM_WindowStall/tab", BM_WindowStall_Tab))->Args({size, page, tab});
    unit(benchmark::RegisterBenchmark("BM_WindowStall/transactions_month", BM_WindowStall_TransactionsMonth))->Args({size});
    unit(benchmark::RegisterBenchmark("BM_WindowStall/composition_month", BM_WindowStall_ShareMonth))->Args({size});
    for (int64_t r = 0; r < 3; ++r)
      unit(benchmark::RegisterBenchmark("BM_WindowStall/report_range", BM_WindowStall_ReportRange))->Args({size, r});
    unit(benchmark::RegisterBenchmark("BM_WindowStall/import_preview", BM_WindowStall_ImportPreview))->Args({size});
    unit(benchmark::RegisterBenchmark("BM_WindowStall/agent_write", BM_WindowStall_AgentWrite))->Args({size});
    unit(benchmark::RegisterBenchmark("BM_WindowStall/reply_1mb", BM_WindowStall_Reply1MB))->Args({size});
    unit(benchmark::RegisterBenchmark("BM_WindowStall/follow_up_after_1mb", BM_WindowStall_FollowUpAfter1MB))->Args({size});
    unit(benchmark::RegisterBenchmark("BM_WindowStall/delete_ledger", BM_WindowStall_DeleteLedger))->Args({size});
    unit(benchmark::RegisterBenchmark("BM_WindowStall/backup_before_update", BM_WindowStall_BackupBeforeUpdate))->Args({size});
    unit(benchmark::RegisterBenchmark("BM_WindowStall/stage_restore", BM_WindowStall_StageRestore))->Args({size});
    for (int64_t target = 0; target < kSizeTargets; ++target)
      for (int64_t maximize = 0; maximize < 2; ++maximize)
        unit(benchmark::RegisterBenchmark("BM_WindowStall/size", BM_WindowStall_Size))->Args({size, target, maximize});
    for (int64_t kind = 0; kind < 3; ++kind)
      for (int64_t copy = 0; copy < 2; ++copy)
        unit(benchmark::RegisterBenchmark("BM_WindowStall/select_copy", BM_WindowStall_SelectCopy))->Args({size, kind, copy});
    for (int64_t kind = 0; kind < 4; ++kind)
      unit(benchmark::RegisterBenchmark("BM_WindowStall/reopen", BM_WindowStall_Reopen))->Args({size, kind});
    for (int64_t target = 0; target <= static_cast<int64_t>(kPages.size()); ++target)
      unit(benchmark::RegisterBenchmark("BM_WindowStall/theme", BM_WindowStall_Theme))->Args({size, target});
    for (int64_t step = 0; step < 2; ++step)
      unit(benchmark::RegisterBenchmark("BM_WindowStall/paste_archive", BM_WindowStall_PasteArchive))->Args({size, step});
    // Long runs, once each: a 10 MB reply at full speed, and a dialog open during 1,000 writes (the
    // ledger grows by those writes, so they come last).
    for (int64_t followUp = 0; followUp < 2; ++followUp)
      benchmark::RegisterBenchmark("BM_WindowStall/reply_10mb_full_speed", BM_WindowStall_Reply10MBFullSpeed)
          ->Args({size, followUp})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    for (int64_t target = 0; target < 2; ++target)
      benchmark::RegisterBenchmark("BM_WindowStall/dialog_during_writes", BM_WindowStall_DialogDuringWrites)
          ->Args({size, target})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
  }
}

[[maybe_unused]] const bool registered = (registerAll(), true);

}  // namespace
