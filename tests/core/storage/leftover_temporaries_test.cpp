// A writer killed (SIGKILL) while its copy exists only under a temporary name leaves that file
// behind; the next run of the same kind removes it once its process is gone, and leaves the
// temporary files of running processes alone. One case per writer: the agent's backup before a
// write, a backup to a chosen folder, the automatic backup, the CSV export and a staged restore.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/settings_repository.h"
#include "core/storage/atomic_file.h"
#include "core/storage/backup_files.h"
#include "core/storage/durable_file.h"
#include "core/utils/clock.h"
#include "features/settings/data/backup_repository.h"
#include "features/settings/data/csv_export.h"
#include "mcp/data/agent_write_files.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::TempDir;

bool isTemporary(const std::string& name) {
  return name.find(".tmp-") != std::string::npos || name.find(".partial-") != std::string::npos;
}

std::vector<std::string> temporariesIn(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (isTemporary(e.path().filename().string())) out.push_back(e.path().filename().string());
  return out;
}

struct Kind {
  const char* name;
  // Where the writer puts its file (and its temporary one).
  std::function<fs::path(const TempDir& dir)> folder;
  // The base name a temporary file of this kind is made for, as temporarySibling would use it.
  std::string base;
  std::function<void(const TempDir& dir, AppDatabase& db)> write;
};

std::vector<Kind> kinds() {
  const auto settingsBackups = [](const TempDir& dir, AppDatabase& db) {
    SettingsRepository settings(db);
    return BackupRepository(db, settings, [&dir] { return (dir / "auto").string(); });
  };
  return {
      {"the agent's backup before a write", [](const TempDir& dir) { return dir / "mcp_backups"; },
       "ledger-mcp-20260305-090000.sqlite",
       [](const TempDir& dir, AppDatabase& db) { mcp::backupBeforeWrite(db, dir.str()); }},
      {"a backup to a chosen folder", [](const TempDir& dir) { return dir / "chosen"; },
       "ledger-backup-20260305-090000.sqlite",
       [settingsBackups](const TempDir& dir, AppDatabase& db) {
         settingsBackups(dir, db).backupTo((dir / "chosen").string());
       }},
      {"the automatic backup", [](const TempDir& dir) { return dir / "auto"; }, "ledger-auto-20260305-090000.sqlite",
       [settingsBackups](const TempDir& dir, AppDatabase& db) { settingsBackups(dir, db).backupNow(); }},
      {"the CSV export", [](const TempDir& dir) { return dir / "exports"; }, "日常-流水-2026-03-01.csv",
       [](const TempDir& dir, AppDatabase& db) {
         fs::create_directories(dir / "exports");
         // Another day's name than the leftover's: the leftovers of every export go.
         exportLedgerCsv(db, testing::firstLedgerId(db), (dir / "exports" / "日常-流水-2026-03-05.csv").string());
       }},
  };
}

// Runs the writer in a child process that is killed the moment its temporary file is complete.
pid_t killMidCopy(const std::function<void()>& write) {
  const pid_t child = fork();
  if (child == 0) {
    durable::setStepHookForTesting([](const std::string& step) {
      if (isTemporary(step)) ::kill(::getpid(), SIGKILL);
    });
    write();
    ::_exit(0);  // never reached when the kill point was met
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not killed";
  return child;
}

TEST(LeftoverTemporaries, TheNextRunOfTheSameKindRemovesThoseOfEndedProcesses) {
  testing::ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock now(DateTime::local(2026, 3, 5, 9, 0, 0));
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const std::string ledger = (dir / "ledger.sqlite").string();
    AppDatabase::open(ledger).reset();
    const pid_t killed = killMidCopy([&] {
      auto db = AppDatabase::open(ledger);
      kind.write(dir, *db);
    });
    const fs::path folder = kind.folder(dir);
    const auto left = temporariesIn(folder);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find(".tmp-" + std::to_string(killed) + "-"), std::string::npos) << left[0];
    // A temporary file of a process that still runs (the one that started this test) stays.
    const std::string running = "." + kind.base + ".tmp-" + std::to_string(::getppid()) + "-0";
    std::ofstream(folder / running) << "being written";
    // And so does a file of the user that only looks alike.
    std::ofstream(folder / ("." + kind.base + ".tmp-notes")) << "mine";

    auto db = AppDatabase::open(ledger);
    kind.write(dir, *db);
    auto after = temporariesIn(folder);
    std::sort(after.begin(), after.end());
    std::vector<std::string> expected{running, "." + kind.base + ".tmp-notes"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
  }
}

TEST(LeftoverTemporaries, AStagingKilledHalfWayIsClearedByTheNextStaging) {
  TempDir dir;
  const std::string ledger = (dir / "ledger.sqlite").string();
  AppDatabase::open(ledger).reset();
  const std::string backup = (dir / "backup.sqlite").string();
  fs::copy_file(ledger, backup);
  const pid_t killed = killMidCopy([&] { stageRestore(backup, ledger); });
  ASSERT_EQ(temporariesIn(dir.path()), (std::vector<std::string>{"ledger.sqlite.restore.partial-" + std::to_string(killed)}));
  const std::string running = "ledger.sqlite.restore.partial-" + std::to_string(::getppid());
  std::ofstream(dir / running) << "being written";

  stageRestore(backup, ledger);
  EXPECT_EQ(temporariesIn(dir.path()), (std::vector<std::string>{running}));
  EXPECT_EQ(validateBackupFile(pendingRestorePath(ledger)), std::nullopt);
}

TEST(LeftoverTemporaries, OnlyNamesOfTemporaryFilesOfEndedProcessesAreTaken) {
  TempDir dir;
  const pid_t ended = fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string dead = std::to_string(ended);
  const std::vector<std::string> gone = {".a.csv.tmp-" + dead + "-0", ".b.csv.tmp-" + dead + "-17"};
  const std::vector<std::string> kept = {
      ".a.csv.tmp-" + std::to_string(::getpid()) + "-3",  // this process
      ".a.txt.tmp-" + dead + "-0",                        // another base
      ".a.csv.tmp-" + dead,                               // no counter
      ".a.csv.tmp-x" + dead + "-0",                       // not a number
      "a.csv.tmp-" + dead + "-0",                         // not hidden
  };
  for (const auto& name : gone) std::ofstream(dir / name) << "x";
  for (const auto& name : kept) std::ofstream(dir / name) << "x";
  fs::create_directories(dir / (".dir.csv.tmp-" + dead + "-0"));
  const int removed = removeDeadTemporaries(dir.path(), [](std::string_view base) {
    return base.size() > 4 && base.substr(base.size() - 4) == ".csv";
  });
  EXPECT_EQ(removed, 2);
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::exists(dir / (".dir.csv.tmp-" + dead + "-0")));
  EXPECT_FALSE(processRuns(ended));
  EXPECT_TRUE(processRuns(::getpid()));
}

}  // namespace
}  // namespace vellumar
