/*
 * Shows a small frameless notice window while a pending restore is applied. The work runs on a
 * worker thread, and the GUI thread waits in a nested event loop so the notice keeps painting.
 * When nothing is pending, the work runs directly on the calling thread.
 */
#include "app/restore_notice.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>
#include <filesystem>
#include <thread>

#include "core/storage/backup_files.h"
#include "core/storage/db_location.h"

namespace vellumar {

bool restorePending() {
  try {
    std::error_code ec;
    // With the error_code overload, a missing file or folder yields false instead of throwing.
    // symlink_status means a link counts as pending even when its target is gone.
    return std::filesystem::exists(std::filesystem::symlink_status(pendingRestorePath(ledgerDbPath()), ec));
  } catch (const std::exception&) {
    return false;
  }
}

void runShowingRestoreNotice(const std::function<void()>& work) {
  if (restorePending()) runUnderRestoreNotice(work);
  else work();
}

void runUnderRestoreNotice(const std::function<void()>& work) {
  QWidget notice(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
  notice.setObjectName(QStringLiteral("restoreNotice"));
  notice.setWindowTitle(QStringLiteral("Vellumar"));
  auto* layout = new QVBoxLayout(&notice);
  layout->setContentsMargins(32, 24, 32, 24);
  auto* text = new QLabel(QString::fromUtf8(kRestoreNoticeText), &notice);
  text->setObjectName(QStringLiteral("restoreNoticeText"));
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  notice.adjustSize();
  if (const QScreen* screen = QApplication::primaryScreen())
    notice.move(screen->availableGeometry().center() - notice.rect().center());
  notice.show();
  // Painted before the check begins: the first thing the person sees of this start.
  QApplication::processEvents();

  QEventLoop loop;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued, so the quit waits in the loop's event queue: if `work` ends before exec() starts,
    // the loop still quits at once.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Input stays out: nothing of the program exists yet that it could reach.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // The worker captures locals by reference, so it must be joined before they go out of scope. The
  // exception is rethrown on the caller's thread only after the notice is hidden.
  worker.join();
  notice.hide();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vellumar
