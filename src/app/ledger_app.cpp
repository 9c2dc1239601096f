#include "app/ledger_app.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QEasingCurve>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QProxyStyle>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/shell/app_shell.h"
#include "app/style_sheet_switch.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/first_frame.h"
#include "shared/widgets/focus_ring.h"
#include "shared/widgets/screen_fit.h"
#include "shared/theme/icons.h"
#include "platform/qt/font_hinting.h"
#include "platform/qt/system_theme.h"

namespace vellumar {

namespace {

// The platform style with the window's own choices:
//   - no focus rectangle of its own: the focus ring marks the focused control from outside, and a
//     second, boxy mark inside it (on a button, a check box) only clutters;
//   - a tab bar too narrow for its labels (a scale of 2) scrolls between two arrows a finger wide,
//     each at its own end, so a label cut at either end is cut at an arrow, and draws no torn edge
//     over the first label.
class WindowStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  static constexpr int kTabScrollButtonWidth = 32;
  static constexpr int kTabScrollArrowSize = 20;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameFocusRect || element == PE_IndicatorTabTearLeft || element == PE_IndicatorTabTearRight)
      return;
    if ((element == PE_IndicatorArrowLeft || element == PE_IndicatorArrowRight) && widget &&
        qobject_cast<const QTabBar*>(widget->parentWidget())) {
      // The chevron the rest of the window uses, in the button's text colour.
      const QColor color = option->palette.color(option->state & State_Enabled ? QPalette::Active : QPalette::Disabled,
                                                 QPalette::ButtonText);
      const QPixmap arrow =
          iconPixmap(element == PE_IndicatorArrowLeft ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"),
                     color, kTabScrollArrowSize, painter->device()->devicePixelRatioF());
      const QRect box = QRect(QPoint(0, 0), QSize(kTabScrollArrowSize, kTabScrollArrowSize));
      painter->drawPixmap(box.translated(option->rect.center() - box.center()), arrow);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TabBarScrollButtonWidth) return kTabScrollButtonWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    if (element == SE_TabBarTearIndicatorLeft || element == SE_TabBarTearIndicatorRight) return {};
    if ((element == SE_TabBarScrollLeftButton || element == SE_TabBarScrollRightButton) && option &&
        option->rect.width() >= option->rect.height()) {
      const QRect& bar = option->rect;
      const QRect button = element == SE_TabBarScrollLeftButton
                               ? QRect(bar.left(), bar.top(), kTabScrollButtonWidth, bar.height())
                               : QRect(bar.right() - kTabScrollButtonWidth + 1, bar.top(), kTabScrollButtonWidth, bar.height());
      return visualRect(option->direction, bar, button);
    }
    return QProxyStyle::subElementRect(element, option, widget);
  }
};

}  // namespace

void LedgerApp::configureApplication(QApplication& app) {
  configureApplicationButFonts(app);
  configureFonts(app);
}

void LedgerApp::configureFonts(QApplication& app) {
  loadIconFont();
  QFont base(QString::fromLatin1(kTextFamily));
  base.setPixelSize(kTextPixelSize);
  // Qt would hint it whatever the configuration says (see font_hinting.h); every font of the
  // window takes this from the application's.
  if (platform::configuredHinting(kTextFamily, kTextPixelSize) == false) base.setHintingPreference(QFont::PreferNoHinting);
  app.setFont(base);
}

void LedgerApp::configureApplicationButFonts(QApplication& app) {
  const QLocale zh(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(zh);
  static QTranslator* qtTexts = nullptr;
  if (!qtTexts) {
    qtTexts = new QTranslator(&app);
    if (qtTexts->load(zh, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(qtTexts);
  }
  FocusRing::install(app);
  installAccessibleKit();

  // Read before the application's own palette replaces the platform's; it then keeps listening.
  auto* watcher = themeWatcher(&app);
  app.setStyle(new WindowStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
  applyTheme(app, watcher->prefersDark());
}

platform::SystemThemeWatcher* LedgerApp::themeWatcher(QApplication* app) {
  static QPointer<platform::SystemThemeWatcher> watcher;
  if (!watcher && app) watcher = new platform::SystemThemeWatcher(app);
  return watcher;
}

namespace {

// What `window` shows now: the picture its last frame left in its backing store (a copy of
// memory), else the window drawn anew into a picture.
QImage shownPicture(QWidget* window) {
  const qreal ratio = window->devicePixelRatioF();
  if (QBackingStore* store = window->backingStore())
    if (QPaintDevice* device = store->paintDevice(); device && device->devType() == QInternal::Image) {
      const auto* memory = static_cast<const QImage*>(device);
      // A deep copy: a copy sharing the store's memory would move the window's next frame into a
      // memory of its own.
      if (memory->size() == (QSizeF(window->size()) * ratio).toSize()) {
        QImage picture = memory->copy();
        picture.setDevicePixelRatio(ratio);
        return picture;
      }
    }
  return window->grab().toImage();
}

}  // namespace

ThemeVeil::ThemeVeil(QImage picture, QWidget* window) : QLabel(window), picture_(std::move(picture)) {
  setObjectName(QStringLiteral("themeVeil"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(window->rect());
}

void ThemeVeil::setOpacity(qreal opacity) {
  opacity_ = opacity;
  update();
}

void ThemeVeil::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setOpacity(opacity_);
  const qreal ratio = picture_.devicePixelRatio();
  painter.drawImage(QRectF(event->rect()), picture_,
                    QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

void LedgerApp::switchTheme(bool dark) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  // What every window shows now, laid over it and faded out once the new theme is on: the
  // change takes kThemeAnimationMs, evenly (linear), as a theme change should.
  std::vector<std::pair<QPointer<QWidget>, QImage>> before;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !w->isMinimized() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip))
      before.emplace_back(w, shownPicture(w));
  // A fade still running is in that picture: it goes, so one veil at most lies over a window.
  for (auto& [w, picture] : before)
    for (QLabel* old : w->findChildren<QLabel*>(QStringLiteral("themeVeil"), Qt::FindDirectChildrenOnly)) {
      old->hide();
      old->deleteLater();
    }
  // Everything shown stays, restyled in place: the pages, what a person typed, scrolled, selected
  // and focused, the dialogs open over them.
  applyTheme(*app, dark);
  for (auto& [w, picture] : before) {
    if (!w) continue;
    auto* veil = new ThemeVeil(std::move(picture), w);
    veil->show();
    veil->raise();
    auto* fade = new QPropertyAnimation(veil, "opacity", veil);
    fade->setDuration(kThemeAnimationMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::Linear);
    QObject::connect(fade, &QPropertyAnimation::finished, veil, &QObject::deleteLater);
    fade->start();
  }
  emit themeSwitched(dark);
}

void LedgerApp::applyTheme(QApplication& app, bool dark) {
  const Theme theme = dark ? AppTheme::dark() : AppTheme::light();
  setCurrentTheme(theme);
  app.setPalette(theme.palette);
  if (app.styleSheet() == theme.styleSheet) return;
  replaceStyleSheet(app, theme.styleSheet);
  // What widgets coloured themselves follows.
  themeApplied();
}

MainWindow::MainWindow(AppState& state, Router& router, PageList pages, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Vellumar"));
  // Painted by paintEvent() whole, as Qt would fill it, after its memory is ready.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Shown first, filled after: heavy page content built from here on waits for the first frame.
  holdUntilFirstFrame(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  shell_ = new AppShell(state, router, std::move(pages), this);
  col->addWidget(shell_);
}

namespace {

// What the rail and the cards in view cover with a colour of their own, in the window's
// coordinates: each fills it itself (a card but for its round corners, which show the window).
// Only what is shown is walked: the hidden pages and tabs hold most of the window's widgets, and a
// new size paints the whole window.
void addOwnColours(const QWidget* parent, const QWidget* window, QRegion& covered) {
  constexpr int kCardRadius = 16;  // the style sheet's for a card
  for (const QObject* child : parent->children()) {
    if (!child->isWidgetType()) continue;
    const auto* w = static_cast<const QWidget*>(child);
    // A dialog is the window's child too, but paints in a window of its own.
    if (w->isHidden() || w->isWindow()) continue;
    const QVariant role = w->property("role");
    const QString name = role.isValid() ? role.toString() : QString();
    const bool card = name == QLatin1String("card");
    if ((card || name == QLatin1String("rail")) && w->palette().brush(w->backgroundRole()).isOpaque()) {
      QRegion own = w->visibleRegion();
      if (card) own &= QRegion(w->rect().adjusted(kCardRadius, 0, -kCardRadius, 0)) + w->rect().adjusted(0, kCardRadius, 0, -kCardRadius);
      covered += own.translated(w->mapTo(window, QPoint(0, 0)));
    }
    addOwnColours(w, window, covered);
  }
}

QRegion coveredByOwnColours(const QWidget* window) {
  QRegion covered;
  addOwnColours(window, window, covered);
  return covered;
}

}  // namespace

void MainWindow::paintEvent(QPaintEvent* event) {
  surface_.prepare(this);
  QRegion fill = event->region();
  // A large repaint (a new size, a page shown) leaves out what fills itself anyway; a small one is
  // not worth the walk over every widget.
  const QRect bounds = fill.boundingRect();
  if (qint64(bounds.width()) * bounds.height() * 4 >= qint64(width()) * height()) fill -= coveredByOwnColours(this);
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  const QBrush background = palette().brush(QPalette::Window);
  for (const QRect& r : fill) painter.fillRect(r, background);
}

LedgerApp::LedgerApp(AppState& state, PageList pages, QObject* parent)
    : QObject(parent), state_(state), router_(std::make_unique<Router>()) {
#ifdef __GLIBC__
  // A long reply passes through blocks of megabytes (the stream's buffer, the archive's write and
  // read of it): such blocks are mapped apart and given back whole when freed, and a thread's heap
  // gives back its free top, rather than the allocator raising both bounds after the first such
  // block and keeping tens of megabytes of free pages resident for the rest of the session.
  static const bool bounded = (mallopt(M_MMAP_THRESHOLD, 1 << 20), mallopt(M_TRIM_THRESHOLD, 1 << 20), true);
  (void)bounded;
#endif
  window_ = std::make_unique<MainWindow>(state_, *router_, std::move(pages));
  // The theme follows the desktop while the program runs, not only at its start.
  follow_ = new QTimer(this);
  follow_->setSingleShot(true);
  connect(follow_, &QTimer::timeout, this, [this] {
    if (currentTheme().scheme.dark != wantDark_) switchTheme(wantDark_);
  });
  if (auto* watcher = themeWatcher())
    connect(watcher, &platform::SystemThemeWatcher::changed, this, [this](bool dark) { followDesktop(dark); });
}

void LedgerApp::followDesktop(bool dark) {
  wantDark_ = dark;
  if (!follow_->isActive()) burst_.start();
  // Waits for the burst to rest, but not past its longest wait: the window settles on the last
  // preference soon after it came, however many came before.
  const int left = int(std::max<qint64>(0, kThemeFollowLongestMs - burst_.elapsed()));
  follow_->start(std::min(kThemeFollowMs, left));
}

LedgerApp::~LedgerApp() {
  window_.reset();  // the window and its pages go before the router they watch
}

void LedgerApp::show() {
  // 1280 × 720 at 10,10, or as much of it as the screen's free area holds.
  fitToScreen(window_.get(), QPoint(kWindowX, kWindowY), QSize(kWindowWidth, kWindowHeight));
  window_->show();
}

}  // namespace vellumar
