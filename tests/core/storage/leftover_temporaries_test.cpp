// A writer killed (SIGKILL) while its copy exists only under a temporary name leaves that file
// behind, and SQLite's -journal beside it when the kill comes while SQLite writes the copy; the
// next run of the same kind removes them once their process is gone, and leaves the temporary
// files of running processes alone. One case per writer: the agent's backup before a write, a
// backup to a chosen folder, the automatic backup, the CSV export and a staged restore; each is
// killed at every step it takes on its files, SQLite's own included.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// SQLite's own steps on the files of a copy: a VFS over the default one, made the default for as
// long as it lives, that calls the hook before every open, write, truncate, sync and delete of a
// file whose name marks it temporary (the copy itself and the -journal SQLite keeps beside it).
// Connections opened while it is installed must be closed before it goes.
class StepVfs {
 public:
  explicit StepVfs(std::function<void(const std::string&)> hook) {
    hook_() = std::move(hook);
    real_() = sqlite3_vfs_find(nullptr);
    io_() = sqlite3_io_methods{};
    io_().iVersion = 3;
    io_().xClose = [](sqlite3_file* f) {
      File* s = file(f);
      const int rc = s->real()->pMethods->xClose(s->real());
      delete s->name;
      s->name = nullptr;
      return rc;
    };
    io_().xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); };
    io_().xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      step("write", f);
      return real(f)->pMethods->xWrite(real(f), b, n, o);
    };
    io_().xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      step("truncate", f);
      return real(f)->pMethods->xTruncate(real(f), size);
    };
    io_().xSync = [](sqlite3_file* f, int flags) {
      step("sync", f);
      return real(f)->pMethods->xSync(real(f), flags);
    };
    io_().xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); };
    io_().xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
    io_().xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
    io_().xCheckReservedLock = [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); };
    io_().xFileControl = [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); };
    io_().xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    io_().xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
    io_().xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** p) {
      return real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
    };
    io_().xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    };
    io_().xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
    io_().xShmUnmap = [](sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); };
    io_().xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real(f)->pMethods->xFetch(real(f), o, n, p); };
    io_().xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); };

    sqlite3_vfs* r = real_();
    vfs_ = sqlite3_vfs{};
    vfs_.iVersion = 2;
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + r->szOsFile;
    vfs_.mxPathname = r->mxPathname;
    vfs_.zName = "step-vfs";
    vfs_.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
      File* s = reinterpret_cast<File*>(f);
      s->base.pMethods = nullptr;
      s->name = nullptr;
      const std::string path = name ? name : "";
      if (temporary(path)) hook_()("open " + fs::path(path).filename().string());
      const int rc = real_()->xOpen(real_(), name, s->real(), flags, outFlags);
      if (rc != SQLITE_OK) {
        if (s->real()->pMethods) s->real()->pMethods->xClose(s->real());
        return rc;
      }
      s->name = new std::string(path);
      s->base.pMethods = &io_();
      return rc;
    };
    vfs_.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
      if (name && temporary(name)) hook_()("delete " + fs::path(name).filename().string());
      return real_()->xDelete(real_(), name, syncDir);
    };
    vfs_.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) { return real_()->xAccess(real_(), name, flags, out); };
    vfs_.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
      return real_()->xFullPathname(real_(), name, n, out);
    };
    vfs_.xDlOpen = [](sqlite3_vfs*, const char* name) { return real_()->xDlOpen(real_(), name); };
    vfs_.xDlError = [](sqlite3_vfs*, int n, char* out) { real_()->xDlError(real_(), n, out); };
    vfs_.xDlSym = [](sqlite3_vfs*, void* h, const char* sym) { return real_()->xDlSym(real_(), h, sym); };
    vfs_.xDlClose = [](sqlite3_vfs*, void* h) { real_()->xDlClose(real_(), h); };
    vfs_.xRandomness = [](sqlite3_vfs*, int n, char* out) { return real_()->xRandomness(real_(), n, out); };
    vfs_.xSleep = [](sqlite3_vfs*, int us) { return real_()->xSleep(real_(), us); };
    vfs_.xCurrentTime = [](sqlite3_vfs*, double* out) { return real_()->xCurrentTime(real_(), out); };
    vfs_.xGetLastError = [](sqlite3_vfs*, int n, char* out) { return real_()->xGetLastError(real_(), n, out); };
    vfs_.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) { return real_()->xCurrentTimeInt64(real_(), out); };
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~StepVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_(), 1);
    hook_() = nullptr;
  }
  StepVfs(const StepVfs&) = delete;
  StepVfs& operator=(const StepVfs&) = delete;

 private:
  // The real file follows this header in the space SQLite gives (szOsFile).
  struct File {
    sqlite3_file base;
    std::string* name;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static_assert(sizeof(File) % 8 == 0, "the real file must stay aligned");

  static File* file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  static sqlite3_file* real(sqlite3_file* f) { return file(f)->real(); }
  static bool temporary(const std::string& path) { return isTemporary(fs::path(path).filename().string()); }
  static void step(const char* what, sqlite3_file* f) {
    const File* s = file(f);
    if (s->name && temporary(*s->name)) hook_()(std::string(what) + " " + fs::path(*s->name).filename().string());
  }
  static std::function<void(const std::string&)>& hook_() {
    static std::function<void(const std::string&)> h;
    return h;
  }
  static sqlite3_vfs*& real_() {
    static sqlite3_vfs* r = nullptr;
    return r;
  }
  static sqlite3_io_methods& io_() {
    static sqlite3_io_methods m{};
    return m;
  }
  sqlite3_vfs vfs_{};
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

// Every step a writer takes on its temporary files, in order: SQLite's (the copy's pages, its
// -journal) and the durable helpers' (core/storage/durable_file.h).
std::vector<std::string> stepsOf(const std::function<void()>& write) {
  std::vector<std::string> steps;
  const auto record = [&steps](const std::string& s) {
    if (isTemporary(s)) steps.push_back(s);
  };
  {
    StepVfs vfs(record);
    durable::setStepHookForTesting(record);
    write();
  }
  durable::setStepHookForTesting(nullptr);
  return steps;
}

// Runs the writer in a child process killed at its k-th step (counted as stepsOf counts them).
void killAtStep(std::size_t k, const std::function<void()>& write) {
  const pid_t child = fork();
  if (child == 0) {
    std::size_t at = 0;
    const auto kill = [&at, k](const std::string& s) {
      if (isTemporary(s) && at++ == k) ::kill(::getpid(), SIGKILL);
    };
    StepVfs vfs(kill);
    durable::setStepHookForTesting(kill);
    try {
      write();
    } catch (...) {
    }
    ::_exit(0);  // never reached when the kill point was met
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not killed";
}

// Whatever step the kill meets, the copy's -journal included, the next run of the same kind leaves
// no temporary file of either run, and every file under a final name is a whole ledger.
class KilledAtEveryStep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KilledAtEveryStep, TheNextRunOfTheSameKindLeavesNothingBehind) {
  testing::ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock now(DateTime::local(2026, 3, 5, 9, 0, 0));
  const Kind kind = kinds()[GetParam()];
  SCOPED_TRACE(kind.name);
  TempDir model;
  const fs::path ledgerModel = model / "ledger.sqlite";
  AppDatabase::open(ledgerModel.string()).reset();
  const auto run = [&kind](const TempDir& dir) {
    auto db = AppDatabase::open((dir / "ledger.sqlite").string());
    kind.write(dir, *db);
  };
  std::vector<std::string> steps;
  {
    TempDir dir;
    fs::copy_file(ledgerModel, dir / "ledger.sqlite");
    steps = stepsOf([&] { run(dir); });
  }
  ASSERT_FALSE(steps.empty());
  const bool copiesADatabase = kind.base.size() > 7 && kind.base.substr(kind.base.size() - 7) == ".sqlite";
  if (copiesADatabase) {
    // SQLite keeps a -journal beside the copy while it writes it.
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const std::string& s) {
      return s.size() > 8 && s.substr(s.size() - 8) == "-journal";
    }));
  }
  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k) + ": " + steps[k]);
    TempDir dir;
    fs::copy_file(ledgerModel, dir / "ledger.sqlite");
    killAtStep(k, [&] { run(dir); });
    now.advance(1000);
    run(dir);
    const fs::path folder = kind.folder(dir);
    EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
    if (!copiesADatabase) continue;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.substr(name.size() - 7), ".sqlite") << name;
      EXPECT_EQ(validateBackupFile(e.path().string()), std::nullopt) << name;
    }
  }
}

std::string kindName(const ::testing::TestParamInfo<std::size_t>& info) {
  static const char* const names[] = {"AgentBackup", "BackupToAFolder", "AutomaticBackup", "CsvExport"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(LeftoverTemporaries, KilledAtEveryStep, ::testing::Range<std::size_t>(0, 4), kindName);

// What each copy syncs, and when: SQLite writes the copy and its -journal without a sync of its
// own (four waits for the disk over a file that is nothing yet), the finished copy is synced once
// before it takes its name and the folder once after, and the connection the copy was read from
// keeps its sync level.
TEST(LeftoverTemporaries, ACopyIsSyncedOnceWholeBeforeItTakesItsNameAndTheFolderAfter) {
  testing::ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock now(DateTime::local(2026, 3, 5, 9, 0, 0));
  for (std::size_t k = 0; k < 3; ++k) {
    const Kind kind = kinds()[k];
    SCOPED_TRACE(kind.name);
    TempDir dir;
    std::vector<std::string> steps;
    int levelBefore = -1, levelAfter = -1;
    {
      const auto record = [&steps](const std::string& s) { steps.push_back(s); };
      StepVfs vfs(record);
      durable::setStepHookForTesting(record);
      auto db = AppDatabase::open((dir / "ledger.sqlite").string());
      levelBefore = static_cast<int>(db->queryInt("PRAGMA synchronous").value_or(-1));
      kind.write(dir, *db);
      levelAfter = static_cast<int>(db->queryInt("PRAGMA synchronous").value_or(-1));
    }
    durable::setStepHookForTesting(nullptr);
    EXPECT_GT(levelBefore, 0);
    EXPECT_EQ(levelAfter, levelBefore);
    std::size_t lastWrite = 0, synced = 0, syncedCount = 0, folderSynced = 0;
    const std::string folder = "synced " + kind.folder(dir).filename().string();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::string& s = steps[i];
      EXPECT_NE(s.rfind("sync ", 0), 0u) << "SQLite synced " << s;
      if (s.rfind("write ", 0) == 0 && isTemporary(s)) lastWrite = i;
      if (s.rfind("synced ", 0) == 0 && isTemporary(s)) {
        synced = i;
        ++syncedCount;
      }
      if (s == folder) folderSynced = i;
    }
    EXPECT_EQ(syncedCount, 1u);
    EXPECT_LT(lastWrite, synced);
    EXPECT_LT(synced, folderSynced);
  }
}

// The same for the staging of a restore: whatever step the kill meets, the next staging leaves no
// partial file or journal of either run, and the staged file is a whole ledger.
TEST(LeftoverTemporaries, AStagingKilledAtEveryStepLeavesNothingAfterTheNextStaging) {
  TempDir model;
  const fs::path ledgerModel = model / "ledger.sqlite";
  AppDatabase::open(ledgerModel.string()).reset();
  const auto prepare = [&](const TempDir& dir) {
    fs::copy_file(ledgerModel, dir / "ledger.sqlite");
    fs::copy_file(ledgerModel, dir / "backup.sqlite");
  };
  const auto stage = [](const TempDir& dir) {
    stageRestore((dir / "backup.sqlite").string(), (dir / "ledger.sqlite").string());
  };
  std::vector<std::string> steps;
  {
    TempDir dir;
    prepare(dir);
    steps = stepsOf([&] { stage(dir); });
  }
  ASSERT_FALSE(steps.empty());
  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k) + ": " + steps[k]);
    TempDir dir;
    prepare(dir);
    killAtStep(k, [&] { stage(dir); });
    stage(dir);
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(validateBackupFile((dir / "ledger.sqlite.restore").string()), std::nullopt);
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
