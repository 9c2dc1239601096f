// A real full disk (a small tmpfs in a child's own mount namespace): nothing is lost, and the user
// reads "磁盘空间不足" and where, never "database or disk is full" or "No space left on device".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/db/app_database.h"
#include "core/db/settings_repository.h"
#include "core/error_text.h"
#include "features/settings/data/backup_repository.h"
#include "features/settings/data/csv_export.h"
#include "support/ledger_fixture.h"
#include "support/small_disk.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::TempDir;

// Reason printed when onSmallDisk cannot give the test a private tmpfs and the case is skipped.
constexpr const char* kNoDisk =
    "no small disk can be mounted here (needs root or unprivileged user namespaces for a private tmpfs)";

// "" when `call` fails with the words expected, else what happened instead.
std::string failsWith(const std::function<void()>& call, const std::string& expected) {
  // Ending each fault in "; " lets a test append several checks and report them all at once. The
  // words are judged by errorText; e.what() is printed only to show the raw cause.
  try {
    call();
    return "succeeded on a full disk; ";
  } catch (const std::exception& e) {
    if (errorText(e) != expected) return "read \"" + errorText(e) + "\" (" + e.what() + "); ";
    if (!isDiskFull(e)) return "not seen as a full disk; ";
  }
  return "";
}

// A name holding ".tmp-" is a copy left under its temporary name by the failed write, and each one
// is reported.
std::string temporariesIn(const fs::path& folder) {
  std::string out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) out += "left " + name + "; ";
  }
  return out;
}

TEST(FullDisk, AWriteToTheLedgerFailsInWordsAndLosesNothing) {
  TempDir dir;
  fs::create_directories(dir / "disk");
  const fs::path disk = dir / "disk";
  // The ledger lives on a 4 MiB tmpfs, and fillDisk then takes the remaining room, so the 2 MiB
  // value below cannot be stored.
  const auto answer = testing::onSmallDisk(disk, 4 * 1024 * 1024, [&] {
    std::string problems;
    const std::string path = (disk / "ledger.sqlite").string();
    auto db = AppDatabase::open(path);
    const int64_t ledger = testing::firstLedgerId(*db);
    const int64_t cash = testing::insertAccount(*db, ledger, {"现金", AccountKind::cash, 10000});
    const fs::path filler = testing::fillDisk(disk);
    // A write that needs room the disk no longer has.
    const std::string big(2 * 1024 * 1024, 'x');
    problems += failsWith([&] { SettingsRepository(*db).set("watchlist_last_export_error", big); }, "磁盘空间不足：" + disk.string());
    // The same failure, reached through an explicit transaction around a raw statement, so both
    // write paths must give the disk-full words.
    problems += failsWith([&] { db->transaction([&] { db->run("INSERT INTO app_settings VALUES ('b2', ?)", big); }); },
                          "磁盘空间不足：" + disk.string());
    // Freed again: what was there is there, and the next write goes through.
    fs::remove(filler);
    if (testing::accountBalance(*db, cash) != 10000) problems += "the balance changed; ";
    db->transaction([&] { db->setAccountBalance(cash, 12000); });
    // Closing the first connection before reopening makes the checks below read the file through a
    // new connection.
    db.reset();
    auto again = AppDatabase::open(path);
    if (testing::accountBalance(*again, cash) != 12000) problems += "the later write was lost; ";
    // The failed setting must be absent, not stored in part.
    if (SettingsRepository(*again).get("watchlist_last_export_error")) problems += "half a write stayed; ";
    return problems;
  });
  // An empty answer means the body never ran because no small disk could be mounted.
  if (!answer) GTEST_SKIP() << kNoDisk;
  EXPECT_EQ(*answer, "");
}

TEST(FullDisk, ABackupOrAnExportToAFullFolderFailsInWordsAndLeavesNothingHalf) {
  TempDir dir;
  const std::string ledgerPath = (dir / "ledger.sqlite").string();
  {
    // The ledger and its 50 accounts are built outside the small disk, so only the backup and the
    // export run out of room.
    auto db = AppDatabase::open(ledgerPath);
    const int64_t ledger = testing::firstLedgerId(*db);
    for (int i = 0; i < 50; ++i)
      testing::insertAccount(*db, ledger, {"账户" + std::to_string(i), AccountKind::cash, 100 * i});
  }
  fs::create_directories(dir / "disk");
  const fs::path disk = dir / "disk";
  const auto answer = testing::onSmallDisk(disk, 64 * 1024, [&] {
    std::string problems;
    auto db = AppDatabase::open(ledgerPath);
    SettingsRepository settings(*db);
    // Automatic backups are also pointed at the small disk.
    BackupRepository backups(*db, settings, [&] { return (disk / "auto").string(); });
    { std::ofstream(disk / "old.csv") << "the earlier export"; }
    testing::fillDisk(disk);
    problems += failsWith([&] { backups.backupTo(disk.string()); }, "磁盘空间不足：" + disk.string());
    problems += temporariesIn(disk);
    problems += failsWith([&] { exportLedgerCsv(*db, testing::firstLedgerId(*db), (disk / "old.csv").string()); },
                          "磁盘空间不足：" + disk.string());
    problems += temporariesIn(disk);
    if (testing::readFile(disk / "old.csv") != "the earlier export") problems += "the earlier export changed; ";
    return problems;
  });
  if (!answer) GTEST_SKIP() << kNoDisk;
  EXPECT_EQ(*answer, "");
}

}  // namespace
}  // namespace vellumar
