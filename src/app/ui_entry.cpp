// The windowed entry, exported from app_ui.so: the host's arguments arrive here through app.so's
// entry, which has already ruled out the server mode.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "shared/state/app_state.h"
#include "app/ledger_app.h"
#include "app/restore_notice.h"
#include "shared/widgets/first_frame.h"
#include "core/error_text.h"
#include "core/storage/backup_files.h"
#include "core/storage/db_location.h"

namespace {

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Without any display Qt would abort inside its platform plugin; say why and fail cleanly instead.
bool displayAvailable() {
  return envSet("QT_QPA_PLATFORM") || envSet("DISPLAY") || envSet("WAYLAND_DISPLAY");
}

// A start that cannot go on says why on standard error and, because a user who starts from a
// desktop launcher sees no terminal, in a dialog as well.
int failStart(const std::string& logLine, const std::string& message) {
  std::fprintf(stderr, "vellumar: %s\n", logLine.c_str());
  std::fflush(stderr);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Vellumar 无法启动"), QString::fromStdString(message),
                  QMessageBox::Ok);
  // Tests start the real program and need the dialog to report itself and close.
  if (envSet("VELLUMAR_TEST_EXIT_AFTER_SHOW")) {
    QTimer::singleShot(0, &box, [&box] {
      std::fprintf(stderr, "vellumar: dialog shown: %s | %s\n", box.windowTitle().toStdString().c_str(),
                   box.text().toStdString().c_str());
      std::fflush(stderr);
      box.accept();
    });
  }
  box.exec();
  return 1;
}

// Fontconfig reads its configuration (dozens of XML files) when a font is first asked for, which
// the first frame always does, and Qt asks only once its own start is done. Read on a thread of
// its own while Qt starts, it is ready by then: Qt's first call finds it loaded. The library is in
// the process already (Qt's GUI module uses it); where it is not, nothing is started.
class FontConfigWarmUp {
 public:
  FontConfigWarmUp() {
    using Init = int (*)();
    if (auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"))) thread_ = std::thread(init);
  }
  ~FontConfigWarmUp() { join(); }
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;
  // Before the first font is asked for: one reading, never two at once.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int vellumar_ui_entry(int argc, char** argv) {
  (void)argc;
  (void)argv;  // no other argument is read
  // The pending restore goes in place before any connection to the database exists. When that
  // fails the program stops with the reason instead of opening a new, empty ledger.
  bool restored = false;
  std::optional<std::string> restoreFailure;
  auto applyRestore = [&] {
    try {
      restored = vellumar::applyPendingRestore();
    } catch (const std::exception& e) {
      restoreFailure = e.what();
    }
  };
  if (!displayAvailable()) {
    applyRestore();
    if (restoreFailure) std::fprintf(stderr, "vellumar: %s\n", restoreFailure->c_str());
    std::fprintf(stderr, "vellumar: cannot create the window: no display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)\n");
    return 1;
  }
  FontConfigWarmUp fonts;
  // Qt sees only the program name: the command line belongs to the application.
  static int qtArgc = 1;
  static char programName[] = "vellumar";
  static char* qtArgv[] = {programName, nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("Vellumar"));
  QApplication::setOrganizationName(QStringLiteral("norrowen"));
  // Checking a large backup takes seconds: a pending one is applied under a window that says so,
  // in the program's fonts and theme. Without one, the ledger opens while fontconfig starts.
  const bool restoring = vellumar::restorePending();
  if (restoring) {
    fonts.join();
    vellumar::LedgerApp::configureApplication(app);
    vellumar::runShowingRestoreNotice(applyRestore);
  } else {
    applyRestore();
  }

  std::unique_ptr<vellumar::AppState> state;
  std::string path;
  std::optional<std::pair<std::string, std::string>> openFailure;
  if (!restoreFailure) {
    try {
      path = vellumar::ledgerDbPath();
      state = vellumar::AppState::open(path, restored);
    } catch (const std::exception& e) {
      // SQLite's own texts ("unable to open database file") do not say which file.
      const std::string where = path.empty() ? std::string() : "\n\n账本文件：" + path;
      openFailure.emplace(std::string("cannot open the ledger: ") + e.what(),
                          "无法打开账本：" + vellumar::errorText(e) + where);
    }
  }
  if (!restoring) {
    fonts.join();
    vellumar::LedgerApp::configureApplication(app);
  }
  if (restoreFailure) return failStart(*restoreFailure, *restoreFailure);
  if (openFailure) return failStart(openFailure->first, openFailure->second);
  int code = 0;
  {
    vellumar::LedgerApp ledger(*state);
    // Tests and benchmarks start the real program and need it to end by itself once its first
    // frame has really been painted (heard before the work queued behind that frame).
    if (envSet("VELLUMAR_TEST_EXIT_AFTER_SHOW")) {
      QWidget* w = ledger.window();
      QObject::connect(vellumar::FirstFrame::of(w), &vellumar::FirstFrame::painted, w, [w] {
        std::fprintf(stderr, "vellumar: window shown\n");
        std::fflush(stderr);
        w->close();
      });
    }
    ledger.show();
    code = app.exec();
  }
  state.reset();
  return code;
}
