// A pending restore found at a windowed start is checked and put in place under a window that says
// so ("正在检查并恢复备份…"), shown before the check begins and gone when it ends; a start without
// one shows nothing of the kind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/restore_notice.h"
#include "core/db/app_database.h"
#include "core/storage/backup_files.h"
#include "core/storage/db_location.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The notice's text, when a window showing it is visible now.
QString visibleNotice() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    for (const QLabel* label : w->findChildren<QLabel*>())
      if (label->text() == QString::fromUtf8(kRestoreNoticeText)) return label->text();
  }
  return {};
}

class RestoreNoticeTest : public ::testing::Test {
 protected:
  // The ledger's place is read once per process: each case reads its own folder.
  RestoreNoticeTest() { resetLedgerDbPathForTesting(); }
  ~RestoreNoticeTest() override { resetLedgerDbPathForTesting(); }

  void stageBackup() {
    const std::string backup = (dir / "backup.sqlite").string();
    AppDatabase::open(backup).reset();
    AppDatabase::open(ledger).reset();
    stageRestore(backup, ledger);
  }

  TempDir dir;
  ScopedEnv data{"VELLUMAR_DATA_DIR", dir.str().c_str()};
  const std::string ledger = (dir / "ledger.sqlite").string();
};

TEST_F(RestoreNoticeTest, IsShownWhileAPendingRestoreIsCheckedAndPutInPlace) {
  stageBackup();
  ASSERT_TRUE(restorePending());
  std::atomic<bool> seen{false}, shownWhenWorkBegan{false};
  bool restored = false;
  runShowingRestoreNotice([&] {
    // Already on screen when the check begins (the work runs on a thread of its own: the
    // window's own thread answers, so ask it for what it shows).
    QMetaObject::invokeMethod(
        qApp, [&] { shownWhenWorkBegan = !visibleNotice().isEmpty(); }, Qt::BlockingQueuedConnection);
    restored = applyPendingRestore(ledger);
    QMetaObject::invokeMethod(qApp, [&] { seen = !visibleNotice().isEmpty(); }, Qt::BlockingQueuedConnection);
  });
  EXPECT_TRUE(shownWhenWorkBegan);
  EXPECT_TRUE(seen) << "shown until the restore is in place";
  EXPECT_TRUE(restored);
  EXPECT_FALSE(fs::exists(pendingRestorePath(ledger)));
  EXPECT_TRUE(visibleNotice().isEmpty()) << "gone once the work ended";
}

TEST_F(RestoreNoticeTest, KeepsTheWindowAnsweringWhileTheCheckTakesLong) {
  stageBackup();
  int turns = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
  tick.start(10);
  ASSERT_TRUE(restorePending());
  runShowingRestoreNotice([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  EXPECT_GE(turns, 5) << "the event loop ran while the work did";
}

TEST_F(RestoreNoticeTest, AStartWithoutAPendingRestoreShowsNothing) {
  AppDatabase::open(ledger).reset();
  EXPECT_FALSE(restorePending());
  bool ran = false, shown = true;
  runShowingRestoreNotice([&] {
    ran = true;
    shown = !visibleNotice().isEmpty();  // on the caller's own thread: no window was made
  });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(shown);
}

TEST_F(RestoreNoticeTest, AFailureOfTheWorkReachesTheCallerAndTheNoticeGoes) {
  stageBackup();
  EXPECT_THROW(runShowingRestoreNotice([] { throw std::runtime_error("恢复备份失败：磁盘已满"); }), std::runtime_error);
  EXPECT_TRUE(visibleNotice().isEmpty());
}

}  // namespace
}  // namespace vellumar
