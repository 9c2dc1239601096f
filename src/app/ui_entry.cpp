// The windowed entry, exported from app_ui.so: the host's arguments arrive here through app.so's
// entry, which has already ruled out the server mode.
#include <QApplication>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStringList>
#include <QTimer>

#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "shared/state/app_state.h"
#include "app/ledger_app.h"
#include "app/restore_notice.h"
#include "app/router.h"
#include "app/shell/nav_rail.h"
#include "features/settings/ui/privacy_toggle.h"
#include "platform/qt/font_hinting.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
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
// its own while Qt starts, it is ready by then: Qt's first call finds it loaded, and the same
// thread asks it how the text font is hinted. Once Qt has started, that thread reads the system's
// fonts into Qt's database and adds the icon font while the window's thread puts the theme on and
// opens the ledger, then works out the glyphs of the icons of the first frame (each a shaping of
// the icon's name) and draws their pictures in the theme's colours (each icon size a font of its
// own to make) while the window is built. The library is in the process already (Qt's GUI
// module uses it); where it is not, nothing is started and the window's thread does it all, as it
// would anyway.
class StartupFonts {
 public:
  explicit StartupFonts(QStringList iconNames) : iconNames_(std::move(iconNames)) {
    using Init = int (*)();
    auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!init) return;
    vellumar::reserveIconGlyphs(iconNames_);
    try {
      thread_ = std::thread([this, init] { run(init); });
    } catch (const std::system_error&) {
      vellumar::releaseIconGlyphs(iconNames_);  // no thread: the window works them out
    }
  }
  ~StartupFonts() { join(); }
  StartupFonts(const StartupFonts&) = delete;
  StartupFonts& operator=(const StartupFonts&) = delete;

  // The application object exists: Qt's font database may be read.
  void qtStarted() {
    {
      const std::lock_guard lock(mutex_);
      qtStarted_ = true;
    }
    changed_.notify_all();
  }
  // Before the first font is asked for: the database is read and the icon font added, once.
  void waitForIconFont() {
    if (!thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return iconFontLoaded_ || !qtStarted_; });
  }
  // The theme is on: the pictures of the first frame's icons, to be drawn on the font thread once
  // their glyphs are known (none when that thread has already ended).
  void drawAhead(QList<vellumar::IconPicture> pictures) {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      if (ended_) return;
      vellumar::reserveIconPictures(pictures);
      pictures_ = std::move(pictures);
      picturesGiven_ = true;
    }
    changed_.notify_all();
  }
  // Before the application object goes.
  void join() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(int (*init)()) {
    init();
    // Asked here, ready when the window sets its text font.
    (void)vellumar::platform::configuredHinting(vellumar::LedgerApp::kTextFamily, vellumar::LedgerApp::kTextPixelSize);
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return qtStarted_ || stopping_; });
      if (!qtStarted_) {
        ended_ = true;
        vellumar::releaseIconGlyphs(iconNames_);
        return;
      }
    }
    vellumar::loadIconFont();
    {
      const std::lock_guard lock(mutex_);
      iconFontLoaded_ = true;
    }
    changed_.notify_all();
    vellumar::workOutIconGlyphs(iconNames_);
    QList<vellumar::IconPicture> pictures;
    {
      // Once given, the pictures are drawn: the window's thread waits for each it asks for.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return picturesGiven_ || stopping_; });
      ended_ = true;
      pictures = pictures_;
    }
    vellumar::drawIconPictures(pictures);
  }

  const QStringList iconNames_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool qtStarted_ = false;
  bool iconFontLoaded_ = false;
  bool stopping_ = false;
  bool picturesGiven_ = false;
  bool ended_ = false;  // takes no more pictures
  QList<vellumar::IconPicture> pictures_;
};

// The icons of the first frame, in the order the window first asks for them: the privacy
// switch's (made with the window), the add button's most pages open with, then the rail's (drawn
// with the first frame, in any order).
QStringList firstFrameIconNames() {
  QStringList names{vellumar::PrivacyToggle::iconName(false), vellumar::PrivacyToggle::iconName(true),
                    QStringLiteral("add")};
  for (const vellumar::AppDestination& d : vellumar::defaultDestinations()) names << d.icon << d.selectedIcon;
  return names;
}

// The pictures of those icons as the window draws them in the theme now on: the privacy switch's
// in either state and the add button's, as icons (their 1x picture, and a 2x one on a sharper
// screen), and each rail entry's, chosen and not, at the screen's ratio.
QList<vellumar::IconPicture> firstFrameIconPictures() {
  const qreal dpr = qApp->devicePixelRatio();
  QList<vellumar::IconPicture> pictures;
  auto asIcon = [&](const vellumar::IconPicture& picture) {
    pictures << vellumar::materialIconPictures(picture.name, picture.color, picture.pixelSize);
  };
  asIcon(vellumar::PrivacyToggle::iconPicture(false));
  asIcon(vellumar::PrivacyToggle::iconPicture(true));
  asIcon({QStringLiteral("add"), vellumar::currentTheme().scheme.onPrimary, 18, 1.0});
  for (const vellumar::AppDestination& d : vellumar::defaultDestinations())
    pictures << vellumar::NavTile::iconPicture(d, false, dpr) << vellumar::NavTile::iconPicture(d, true, dpr);
  return pictures;
}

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
  StartupFonts fonts(firstFrameIconNames());
  // Qt sees only the program name: the command line belongs to the application.
  static int qtArgc = 1;
  static char programName[] = "vellumar";
  static char* qtArgv[] = {programName, nullptr};
  QApplication app(qtArgc, qtArgv);
  fonts.qtStarted();
  // The font thread uses Qt's fonts: it ends before the application object does.
  const auto endFontsFirst = qScopeGuard([&fonts] { fonts.join(); });
  QApplication::setApplicationName(QStringLiteral("Vellumar"));
  QApplication::setOrganizationName(QStringLiteral("norrowen"));
  // Checking a large backup takes seconds: a pending one is applied under a window that says so,
  // in the program's fonts and theme. Without one, the theme goes on and the ledger opens while
  // the fonts are read in.
  const bool restoring = vellumar::restorePending();
  if (restoring) {
    fonts.waitForIconFont();
    vellumar::LedgerApp::configureApplication(app);
    fonts.drawAhead(firstFrameIconPictures());
    vellumar::runShowingRestoreNotice(applyRestore);
  } else {
    vellumar::LedgerApp::configureApplicationButFonts(app);
    fonts.drawAhead(firstFrameIconPictures());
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
    fonts.waitForIconFont();
    vellumar::LedgerApp::configureFonts(app);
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
        std::fprintf(stderr, "vellumar: icon names shaped on the window's thread before its first frame: %d\n",
                     vellumar::iconLigatureChecksOnThisThread());
        std::fprintf(stderr, "vellumar: icons drawn on the window's thread before its first frame: %d\n",
                     vellumar::iconPicturesDrawnOnThisThread());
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
