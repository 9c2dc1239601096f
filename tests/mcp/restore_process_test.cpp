// The real `vellumar --mcp` process beside a restore that the window puts in place at its start:
// a start killed at any step leaves a ledger the server answers from (the old one or the restored
// one, never a fresh empty one), the server makes no ledger where a restore waits, and nothing an
// agent writes ends up only in the copy the restore sets aside.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/storage/backup_files.h"
#include "mcp/data/write_guard.h"
#include "support/kill_points.h"
#include "support/mcp_process_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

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

}  // namespace
}  // namespace vellumar::mcp
