// Writes a PNG of every page and every dialog of the window into the folder given as argument.
// The ledger is the one of $VELLUMAR_DATA_DIR, or a temporary one filled with a little sample data.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_state.h"
#include "app/ledger_app.h"
#include "app/router.h"
#include "app/shell/app_shell.h"
#include "core/storage/db_location.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/server/mcp_context.h"
#include "mcp/ui/ai_last_write_provider.h"
#include "mcp/ui/ai_write_badge.h"
#include "shared/widgets/feedback.h"
#include "shots.h"

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QTest::qWait(20);
  }
}

bool save(const QPixmap& pm, const QDir& dir, const QString& name) {
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  const bool ok = pm.save(path);
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

// The offscreen platform reports every window it cannot size by hints; nothing to act on here.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints"))) return;
  std::fprintf(stderr, "%s\n", qPrintable(message));
  if (type == QtFatalMsg) std::abort();
}

QString fileNameOf(const QString& path) { return QStringLiteral("page") + QString(path).replace('/', '-'); }

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qInstallMessageHandler(quietHandler);
  const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  std::unique_ptr<QTemporaryDir> temp;
  const bool sample = !std::getenv("VELLUMAR_DATA_DIR") || !*std::getenv("VELLUMAR_DATA_DIR");
  if (sample) {
    temp = std::make_unique<QTemporaryDir>();
    setenv("VELLUMAR_DATA_DIR", temp->path().toLocal8Bit().constData(), 1);
  }
  QApplication app(argc, argv);
  vellumar::LedgerApp::configureApplication(app);
  QDir dir;
  dir.mkpath(outDir);
  dir.setPath(outDir);

  auto state = vellumar::AppState::open(vellumar::ledgerDbPath(), false);
  if (sample) shots::fillSampleData(*state);
  vellumar::LedgerApp ledger(*state);
  ledger.window()->shell()->setRunStartupTasks(false);
  ledger.show();
  settle();

  bool ok = true;
  for (const auto& d : vellumar::defaultDestinations()) {
    ledger.router().go(d.path);
    settle();
    ok = save(ledger.window()->grab(), dir, fileNameOf(d.path)) && ok;
  }
  // The accounts page in privacy mode, and a toast over it.
  ledger.router().go(QStringLiteral("/accounts"));
  state->setPrivacyMode(true);
  settle();
  ok = save(ledger.window()->grab(), dir, QStringLiteral("page-accounts-privacy")) && ok;
  state->setPrivacyMode(false);
  for (const auto& shot : shots::accountPageShots()) {
    ledger.router().go(shot.path);
    shot.prepare(*state);
    settle();
    ok = save(ledger.window()->grab(), dir, shot.name) && ok;
    shot.restore(*state);
  }
  vellumar::showToast(ledger.window(), QStringLiteral("已从备份恢复数据，原数据库已改名保留在数据目录；自动备份失败：磁盘已满"));
  settle();
  ok = save(ledger.window()->grab(), dir, QStringLiteral("toast")) && ok;

  {
    std::unique_ptr<QWidget> gallery(shots::widgetGallery());
    gallery->show();
    settle();
    ok = save(gallery->grab(), dir, QStringLiteral("widgets")) && ok;
  }
  // The dark theme, as a desktop that prefers dark colours gets it.
  vellumar::LedgerApp::applyTheme(app, true);
  {
    vellumar::LedgerApp dark(*state);
    dark.window()->shell()->setRunStartupTasks(false);
    dark.show();
    dark.router().go(QStringLiteral("/settings"));
    settle();
    ok = save(dark.window()->grab(), dir, QStringLiteral("page-settings-dark")) && ok;
  }
  vellumar::LedgerApp::applyTheme(app, false);
  settle();

  // The rail's badge after an agent's write (only beside a sample ledger: never a marker in a
  // real data folder).
  if (sample) {
    vellumar::mcp::writeMarker(vellumar::mcp::folderOf(vellumar::ledgerDbPath()), "add_transaction", 1);
    if (auto* badge = ledger.window()->shell()->findChild<vellumar::AiWriteBadge*>()) badge->provider()->pollNow();
    ledger.router().go(QStringLiteral("/accounts"));
    settle();
    ok = save(ledger.window()->grab(), dir, QStringLiteral("page-accounts-agent-write")) && ok;
  }

  for (const auto& shot : shots::dialogShots()) {
    QTimer::singleShot(100, [&] {
      QWidget* dlg = QApplication::activeModalWidget();
      if (!dlg) {
        std::fprintf(stderr, "FAILED %s: no dialog opened\n", qPrintable(shot.name));
        ok = false;
        return;
      }
      ok = save(dlg->grab(), dir, shot.name) && ok;
      dlg->close();
    });
    shot.open(ledger.window(), *state);
  }
  return ok ? 0 : 1;
}
