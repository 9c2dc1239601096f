// The real `vellumar --mcp` process beside a restore that the window puts in place at its start:
// a start killed at any step leaves a ledger the server answers from (the old one or the restored
// one, never a fresh empty one), the server makes no ledger where a restore waits, and nothing an
// agent writes ends up only in the copy the restore sets aside.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/storage/backup_files.h"
#include "mcp/data/write_guard.h"
#include "support/kill_points.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;
using testing::readFile;

const Names kOld = {"旧账户", "旧账户二"};
const Names kRestored = {"备份账户"};
constexpr const char* kAgentsAccount = "代理新建";

// The account names of a ledger file as SQLite reads it (its -wal included), by id.
Names accountNames(const fs::path& file) {
  Names names;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM accounts ORDER BY id", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return names;
}

Names namesOf(const nlohmann::ordered_json& listed) {
  Names names;
  for (const auto& row : listed) names.push_back(row.at("name").get<std::string>());
  return names;
}

class RestoreProcess : public testing::McpProcessTest {
 protected:
  RestoreProcess() : McpProcessTest("Asia/Shanghai") {}

  // A ledger of ours in `folder`, its last account committed only to its write-ahead log (as a
  // program killed while it ran leaves it), and a backup of another ledger staged over it.
  static std::string prepare(const fs::path& folder) {
    fs::create_directories(folder);
    const std::string ledger = (folder / "ledger.sqlite").string();
    AppDatabase::open(ledger)->run(
        "INSERT INTO accounts(ledger_id, kind, name, balance_minor) VALUES (1, 'cash', '旧账户', 100)");
    const pid_t child = fork();
    if (child == 0) {
      sqlite3* db = nullptr;
      sqlite3_open(ledger.c_str(), &db);
      const int rc = sqlite3_exec(db,
                                  "PRAGMA wal_autocheckpoint=0;"
                                  "INSERT INTO accounts(ledger_id, kind, name, balance_minor) "
                                  "VALUES (1, 'cash', '旧账户二', 200)",
                                  nullptr, nullptr, nullptr);
      ::_exit(rc == SQLITE_OK ? 0 : 3);  // no close: the row stays in the log
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string backup = (folder / "backup.sqlite").string();
    AppDatabase::open(backup)->run(
        "INSERT INTO accounts(ledger_id, kind, name, balance_minor) VALUES (1, 'cash', '备份账户', 300)");
    stageRestore(backup, ledger);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(backup + suffix);
    return ledger;
  }
};

// The window's start killed (SIGKILL) at every step of putting the restore in place, before and
// after every sync, link and rename; then an agent's server starts before any window does.
TEST_F(RestoreProcess, AStartKilledAtAnyStepLeavesALedgerTheServerAnswersFrom) {
  const std::string counted = prepare(dir / "count");
  const auto steps = testing::stepsOf([&] { ASSERT_TRUE(applyPendingRestore(counted)); });
  ASSERT_GE(steps.size(), 8u);

  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k) + ": " + steps[k]);
    const fs::path folder = dir / ("k" + std::to_string(k));
    const std::string ledger = prepare(folder);
    ASSERT_TRUE(testing::killedAtStep(k, [&] { applyPendingRestore(ledger); }));

    // The agent's server first: it reads the old ledger whole or the restored one.
    const bool pending = restorePending(ledger);
    auto p = start({.ledger = ledger});
    p->initialize();
    const Json listed = p->callTool("list_accounts", Json::object());
    ASSERT_FALSE(isError(listed)) << textOf(listed);
    const Names seen = namesOf(Json::parse(textOf(listed)));
    EXPECT_TRUE(seen == kOld || seen == kRestored) << "the server read " << seen.size() << " accounts";
    // A write lands in the ledger that stays, or is refused while the restore still waits.
    const Json created =
        p->callTool("create_account", {{"ledger_id", 1}, {"kind", "cash"}, {"name", kAgentsAccount}});
    if (pending) {
      EXPECT_TRUE(isError(created));
      EXPECT_EQ(textOf(created), kRestorePendingText);
    } else {
      EXPECT_FALSE(isError(created)) << textOf(created);
    }
    EXPECT_EQ(p->finish(), 0);

    // Then the window's next start finishes the restore.
    applyPendingRestore(ledger);
    Names expected = kRestored;
    if (!pending) expected.push_back(kAgentsAccount);
    EXPECT_EQ(accountNames(ledger), expected);
    // What was set aside is the old ledger, whole, and nothing the agent wrote.
    Names kept;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("ledger.before-restore-", 0) != 0 || name.size() < 7 ||
          name.compare(name.size() - 7, 7, ".sqlite") != 0)
        continue;
      EXPECT_EQ(accountNames(entry.path()), kOld) << name;
      kept.push_back(name);
    }
    EXPECT_EQ(kept.size(), 1u);
  }
}

// A restore waiting beside a ledger that is not there (a start of an earlier build stopped after
// moving the ledger away, or a ledger deleted after the restore was staged): the server makes no
// ledger in its place and says why, and the window's next start puts the restore in place.
TEST_F(RestoreProcess, TheServerMakesNoLedgerWhereARestoreWaits) {
  const std::string ledger = prepare(dir / "data");
  fs::rename(ledger, (dir / "data" / "ledger.before-restore-20260301-093005.sqlite"));
  for (const char* suffix : {"-wal", "-shm"}) {
    if (fs::exists(ledger + suffix))
      fs::rename(ledger + suffix, (dir / "data" / "ledger.before-restore-20260301-093005.sqlite").string() + suffix);
  }
  auto p = start({.ledger = ledger});
  p->initialize();
  for (const auto& [tool, args] : std::vector<std::pair<std::string, Json>>{
           {"list_accounts", Json::object()},
           {"query", {{"sql", "SELECT count(*) FROM accounts"}}},
           {"schema", Json::object()},
           {"create_account", {{"ledger_id", 1}, {"kind", "cash"}, {"name", kAgentsAccount}}}}) {
    const Json r = p->callTool(tool, args);
    EXPECT_TRUE(isError(r)) << tool;
    EXPECT_EQ(textOf(r), AppDatabase::unfinishedRestoreText(ledger)) << tool;
    EXPECT_FALSE(fs::exists(ledger)) << tool;
  }
  EXPECT_EQ(p->finish(), 0);

  ASSERT_TRUE(applyPendingRestore(ledger));
  EXPECT_EQ(accountNames(ledger), kRestored);
  EXPECT_EQ(accountNames(dir / "data" / "ledger.before-restore-20260301-093005.sqlite"), kOld);
}

// The newest backup an agent's write took, as list_backups names it.
std::string newestBackup(testing::McpProcess& p) {
  const Json listed = Json::parse(p.callTool("list_backups", Json::object()).at("content").at(0).at("text").get<std::string>());
  return listed.empty() ? std::string() : listed.at(0).at("file").get<std::string>();
}

Json rollbackOf(const std::string& file) { return {{"file", file}, {"confirm", true}}; }

// A data folder reached through a link (the folder itself, or a folder above it, as a home folder
// kept on another disk): an agent's rollback is staged, and the window's next start puts it in
// place instead of setting it aside as unreadable.
TEST_F(RestoreProcess, ARollbackInAFolderReachedThroughALinkIsPutInPlace) {
  fs::create_directories(dir / "disk" / "home" / "data");
  fs::create_directories(dir / "disk" / "elsewhere");
  fs::create_directory_symlink(dir / "disk" / "home", dir / "home");
  fs::create_directory_symlink(dir / "disk" / "elsewhere", dir / "linked");
  for (const fs::path& folder : {dir / "home" / "data", dir / "linked"}) {
    SCOPED_TRACE(folder.string());
    resetPendingRestoreNoticeForTesting();
    const std::string ledger = (folder / "ledger.sqlite").string();
    AppDatabase::open(ledger)->run(
        "INSERT INTO accounts(ledger_id, kind, name, balance_minor) VALUES (1, 'cash', '旧账户', 100)");
    auto p = start({.ledger = ledger});
    p->initialize();
    ASSERT_FALSE(isError(p->callTool("create_account", {{"ledger_id", 1}, {"kind", "cash"}, {"name", kAgentsAccount}})));
    const std::string backup = newestBackup(*p);
    const Json staged = p->callTool("rollback_backup", rollbackOf(backup));
    EXPECT_EQ(textOf(staged).rfind("已登记恢复", 0), 0u) << textOf(staged);
    EXPECT_EQ(p->finish(), 0);

    EXPECT_TRUE(applyPendingRestore(ledger));
    EXPECT_EQ(pendingRestoreNotice(), "");
    EXPECT_EQ(accountNames(ledger), (Names{"旧账户"}));
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().rfind("ledger.restore-invalid-", 0), std::string::npos)
          << entry.path();
  }
  resetPendingRestoreNoticeForTesting();
}

// A restore that waits already (the person's, chosen in the window, or another agent's) is never
// replaced by an agent's rollback: refused in words that name it, the waiting file kept as it was
// and the server still serving. Of two rollbacks sent at once by two servers, one is staged and
// the other refused.
TEST_F(RestoreProcess, ARollbackNeverReplacesARestoreThatWaits) {
  const std::string ledger = path();
  AppDatabase::open(ledger)->run(
      "INSERT INTO accounts(ledger_id, kind, name, balance_minor) VALUES (1, 'cash', '旧账户', 100)");
  auto p = start();
  p->initialize();
  ASSERT_FALSE(isError(p->callTool("create_account", {{"ledger_id", 1}, {"kind", "cash"}, {"name", kAgentsAccount}})));
  const std::string backup = newestBackup(*p);

  const std::string chosen = (dir / "chosen.sqlite").string();
  AppDatabase::open(chosen)->run(
      "INSERT INTO accounts(ledger_id, kind, name, balance_minor) VALUES (1, 'cash', '备份账户', 300)");
  stageRestore(chosen, ledger);
  const std::string waiting = readFile(pendingRestorePath(ledger));
  const Json refused = p->callTool("rollback_backup", rollbackOf(backup));
  EXPECT_TRUE(isError(refused));
  EXPECT_EQ(textOf(refused), waitingRestoreText(ledger));
  EXPECT_EQ(textOf(refused).rfind("已有一个待恢复的备份在等待：" + pendingRestorePath(ledger), 0), 0u) << textOf(refused);
  EXPECT_EQ(readFile(pendingRestorePath(ledger)), waiting);
  EXPECT_FALSE(isError(p->callTool("list_accounts", Json::object())));
  EXPECT_EQ(p->finish(), 0);

  fs::remove(pendingRestorePath(ledger));
  auto first = start();
  auto second = start();
  first->initialize();
  second->initialize();
  const std::string call =
      Json{{"jsonrpc", "2.0"}, {"id", "r"}, {"method", "tools/call"}, {"params", {{"name", "rollback_backup"}, {"arguments", rollbackOf(backup)}}}}
          .dump();
  first->sendLine(call);
  second->sendLine(call);
  std::vector<std::string> answers;
  for (auto* server : {first.get(), second.get()})
    answers.push_back(textOf(Json::parse(server->readLine().value_or("{}")).at("result")));
  std::sort(answers.begin(), answers.end());
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].rfind("已有一个待恢复的备份在等待：", 0), 0u) << answers[0];
  EXPECT_EQ(answers[1].rfind("已登记恢复", 0), 0u) << answers[1];
  EXPECT_EQ(first->finish(), 0);
  EXPECT_EQ(second->finish(), 0);
  ASSERT_TRUE(applyPendingRestore(ledger));
  EXPECT_EQ(accountNames(ledger), (Names{"旧账户"}));
}

// A write in flight when a restore is staged (rehearsed, its backup being taken, not committed
// yet) is refused, never committed into the ledger the restore replaces and answered as made. The
// writer is held (SIGSTOP) while its backup is being written, another agent's server stages a
// rollback, and the writer goes on.
TEST_F(RestoreProcess, AWriteInFlightWhenARestoreIsStagedIsRefused) {
  const std::string ledger = path();
  AppDatabase::open(ledger)->run(
      "INSERT INTO accounts(ledger_id, kind, name, balance_minor) VALUES (1, 'cash', '旧账户', 100)");
  // Enough pages that taking a backup lasts a while.
  testing::visitLedger(ledger, "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) "
                               "INSERT INTO app_settings(key, value) SELECT 'pad' || i, hex(randomblob(4000)) FROM c");
  ASSERT_GT(fs::file_size(ledger), 20u << 20);
  auto writer = start();
  writer->initialize();
  ASSERT_FALSE(isError(writer->callTool("set_account_balance", {{"account_id", 1}, {"value_minor", 150}})));
  auto stager = start();
  stager->initialize();
  const std::string backup = newestBackup(*stager);
  const fs::path backups = dir / "mcp_backups";
  const std::string tempMark = ".tmp-" + std::to_string(writer->pid()) + "-";

  bool held = false;
  std::string heldName;
  for (int attempt = 0; attempt < 10 && !held; ++attempt) {
    const std::size_t kept = std::distance(fs::directory_iterator(backups), fs::directory_iterator());
    heldName = kAgentsAccount + std::to_string(attempt);
    writer->sendLine(Json{{"jsonrpc", "2.0"},
                          {"id", "w"},
                          {"method", "tools/call"},
                          {"params", {{"name", "create_account"},
                                      {"arguments", {{"ledger_id", 1}, {"kind", "cash"}, {"name", heldName}}}}}}
                         .dump());
    // Held once its backup is being written: after its look for a waiting restore, before its commit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!held && std::chrono::steady_clock::now() < deadline) {
      std::size_t now = 0;
      for (const auto& entry : fs::directory_iterator(backups)) {
        ++now;
        if (entry.path().filename().string().find(tempMark) != std::string::npos) {
          held = ::kill(writer->pid(), SIGSTOP) == 0;
          break;
        }
      }
      if (!held && now > kept) break;  // the write got past its backup first: try again
    }
    if (!held) {
      ASSERT_FALSE(isError(Json::parse(writer->readLine().value_or("{}")).at("result")));
    }
  }
  ASSERT_TRUE(held) << "the writer was never caught taking its backup";
  const Json staged = stager->callTool("rollback_backup", rollbackOf(backup));
  ::kill(writer->pid(), SIGCONT);
  EXPECT_EQ(textOf(staged).rfind("已登记恢复", 0), 0u) << textOf(staged);
  const Json answer = Json::parse(writer->readLine().value_or("{}")).at("result");
  EXPECT_TRUE(isError(answer));
  EXPECT_EQ(textOf(answer), kRestorePendingText);
  EXPECT_EQ(writer->finish(), 0);
  EXPECT_EQ(stager->finish(), 0);

  // Neither the restored ledger nor the one the window's next start sets aside holds it.
  ASSERT_TRUE(applyPendingRestore(ledger));
  std::vector<fs::path> ledgers = {ledger};
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ledger.before-restore-", 0) == 0 && name.size() > 7 && name.compare(name.size() - 7, 7, ".sqlite") == 0)
      ledgers.push_back(entry.path());
  }
  EXPECT_EQ(ledgers.size(), 2u);
  for (const fs::path& file : ledgers) {
    const Names names = accountNames(file);
    EXPECT_EQ(std::count(names.begin(), names.end(), heldName), 0) << file;
  }
}

}  // namespace
}  // namespace vellumar::mcp
