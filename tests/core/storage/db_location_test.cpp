/*
 * Tests how ledgerDbPath picks the ledger file. A non-empty VELLUMAR_DATA_DIR names the folder
 * outright and must exist. Otherwise the path lies under XDG_DATA_HOME/norrowen/Vellumar, and the
 * first legacyDataDirs folder holding a ledger.sqlite is copied there, with legacyMigrationNotice
 * reporting the copy or its failure. The answer is memoized, so tests reset it before changing the
 * environment between calls.
 */
#include "core/storage/db_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/errors.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::ScopedEnv;
using testing::readFile;
using testing::TempDir;

// Parent folders are made first, so nested paths like backups/ need no setup, and binary mode
// keeps the bytes exactly as readFile will compare them.
void writeFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// A temporary home with APPDATA, XDG_DATA_HOME and no VELLUMAR_DATA_DIR; resets the memo around it.
class LocationTest : public ::testing::Test {
 protected:
  // These initializers can use tmp_.path() only because tmp_ is declared before the ScopedEnv
  // fields and so is built first; reordering the fields would read an unbuilt TempDir.
  LocationTest()
      : data_("VELLUMAR_DATA_DIR", nullptr),
        appdata_("APPDATA", (tmp_.path() / "roaming").c_str()),
        xdg_("XDG_DATA_HOME", (tmp_.path() / "share").c_str()) {
    // Resetting here and in the destructor keeps one test's memoized path or notice from leaking
    // into the next.
    resetLedgerDbPathForTesting();
  }
  ~LocationTest() override { resetLedgerDbPathForTesting(); }

  // Uses the same roaming folder the fixture sets as APPDATA. "Folio" picks the second candidate,
  // and any other name, such as "Ambrolo", picks the first.
  fs::path legacy(const char* which) { return fs::path(legacyDataDirs({{"APPDATA", (tmp_.path() / "roaming").string()}})[which == std::string("Folio") ? 1 : 0]); }
  fs::path newFolder() { return tmp_.path() / "share" / "norrowen" / "Vellumar"; }

  TempDir tmp_;
  ScopedEnv data_, appdata_, xdg_;
};

// tmp_ itself is the data folder here, so the ledger sits at its top, and the legacy ledger
// written first is neither copied nor announced.
TEST_F(LocationTest, DataDirVariableWinsAndEmptyMeansUnset) {
  writeFile(legacy("Ambrolo") / "ledger.sqlite", "old");
  {
    ScopedEnv dir("VELLUMAR_DATA_DIR", tmp_.str().c_str());
    EXPECT_EQ(ledgerDbPath(), (tmp_.path() / "ledger.sqlite").string());
    EXPECT_EQ(legacyMigrationNotice(), "");
    EXPECT_FALSE(fs::exists(newFolder() / "ledger.sqlite"));
  }
  resetLedgerDbPathForTesting();
  ScopedEnv empty("VELLUMAR_DATA_DIR", "");
  EXPECT_EQ(ledgerDbPath(), (newFolder() / "ledger.sqlite").string());
}

// "nope" is never created. Looping twice checks that the error is thrown on every call, not only
// the first, and that it names the missing path.
TEST_F(LocationTest, MissingDataDirGivesAClearMessageEveryTime) {
  ScopedEnv dir("VELLUMAR_DATA_DIR", (tmp_.path() / "nope").c_str());
  for (int i = 0; i < 2; ++i) {
    try {
      ledgerDbPath();
      FAIL() << "expected a StateError";
    } catch (const StateError& e) {
      EXPECT_NE(std::string(e.what()).find("数据目录不存在："), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("nope"), std::string::npos);
    }
  }
}

TEST_F(LocationTest, CopiesTheFirstLegacyFolderOnceWithoutOverwriting) {
  writeFile(legacy("Ambrolo") / "ledger.sqlite", "first-db");
  writeFile(legacy("Ambrolo") / "ledger.sqlite-wal", "wal");
  writeFile(legacy("Ambrolo") / "backups" / "ledger-auto-1.sqlite", "backup-from-old");
  writeFile(legacy("Ambrolo") / "nested" / "ledger.sqlite", "nested-db");
  writeFile(legacy("Folio") / "ledger.sqlite", "second-db");
  // A backup already in the new folder must survive the copy, so "already-here" is expected rather
  // than the legacy backup.
  writeFile(newFolder() / "backups" / "ledger-auto-1.sqlite", "already-here");

  const std::string path = ledgerDbPath();
  EXPECT_EQ(path, (newFolder() / "ledger.sqlite").string());
  EXPECT_EQ(readFile(newFolder() / "ledger.sqlite"), "first-db");
  EXPECT_EQ(readFile(newFolder() / "ledger.sqlite-wal"), "wal");
  EXPECT_EQ(readFile(newFolder() / "nested" / "ledger.sqlite"), "nested-db");
  EXPECT_EQ(readFile(newFolder() / "backups" / "ledger-auto-1.sqlite"), "already-here");
  EXPECT_FALSE(fs::exists(newFolder() / "ledger.sqlite.migrating"));
  EXPECT_EQ(legacyMigrationNotice(), "已把旧版「Ambrolo」的账本复制到新数据目录，旧数据原样保留在：" +
                                         legacy("Ambrolo").string() + "。AI 模型的 API Key 若显示缺失请重新填写。");
  // The old folder is only read.
  EXPECT_EQ(readFile(legacy("Ambrolo") / "ledger.sqlite"), "first-db");

  // Once a ledger exists in the new folder, nothing is copied again and no notice is set.
  resetLedgerDbPathForTesting();
  writeFile(legacy("Ambrolo") / "ledger.sqlite", "changed");
  ledgerDbPath();
  EXPECT_EQ(readFile(newFolder() / "ledger.sqlite"), "first-db");
  EXPECT_EQ(legacyMigrationNotice(), "");
}

// The first candidate has files but no ledger.sqlite, so it is skipped whole, notes.txt included,
// and the second candidate is copied.
TEST_F(LocationTest, SecondCandidateWhenTheFirstHasNoLedger) {
  writeFile(legacy("Ambrolo") / "notes.txt", "no db here");
  writeFile(legacy("Folio") / "ledger.sqlite", "folio-db");
  ledgerDbPath();
  EXPECT_EQ(readFile(newFolder() / "ledger.sqlite"), "folio-db");
  EXPECT_FALSE(fs::exists(newFolder() / "notes.txt"));
}

TEST_F(LocationTest, AFailedCopyIsReportedAndRetriedAtTheNextStart) {
  writeFile(legacy("Ambrolo") / "ledger.sqlite", "db");
  writeFile(legacy("Ambrolo") / "a.txt", "a");
  // A folder in the way of a file makes the copy fail half-way.
  fs::create_directories(newFolder() / "ledger.sqlite.migrating" / "blocker");
  ledgerDbPath();
  EXPECT_EQ(legacyMigrationNotice().rfind("旧版账本迁移失败（", 0), 0u) << legacyMigrationNotice();
  EXPECT_NE(legacyMigrationNotice().find("），旧数据仍在原处，可在「设置 → 数据 → 从备份恢复」选择旧目录里的 ledger.sqlite 恢复"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(newFolder() / "ledger.sqlite"));
  // Files copied before the failure stay in the new folder, but the ledger itself is not put in
  // place.
  EXPECT_EQ(readFile(newFolder() / "a.txt"), "a");

  // Clearing the blocker and resetting the memo stands for the next start; the retry copies the
  // ledger and sets the success notice.
  fs::remove_all(newFolder() / "ledger.sqlite.migrating");
  resetLedgerDbPathForTesting();
  ledgerDbPath();
  EXPECT_EQ(readFile(newFolder() / "ledger.sqlite"), "db");
  EXPECT_NE(legacyMigrationNotice().find("已把旧版"), std::string::npos);
}

TEST_F(LocationTest, NoAppDataMeansNoCandidatesAndConcurrentCallersShareOneResult) {
  // A missing or empty APPDATA yields no candidates, while any non-empty value, even "/r", yields
  // two.
  EXPECT_TRUE(legacyDataDirs({}).empty());
  EXPECT_TRUE(legacyDataDirs({{"APPDATA", ""}}).empty());
  ASSERT_EQ(legacyDataDirs({{"APPDATA", "/r"}}).size(), 2u);

  writeFile(legacy("Ambrolo") / "ledger.sqlite", "db");
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  // Eight threads call with a migration pending; each must get the same path, and the copied
  // ledger must be whole.
  for (auto& r : results) threads.emplace_back([&r] { r = ledgerDbPath(); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, results[0]);
  EXPECT_EQ(readFile(newFolder() / "ledger.sqlite"), "db");
}

}  // namespace
}  // namespace vellumar
