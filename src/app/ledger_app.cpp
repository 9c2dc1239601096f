#include "app/ledger_app.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>
#include <QVBoxLayout>

#include "app/shell/app_shell.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/first_frame.h"
#include "shared/theme/icons.h"
#include "platform/qt/system_theme.h"

namespace vellumar {

void LedgerApp::configureApplication(QApplication& app) {
  const QLocale zh(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(zh);
  static QTranslator* qtTexts = nullptr;
  if (!qtTexts) {
    qtTexts = new QTranslator(&app);
    if (qtTexts->load(zh, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(qtTexts);
  }
  loadIconFont();
  QFont base(QStringLiteral("WenQuanYi Micro Hei"));
  base.setPixelSize(14);
  app.setFont(base);

  const bool dark = platform::systemPrefersDark();
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  applyTheme(app, dark);
}

void LedgerApp::applyTheme(QApplication& app, bool dark) {
  const Theme theme = dark ? AppTheme::dark() : AppTheme::light();
  setCurrentTheme(theme);
  app.setPalette(theme.palette);
  app.setStyleSheet(theme.styleSheet);
}

MainWindow::MainWindow(AppState& state, Router& router, PageList pages, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Vellumar"));
  // Shown first, filled after: heavy page content built from here on waits for the first frame.
  holdUntilFirstFrame(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  shell_ = new AppShell(state, router, std::move(pages), this);
  col->addWidget(shell_);
}

LedgerApp::LedgerApp(AppState& state, PageList pages, QObject* parent)
    : QObject(parent), state_(state), router_(std::make_unique<Router>()) {
  window_ = std::make_unique<MainWindow>(state_, *router_, std::move(pages));
}

LedgerApp::~LedgerApp() {
  window_.reset();  // the window and its pages go before the router they watch
}

void LedgerApp::show() {
  window_->move(kWindowX, kWindowY);
  window_->resize(kWindowWidth, kWindowHeight);
  window_->show();
}

}  // namespace vellumar
