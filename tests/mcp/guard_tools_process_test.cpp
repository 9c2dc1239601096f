// The guard tools through the real `vellumar --mcp` process: listed last, the audit log and the
// backups read back, and a rollback that stages the restore, refuses every later call and ends
// the process about a second later. Files planted beside the ledger that are no regular files are
// refused in words, never opened; what a killed backup left is cleared by the next write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "core/db/app_database.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/server/ledger_mcp_server.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

class GuardToolsProcess : public testing::McpProcessTest {
 protected:
  void SetUp() override {
    auto db = AppDatabase::open(path());
    cash = testing::insertAccount(*db, testing::firstLedgerId(*db), {"现金", AccountKind::cash, 1250});
    backup = fs::path(backupBeforeWrite(*db, dir.str())).filename().string();
    appendAudit(dir.str(), "set_account_balance", 1);
  }

  std::string backup;
  int64_t cash = 0;
};

// Kills a process that has not answered within a minute, so that a server held by a file it should
// never have opened fails the test (its output ends) instead of holding it.
class Watchdog {
 public:
  explicit Watchdog(pid_t pid)
      : thread_([this, pid] {
          std::unique_lock<std::mutex> lock(m_);
          if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) ::kill(pid, SIGKILL);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A process id that no process has any more.
pid_t endedPid() {
  const pid_t child = fork();
  if (child == 0) ::_exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(GuardToolsProcess, AreTheLastToolsListed) {
  auto p = start();
  p->initialize();
  const Json r = p->request(Json::parse(R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})"));
  const Json& tools = r["result"]["tools"];
  ASSERT_GE(tools.size(), 5u);
  std::vector<std::string> last;
  for (size_t i = tools.size() - 3; i < tools.size(); ++i) last.push_back(tools[i]["name"].get<std::string>());
  EXPECT_EQ(last, (std::vector<std::string>{"list_audit", "list_backups", "rollback_backup"}));
  EXPECT_EQ(tools.back()["annotations"].dump(), R"({"destructiveHint":true})");
  EXPECT_FALSE(tools.back()["inputSchema"]["properties"].contains("dry_run"));
  EXPECT_EQ(p->finish(), 0);
}

// A backup folder flooded with backup names (pruning that failed, files put there by hand) used to
// give an answer of megabytes. The newest are listed, and the answer says how many were left out.
TEST_F(GuardToolsProcess, ListBackupsIsBoundedAndSaysHowManyWereLeftOut) {
  const fs::path folder = dir / "mcp_backups";
  for (int i = 2; i <= 100000; ++i) {
    const std::string name = (folder / ("ledger-mcp-20240101-000000-" + std::to_string(i) + ".sqlite")).string();
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  auto p = start();
  p->initialize();
  const Json r = p->callTool("list_backups", Json::object());
  ASSERT_FALSE(r.contains("isError")) << textOf(r).substr(0, 200);
  EXPECT_LT(textOf(r).size(), 16u * 1024);
  const Json listed = Json::parse(textOf(r));
  ASSERT_TRUE(listed.is_object()) << textOf(r).substr(0, 200);
  EXPECT_EQ(listed["backups"].size(), 100u);
  EXPECT_EQ(listed["backups"][0]["file"], backup);  // the newest first
  EXPECT_EQ(listed["backups"][1]["file"], "ledger-mcp-20240101-000000-100000.sqlite");
  EXPECT_EQ(listed["left_out"], 99900);
  EXPECT_EQ(listed["note"], "备份文件夹里有 100000 个备份，只列出最新的 100 个，另有 99900 个较旧的没有列出");
  EXPECT_EQ(r["structuredContent"], listed);
  EXPECT_EQ(p->finish(), 0);
}

TEST_F(GuardToolsProcess, RollbackStagesTheBackupAndEndsTheServer) {
  auto p = start();
  p->initialize();
  Json r = p->callTool("list_audit", Json::object());
  EXPECT_EQ(textOf(r).substr(textOf(r).find(",\"op\"")), R"(,"op":"set_account_balance","id":1}])");
  r = p->callTool("list_backups", nullptr);
  EXPECT_EQ(Json::parse(textOf(r))[0]["file"], backup);

  // Refusals stage nothing and keep the server serving.
  const std::pair<Json, std::string> refused[] = {
      {{{"file", backup}}, "删除类操作必须传 confirm: true"},
      {{{"file", backup}, {"confirm", true}, {"dry_run", true}}, "rollback_backup 不支持 dry_run"},
      {{{"file", "../ledger.sqlite"}, {"confirm", true}}, "file 只能是 list_backups 返回的文件名"},
      {{{"file", "ledger-mcp-nope.sqlite"}, {"confirm", true}}, "文件不存在"},
  };
  for (const auto& [args, text] : refused) {
    r = p->callTool("rollback_backup", args);
    EXPECT_EQ(textOf(r), text) << args.dump();
    EXPECT_TRUE(r.value("isError", false));
  }
  EXPECT_FALSE(fs::exists(path() + ".restore"));

  r = p->callTool("rollback_backup", {{"file", backup}, {"confirm", true}});
  const auto staged = std::chrono::steady_clock::now();
  EXPECT_FALSE(r.contains("isError")) << textOf(r);
  EXPECT_EQ(textOf(r).rfind("已登记恢复：下次启动软件时用 " + backup, 0), 0u);
  EXPECT_EQ(testing::databaseContent(path() + ".restore"),
            testing::databaseContent((dir / "mcp_backups" / backup).string()));
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["op"], "rollback_backup");
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["id"], backup);

  for (const char* tool : {"list_audit", "schema"}) {
    r = p->callTool(tool, Json::object());
    EXPECT_EQ(textOf(r), kStoppedMessage) << tool;
    EXPECT_TRUE(r.value("isError", false));
  }
  // The server ends on its own, with its input still open, about a second after the rollback.
  EXPECT_FALSE(p->readLine());
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - staged);
  EXPECT_GE(after.count(), 800);
  EXPECT_LT(after.count(), 4000);
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(p->stderrText().find("审计"), std::string::npos) << p->stderrText();
}

// A backup beside which something that is no regular file lies under a companion's name (SQLite
// opens a -journal it finds to see whether it is hot, and a read-only open of a FIFO waits for
// ever), or that is no regular file itself, is refused in words; nothing is staged and the server
// goes on serving.
TEST_F(GuardToolsProcess, RollbackRefusesWhatIsNoRegularFileAndGoesOnServing) {
  auto p = start();
  p->initialize();
  Watchdog watchdog(p->pid());
  const fs::path folder = dir / "mcp_backups";
  const std::string stray = "ledger-mcp-20000101-000000.sqlite";
  const fs::path journal = folder / (backup + "-journal");
  const fs::path wal = folder / (backup + "-wal");
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::function<void()> clear;
    std::string file;
    std::string refusal;
  };
  const Case cases[] = {
      {"a FIFO as the backup's journal", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); },
       [&] { fs::remove(journal); }, backup, "无法读取：不是普通文件（命名管道）：" + journal.string()},
      {"a link to /dev/zero as its log", [&] { fs::create_symlink("/dev/zero", wal); }, [&] { fs::remove(wal); },
       backup, "无法读取：不是普通文件（符号链接）：" + wal.string()},
      {"a FIFO as the backup", [&] { ASSERT_EQ(::mkfifo((folder / stray).c_str(), 0600), 0); },
       [&] { fs::remove(folder / stray); }, stray, "file 只能是 list_backups 返回的文件名"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    const Json r = p->callTool("rollback_backup", {{"file", c.file}, {"confirm", true}});
    EXPECT_EQ(textOf(r), c.refusal);
    EXPECT_TRUE(r.value("isError", false));
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path() + ".restore", ec)));
    c.clear();
  }
  EXPECT_EQ(Json::parse(textOf(p->callTool("list_backups", nullptr)))[0]["file"], backup);
  EXPECT_EQ(p->finish(), 0);
}

// The audit log beside the ledger that is no regular file: a FIFO (opening it to append a line
// would wait for a reader for ever) or a link to /dev/zero (reading it would never end). A real
// write still succeeds, still tells the open window (the marker), and says why its line is
// missing: to the agent after its result, and on standard error; list_audit refuses in words.
TEST_F(GuardToolsProcess, AnAuditLogThatIsNoRegularFileHoldsNoWriteAndIsNeverRead) {
  const fs::path log = dir / kAuditLogName;
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* kind;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, "命名管道"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", log); }, "设备文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    c.plant();
    auto p = start();
    p->initialize();
    Watchdog watchdog(p->pid());
    fs::remove(dir / kMarkerName);
    Json r = p->callTool("set_account_balance", {{"account_id", cash}, {"value_minor", 1}});
    EXPECT_EQ(textOf(r), "ok");
    EXPECT_FALSE(r.value("isError", false));
    const auto marker = readMarker(dir.str());
    EXPECT_TRUE(marker) << "the window was not told of the write";
    if (marker) {
      EXPECT_EQ((*marker)["op"], "set_account_balance");
      EXPECT_EQ((*marker)["id"], cash);
    }
    ASSERT_EQ(r["content"].size(), 2u) << r.dump();
    EXPECT_EQ(r["content"][1]["text"],
              std::string("写入已生效，但审计日志未能写入：不是普通文件（") + c.kind + "）：" + log.string());
    r = p->callTool("list_audit", Json::object());
    EXPECT_EQ(textOf(r), std::string("不是普通文件（") + c.kind + "）：" + log.string());
    EXPECT_TRUE(r.value("isError", false));
    EXPECT_EQ(p->finish(), 0);
    // Standard error says what failed in the reply's words, naming no type of the program's.
    const std::string err = p->stderrText();
    EXPECT_NE(err.find(std::string("ledger mcp: 审计日志未能写入：不是普通文件（") + c.kind + "）：" + log.string() + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("标记写入失败"), std::string::npos) << "the marker was written: " << err;
    EXPECT_EQ(err.find("::"), std::string::npos) << err;
  }
  fs::remove(log);
}

// What a backup killed while SQLite wrote its copy leaves in the backup folder (the copy under its
// temporary name and SQLite's -journal beside it) goes with the next real write of any server, once
// the process that wrote it is gone; the temporary files of a running process stay.
TEST_F(GuardToolsProcess, TheNextWriteClearsWhatAKilledBackupLeft) {
  const fs::path folder = dir / "mcp_backups";
  const std::string base = ".ledger-mcp-20260305-090000.sqlite.tmp-";
  const std::string dead = base + std::to_string(endedPid()) + "-0";
  const std::string running = base + std::to_string(::getpid()) + "-0";
  for (const std::string& name : {dead, dead + "-journal", running, running + "-journal"})
    std::ofstream(folder / name) << "half a copy";
  auto p = start();
  p->initialize();
  EXPECT_EQ(textOf(p->callTool("set_account_balance", {{"account_id", cash}, {"value_minor", 1}})), "ok");
  EXPECT_EQ(p->finish(), 0);
  EXPECT_FALSE(fs::exists(folder / dead));
  EXPECT_FALSE(fs::exists(folder / (dead + "-journal")));
  EXPECT_TRUE(fs::exists(folder / running));
  EXPECT_TRUE(fs::exists(folder / (running + "-journal")));
}

// An audit log its server may not write (another user's file): the write stands, the window is told,
// and the words name the file that refused the line.
TEST_F(GuardToolsProcess, AnAuditLineRefusedForLackOfPermissionNamesTheFile) {
  const fs::path log = dir / kAuditLogName;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.path() != log) {
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
  }
  ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  auto p = start({.beforeExec = [] {
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
  }});
  p->initialize();
  fs::remove(dir / kMarkerName);
  const Json r = p->callTool("set_account_balance", {{"account_id", cash}, {"value_minor", 1}});
  EXPECT_EQ(textOf(r), "ok");
  ASSERT_EQ(r["content"].size(), 2u) << r.dump();
  EXPECT_EQ(r["content"][1]["text"], "写入已生效，但审计日志未能写入：没有权限：" + log.string());
  EXPECT_TRUE(readMarker(dir.str()));
  EXPECT_EQ(p->finish(), 0);
}

// Under a file-size limit (ulimit -f) a write that passes it fails in words instead of the limit's
// signal killing the server after the write committed, with no reply and no marker for the window.
TEST_F(GuardToolsProcess, AFileSizeLimitIsAFailureInWordsNotTheEndOfTheServer) {
  constexpr rlim_t kLimit = 4u << 20;
  const fs::path log = dir / kAuditLogName;
  {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    const std::string line = "2026-03-05 09:00:00 set_account_balance 1\n";
    while (static_cast<rlim_t>(out.tellp()) + line.size() <= kLimit) out << line;
    out << std::string(kLimit - static_cast<rlim_t>(out.tellp()), '\n');
  }
  ASSERT_EQ(fs::file_size(log), kLimit);
  auto p = start({.beforeExec = [] {
    const rlimit limit{kLimit, kLimit};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }});
  p->initialize();
  fs::remove(dir / kMarkerName);
  const Json r = p->callTool("set_account_balance", {{"account_id", cash}, {"value_minor", 7}});
  EXPECT_EQ(textOf(r), "ok");
  ASSERT_EQ(r["content"].size(), 2u) << r.dump();
  EXPECT_EQ(r["content"][1]["text"], "写入已生效，但审计日志未能写入：文件超过了系统允许的大小上限，无法写入：" + log.string());
  EXPECT_TRUE(readMarker(dir.str()));
  EXPECT_EQ(AppDatabase::open(path())->queryInt("SELECT balance_minor FROM accounts WHERE id = ?", cash), 7);
  EXPECT_EQ(textOf(p->callTool("list_backups", Json::object())).rfind("[{", 0), 0u);
  EXPECT_EQ(p->finish(), 0);
}

}  // namespace
}  // namespace vellumar::mcp
