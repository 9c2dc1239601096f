// Writes a PNG of every page, dialog, open menu and picker of the window into the folder given as
// argument; exits 1 when any picture could not be taken (a widget a shot needs is missing, a
// picture came out blank or tiny): each such picture is one FAILED line, and the tool goes on.
// With --walk it takes no picture: it walks every window it would have taken (each tab of a page
// too) as a screen reader does, one FAULT line for each control without a name or a Tab stop, and
// exits 1 when there is any; --walk=pages or --walk=dialogs walks only that half.
// The ledger is the one of $VELLUMAR_DATA_DIR, or a temporary one. A ledger without accounts (a
// fresh folder) is filled with a little sample data first; a ledger of the user's own is never
// changed: the shots that need the sample data are skipped there, each with a line saying so.
//
// With --switched every window is built in the other theme and switched to the picture's own live
// just before the picture is taken (and back after it): a switch restyles the window in place, so
// those pictures are the ones of a run without it, pixel for pixel but for what moves with time (a
// clock's minute, a spinner).
//
// Offscreen (make screenshots) each window is grabbed and open menus are drawn where they stand.
// On a real X server (QT_QPA_PLATFORM=xcb, under a window manager) the screen itself is captured
// over the window, open menus as a person sees them. Every picture is taken the same way on every
// run: once the window is shown, painted and placed by the window manager, without its frame.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/ledger_app.h"
#include "app/restore_notice.h"
#include "app/router.h"
#include "app/shell/app_shell.h"
#include "core/storage/db_location.h"
#include "features/account/ui/account_list.h"
#include "features/account/ui/accounts_page.h"
#include "features/settings/ui/settings_page.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/server/mcp_context.h"
#include "mcp/ui/ai_last_write_provider.h"
#include "mcp/ui/ai_write_badge.h"
#include "platform/paths.h"
#include "shared/widgets/feedback.h"
#include <QPushButton>

#include "features/snapshot/ui/snapshot_tab.h"
#include "shots.h"
#include "window_state.h"
#include "support/accessible_walk.h"
#include "support/state_database.h"

namespace {

void settle(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) {
    QApplication::processEvents();
    QTest::qWait(20);
  }
}

// The theme of the pictures now, and whether the windows are built in the other one (--switched).
bool shotsDark = false;
bool switchedShots = false;

// The theme windows are built in from here on, for pictures in `dark`.
void buildFor(QApplication& app, bool dark) {
  shotsDark = dark;
  vellumar::LedgerApp::applyTheme(app, switchedShots ? !dark : dark);
}

bool onRealScreen() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The open menus and drop-down lists: top-level popups other than the window itself.
std::vector<QWidget*> openPopups(QWidget* top) {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != top && w->isVisible() && (w->windowFlags() & Qt::Popup) == Qt::Popup) out.push_back(w);
  return out;
}

// Waits until a window is on the screen, painted and (on X, under a window manager) framed, so
// the picture of it comes out the same on every run.
void waitUntilShown(QWidget* top) {
  if (!top->isVisible()) return;
  (void)QTest::qWaitForWindowExposed(top, 3000);
  if (onRealScreen() && !(top->windowFlags() & Qt::Popup)) {
    for (int i = 0; i < 150 && top->frameGeometry() == top->geometry(); ++i) QTest::qWait(20);
  }
  settle(3);
}

QPixmap grabShown(QWidget* top) {
  const auto popups = openPopups(top);
  if (onRealScreen()) {
    // The window without the frame the window manager draws around it: a frame is there on one
    // run and not yet on the next, and every picture must come out the same way each time.
    QRect area = top->geometry();
    for (QWidget* p : popups) area |= p->geometry();
    QScreen* screen = top->screen();
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  }
  if (popups.empty()) return top->grab();
  QRect area = top->geometry();
  for (QWidget* p : popups) area |= p->geometry();
  QPixmap canvas(area.size());
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.drawPixmap(top->geometry().topLeft() - area.topLeft(), top->grab());
  for (QWidget* p : popups) painter.drawPixmap(p->geometry().topLeft() - area.topLeft(), p->grab());
  return canvas;
}

// Why a picture cannot be right: too small to show a window, or one colour all over its window
// (painted before its content, or not at all). Empty when it looks like a picture.
QString defectOf(const QPixmap& pm, QWidget* top) {
  if (pm.isNull()) return QStringLiteral("no picture");
  if (pm.width() < 32 || pm.height() < 32)
    return QStringLiteral("tiny picture (%1x%2)").arg(pm.width()).arg(pm.height());
  // The window's own area (a picture holds no frame).
  QImage image = pm.toImage();
  const QRect inner =
      top ? QRect(QPoint(0, 0), (QSizeF(top->size()) * pm.devicePixelRatio()).toSize()) & image.rect() : image.rect();
  const QRgb first = image.pixel(inner.topLeft());
  for (int y = inner.top(); y <= inner.bottom(); y += 3)
    for (int x = inner.left(); x <= inner.right(); x += 3)
      if (image.pixel(x, y) != first) return {};
  return QStringLiteral("blank picture");
}

bool save(const QPixmap& pm, const QDir& dir, const QString& name, QWidget* top = nullptr) {
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  const QString defect = defectOf(pm, top);
  if (!defect.isEmpty()) {
    std::fprintf(stderr, "FAILED %s: %s\n", qPrintable(path), qPrintable(defect));
    return false;
  }
  const bool ok = pm.save(path);
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

void leaveKeyboardMode();

// With --walk the tool takes no picture: it walks each window it would have taken, as a screen
// reader does (support/accessible_walk.h), and says what a screen reader's user would miss there.
bool walking = false;
enum class WalkPart { all, pages, dialogs };
WalkPart walkPart = WalkPart::all;

bool walkShown(QWidget* top, const QString& name) {
  waitUntilShown(top);
  const auto popups = openPopups(top);
  // An open menu holds the keys: Tab is pressed only in a window without one.
  QStringList faults = vellumar::testing::accessibleFaults(top, popups.empty());
  for (QWidget* p : popups) faults << vellumar::testing::accessibleFaults(p, false);
  faults.removeDuplicates();
  for (const QString& fault : faults) std::fprintf(stderr, "FAULT %s: %s\n", qPrintable(name), qPrintable(fault));
  std::fprintf(stderr, "walked %s: %lld fault(s)\n", qPrintable(name), static_cast<long long>(faults.size()));
  return faults.empty();
}

// The picture of a shown window, taken once it is shown, painted and framed; taken again while it
// still comes out blank (a window manager slow to map it), and saved or reported.
bool saveShown(QWidget* top, const QDir& dir, const QString& name) {
  if (walking) return walkShown(top, name);
  if (!name.contains(QLatin1String("focus"))) leaveKeyboardMode();
  waitUntilShown(top);
  if (switchedShots) {
    vellumar::LedgerApp::applyTheme(*qApp, shotsDark);
    settle(3);
  }
  QPixmap pm = grabShown(top);
  for (int i = 0; i < 10 && !defectOf(pm, top).isEmpty(); ++i) {
    QTest::qWait(100);
    pm = grabShown(top);
  }
  if (switchedShots) {
    vellumar::LedgerApp::applyTheme(*qApp, !shotsDark);
    settle(3);
  }
  return save(pm, dir, name, top);
}

// Ends the keyboard's turn, as a mouse press does: a picture that is not about the focus shows no
// focus ring left over from the keys an earlier shot pressed.
void leaveKeyboardMode() {
  static QWidget* idle = new QWidget;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), QPointF(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(idle, &press);
}

// A shot's own window no larger than the screen's free area (what lies beyond it is black).
QSize onScreen(QSize wanted) {
  if (const QScreen* s = QGuiApplication::primaryScreen())
    return wanted.boundedTo(s->availableGeometry().size() - QSize(8, 40));
  return wanted;
}

void skipped(const QString& name, const char* why) {
  std::fprintf(stderr, "skipped %s: %s\n", qPrintable(name), why);
}

const char* const kNeedsSample =
    "needs the tool's sample data, and $VELLUMAR_DATA_DIR holds a ledger of your own, which the tool never changes";

// The offscreen platform reports every window it cannot size by hints; nothing to act on here.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("does not support")))
    return;
  std::fprintf(stderr, "%s\n", qPrintable(message));
  if (type == QtFatalMsg) std::abort();
}

QString fileNameOf(const QString& path) { return QStringLiteral("page") + QString(path).replace('/', '-'); }

// Opens a dialog shot, waits for its dialog (and for `arrange`), saves the picture, closes the
// menus and the dialog. A shot whose dialog never opens fails by itself, and never takes the next
// shot's dialog.
bool runDialogShot(const shots::DialogShot& shot, QWidget* window, vellumar::AppState& state, const QDir& dir) {
  bool taken = false, ok = false;
  QWidget* before = QApplication::activeModalWidget();
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [&, before, attempt](int left) {
    QWidget* dlg = QApplication::activeModalWidget();
    const bool open = dlg && dlg != before;
    bool ready = false;
    if (open) {
      try {
        // The dialog first stands on the screen as a person sees it, then the shot arranges it.
        waitUntilShown(dlg);
        if (!shot.name.contains(QLatin1String("focus"))) leaveKeyboardMode();
        ready = !shot.arrange || shot.arrange(dlg);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "FAILED %s: %s\n", qPrintable(shot.name), e.what());
        for (QWidget* p : openPopups(dlg)) p->close();
        dlg->close();
        taken = true;
        *attempt = nullptr;
        return;
      }
    }
    if (ready) {
      settle(3);
      ok = saveShown(dlg, dir, shot.name);
      taken = true;
      for (QWidget* p : openPopups(dlg)) p->close();
      // A dialog may ask before it closes (entries not saved would go with it): the tool lets
      // them go, answering only a question the dialog itself asks.
      QTimer::singleShot(100, dlg, [dlg] {
        QWidget* asked = QApplication::activeModalWidget();
        if (asked && asked != dlg && asked->parentWidget() == dlg)
          if (auto* yes = asked->findChild<QPushButton*>(QStringLiteral("confirmButton"))) yes->click();
      });
      dlg->close();
      *attempt = nullptr;
      return;
    }
    if (left == 0) {
      taken = true;  // reported here, not again below
      std::fprintf(stderr, "FAILED %s: %s\n", qPrintable(shot.name), open ? "not ready in time" : "no dialog opened");
      if (open) dlg->close();
      *attempt = nullptr;
      return;
    }
    QTimer::singleShot(20, [attempt, left] {
      if (*attempt) (*attempt)(left - 1);
    });
  };
  QTimer::singleShot(50, [attempt, tries = shot.patienceMs / 20] {
    if (*attempt) (*attempt)(tries);
  });
  try {
    shot.open(window, state);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FAILED %s: %s\n", qPrintable(shot.name), e.what());
    *attempt = nullptr;
    return false;
  }
  state.flushChanges();
  if (!taken) {
    *attempt = nullptr;
    std::fprintf(stderr, "FAILED %s: no dialog opened, or it closed before its picture\n", qPrintable(shot.name));
  }
  return taken && ok;
}

// Each tab of every tab bar shown in the window, walked in turn (a bar within a tab too, once);
// each bar shows its first tab again after.
bool walkTabs(QWidget* window, const QString& name, std::set<QTabBar*>& done) {
  bool ok = true;
  std::vector<QPointer<QTabBar>> bars;
  for (QTabBar* bar : window->findChildren<QTabBar*>())
    if (bar->isVisible() && bar->count() > 1 && done.insert(bar).second) bars.emplace_back(bar);
  for (const auto& bar : bars) {
    for (int i = 1; bar && i < bar->count(); ++i) {
      bar->setCurrentIndex(i);
      settle();
      const QString tab = name + QStringLiteral("-tab%1").arg(i);
      ok = walkShown(window, tab) && ok;
      ok = walkTabs(window, tab, done) && ok;
    }
    if (bar) bar->setCurrentIndex(0);
    settle();
  }
  return ok;
}

// Whether the ledger has anything of its own yet (a fresh folder has none).
bool ledgerHasAccounts(vellumar::AppState& state) {
  return vellumar::testing::stateDb(state).queryInt("SELECT COUNT(*) FROM \"accounts\"").value_or(0) > 0;
}

}  // namespace

namespace shots {
void openMenuOf(QComboBox* box) {
  need(box, "drop-down");
  for (QWidget* w = box->parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      area->ensureWidgetVisible(box);
      break;
    }
  settle(2);
  box->showPopup();
}
// The agent tab shows the program a person would configure: the `vellumar` built beside the
// window's libraries (this tool lives in <build>/tools/screenshots), never this tool itself.
void standInForTheBuiltProgram() {
  try {
    const std::filesystem::path build =
        std::filesystem::path(vellumar::platform::executablePath()).parent_path().parent_path().parent_path();
    if (auto program = vellumar::platform::programBeside((build / "data" / "app.so").string()))
      vellumar::platform::setStandInProgram(*program);
    else
      std::fprintf(stderr, "no vellumar beside %s: the agent tab shows this tool's path\n", build.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: the agent tab shows this tool's path\n", e.what());
  }
}
}  // namespace shots

namespace {

// The window's pages, their tabs and states, the toasts, the widgets shown on their own and the dark
// theme's pictures: everything but the dialogs. Returns how many pictures failed.
int shootPages(vellumar::LedgerApp& ledger, vellumar::AppState& state, QApplication& app, const QDir& dir, bool sample,
               bool allDark) {
  int failed = 0;
  auto count = [&](bool ok) { failed += ok ? 0 : 1; };
  for (const auto& d : vellumar::defaultDestinations()) {
    ledger.router().go(d.path);
    settle();
    count(saveShown(ledger.window(), dir, fileNameOf(d.path)));
    // The walk goes through every tab of the page too (and the tabs within a tab).
    if (walking) {
      std::set<QTabBar*> done;
      count(walkTabs(ledger.window(), fileNameOf(d.path), done));
    }
  }
  // Every tab of the settings page.
  ledger.router().go(QStringLiteral("/settings"));
  settle();
  if (auto* page = qobject_cast<vellumar::SettingsPage*>(ledger.window()->shell()->currentPage())) {
    for (const auto& shot : shots::settingsTabShots()) {
      int index = -1;
      for (int i = 0; i < page->tabBar()->count(); ++i)
        if (page->tabBar()->tabText(i) == shot.label) index = i;
      if (index < 0) continue;
      page->tabBar()->setCurrentIndex(index);
      settle();
      count(saveShown(ledger.window(), dir, shot.name));
    }
    page->tabBar()->setCurrentIndex(0);
  }
  // The accounts page in privacy mode, and a toast over it.
  ledger.router().go(QStringLiteral("/accounts"));
  vellumar::setPrivacyMode(state, true);
  state.flushChanges();
  settle();
  count(saveShown(ledger.window(), dir, QStringLiteral("page-accounts-privacy")));
  vellumar::setPrivacyMode(state, false);
  state.flushChanges();
  settle();
  // The accounts list as a person uses it: one tile chosen, the mouse over the next; then the
  // menu of a tile open.
  if (auto* page = qobject_cast<vellumar::AccountsPage*>(ledger.window()->shell()->currentPage());
      page && page->accountList() && !page->sections().empty()) {
    QListView* list = page->accountList();
    const auto tiles = page->tilesOf(page->sections().front());
    if (tiles.size() >= 2) {
      list->setCurrentIndex(tiles[0]);
      QTest::mouseMove(list->viewport(), list->visualRect(tiles[1]).center());
      settle();
      count(saveShown(ledger.window(), dir, QStringLiteral("page-accounts-hover-selected")));
      auto* delegate = qobject_cast<vellumar::AccountListDelegate*>(list->itemDelegate());
      const QRect button = delegate->menuButtonOf(list->visualRect(tiles[1]), tiles[1]);
      QTest::mouseMove(list->viewport(), button.center());
      page->openMenu(tiles[1], list->viewport()->mapToGlobal(button.bottomLeft()));
      settle();
      count(saveShown(ledger.window(), dir, QStringLiteral("menu-account-tile")));
      for (QWidget* p : openPopups(ledger.window())) p->close();
      list->clearSelection();
      list->setCurrentIndex(QModelIndex());
      QTest::mouseMove(ledger.window(), QPoint(2, 2));
      settle();
    }
  }
  auto pageShots = shots::accountPageShots();
  for (auto& shot : shots::investPageShots()) pageShots.push_back(std::move(shot));
  for (auto& shot : shots::overviewPageShots()) pageShots.push_back(std::move(shot));
  for (auto& shot : shots::advisorPageShots()) pageShots.push_back(std::move(shot));
  for (auto& shot : shots::reportPageShots()) pageShots.push_back(std::move(shot));
  for (const auto& shot : pageShots) {
    if (!sample) {
      skipped(shot.name, kNeedsSample);
      continue;
    }
    ledger.router().go(shot.path);
    try {
      shot.prepare(state);
      state.flushChanges();
      settle();
      count(saveShown(ledger.window(), dir, shot.name));
      shot.restore(state);
      state.flushChanges();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "FAILED %s: %s\n", qPrintable(shot.name), e.what());
      count(false);
    }
  }
  vellumar::showToast(ledger.window(), QStringLiteral("已从备份恢复数据，原数据库已改名保留在数据目录；自动备份失败：磁盘已满"));
  settle();
  count(saveShown(ledger.window(), dir, QStringLiteral("toast")));
  // What a start did and could not do, one message a line, staying until its "×" is pressed; a
  // toast shown meanwhile stands above it.
  vellumar::showLastingToast(ledger.window(),
                             QStringLiteral("已自动补记 3 笔周期流水\n"
                                            "周期规则「月底房租」未能补记：每月执行日须在 1 到 28 日之间\n"
                                            "周期规则「换美元」缺少 USD 的汇率，到期的月份暂未补记；补上汇率后会补记\n"
                                            "自动备份失败：磁盘空间不足：/home/user/.local/share/norrowen/Vellumar/backups"));
  settle();
  count(saveShown(ledger.window(), dir, QStringLiteral("toast-lasting")));
  // What a start shows while it checks and puts in place a restore staged before.
  vellumar::runUnderRestoreNotice([&] {
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("restoreNotice") && w->isVisible())
              count(saveShown(w, dir, QStringLiteral("restore-notice")));
        },
        Qt::BlockingQueuedConnection);
  });
  vellumar::closeLastingToast(ledger.window());
  settle();

  for (const auto& shot : shots::overviewWidgetShots()) {
    std::unique_ptr<QWidget> host(shot.make(state));
    host->resize(onScreen(ledger.window()->size()));
    host->show();
    settle();
    if (shot.arrange) {
      shot.arrange(host.get());
      settle();
    }
    count(saveShown(host.get(), dir, shot.name));
  }
  {
    std::unique_ptr<QWidget> gallery(shots::widgetGallery());
    gallery->show();
    settle();
    count(saveShown(gallery.get(), dir, QStringLiteral("widgets")));
  }
  // The snapshot tab before and after generating.
  {
    vellumar::SnapshotTab tab(state);
    tab.resize(onScreen(QSize(1280, 720)));
    tab.show();
    settle();
    count(saveShown(&tab, dir, QStringLiteral("tab-snapshot-empty")));
    tab.generateButton()->click();
    if (!QTest::qWaitFor([&] { return tab.showsPreview() && tab.generateButton()->isEnabled(); }, 10000))
      std::fprintf(stderr, "the snapshot preview did not come within 10 s\n");
    settle();
    count(saveShown(&tab, dir, QStringLiteral("tab-snapshot-preview")));
  }
  for (const auto& shot : shots::recordWidgetShots()) {
    if (!sample) {
      skipped(shot.name, kNeedsSample);
      continue;
    }
    std::unique_ptr<QWidget> w(shot.make(state));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setAutoFillBackground(true);
    w->resize(onScreen(QSize(1100, 860)));
    w->show();
    settle();
    count(saveShown(w.get(), dir, shot.name));
    w.reset();
    if (shot.restore) shot.restore(state);
    state.flushChanges();
  }
  // The dark theme, as a desktop that prefers dark colours gets it.
  buildFor(app, true);
  {
    vellumar::LedgerApp dark(state);
    dark.window()->shell()->setRunStartupTasks(false);
    dark.show();
    dark.router().go(QStringLiteral("/settings"));
    settle();
    count(saveShown(dark.window(), dir, QStringLiteral("page-settings-dark")));
    dark.router().go(QStringLiteral("/reports"));
    settle();
    shots::prepareDarkReports();
    settle();
    count(saveShown(dark.window(), dir, QStringLiteral("page-reports-dark")));
    shots::showUnsavedReply(state);
    dark.router().go(QStringLiteral("/advisor"));
    settle();
    count(saveShown(dark.window(), dir, QStringLiteral("page-advisor-archive-unsaved-dark")));
    shots::hideUnsavedReply(state);
  }
  buildFor(app, allDark);
  settle();

  // The rail's badge after an agent's write (only beside a sample ledger: never a marker in a
  // real data folder).
  if (!sample) {
    skipped(QStringLiteral("page-accounts-agent-write"), kNeedsSample);
  } else {
    vellumar::mcp::writeMarker(vellumar::mcp::folderOf(vellumar::ledgerDbPath()), "add_transaction", 1);
    if (auto* badge = ledger.window()->shell()->findChild<vellumar::AiWriteBadge*>()) badge->provider()->pollNow();
    ledger.router().go(QStringLiteral("/accounts"));
    settle();
    count(saveShown(ledger.window(), dir, QStringLiteral("page-accounts-agent-write")));
  }

  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qInstallMessageHandler(quietHandler);
  // The folder of the pictures; with --dark every picture is taken in the dark theme (as a desktop
  // that prefers dark colours gets the window); with --switched after a live switch to it.
  QString outDir = QStringLiteral("screenshots");
  bool allDark = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--dark")
      allDark = true;
    else if (std::string(argv[i]) == "--switched")
      switchedShots = true;
    else if (std::string(argv[i]).rfind("--walk", 0) == 0) {
      walking = true;
      if (std::string(argv[i]) == "--walk=pages") walkPart = WalkPart::pages;
      if (std::string(argv[i]) == "--walk=dialogs") walkPart = WalkPart::dialogs;
    }
    else
      outDir = QString::fromLocal8Bit(argv[i]);
  }
  std::unique_ptr<QTemporaryDir> temp;
  if (!std::getenv("VELLUMAR_DATA_DIR") || !*std::getenv("VELLUMAR_DATA_DIR")) {
    temp = std::make_unique<QTemporaryDir>();
    setenv("VELLUMAR_DATA_DIR", temp->path().toLocal8Bit().constData(), 1);
  }
  QApplication app(argc, argv);
  vellumar::LedgerApp::configureApplication(app);
  shots::standInForTheBuiltProgram();
  if (allDark || switchedShots) buildFor(app, allDark);
  QDir dir;
  dir.mkpath(outDir);
  dir.setPath(outDir);

  auto state = vellumar::AppState::open(vellumar::ledgerDbPath(), false);
  shots::prepareAdvisor(*state);
  // A fresh ledger gets the sample data; one filled by an earlier run has it; one of the user's
  // own is left as it is.
  const bool fresh = !ledgerHasAccounts(*state);
  if (fresh) shots::fillSampleData(*state);
  const bool sample = fresh || shots::accountId(*state, "美元账户") != 0;
  if (sample && !fresh) shots::giveSampleKeys(*state);
  state->flushChanges();
  vellumar::LedgerApp ledger(*state);
  ledger.window()->shell()->setRunStartupTasks(false);
  ledger.show();
  settle();

  int failed = 0;
  auto count = [&](bool ok) { failed += ok ? 0 : 1; };
  // With --walk=dialogs only the dialogs are walked, with --walk=pages all but the dialogs.
  if (walkPart != WalkPart::dialogs) failed += shootPages(ledger, *state, app, dir, sample, allDark);
  for (const auto& shot : shots::dialogShots()) {
    if (walkPart == WalkPart::pages) break;
    if (!sample) {
      skipped(shot.name, kNeedsSample);
      continue;
    }
    count(runDialogShot(shot, ledger.window(), *state, dir));
  }
  if (failed) std::fprintf(stderr, "%d picture(s) failed\n", failed);
  return failed ? 1 : 0;
}
