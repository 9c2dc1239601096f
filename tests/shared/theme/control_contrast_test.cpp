// Every kind of control stands out from what lies behind it in both themes: the colours the theme
// gives them (at least 3:1 by WCAG's relative luminance against the window, a card, a menu and a
// dialog), and what the style sheet really paints with them (a radio button, a check box, a
// switch, a slider, a scroll bar and disabled text, drawn on a card and measured pixel by pixel).
// The style sheet carries each of the theme's colours where its name stands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

#include <functional>
#include <memory>

#include "shared/theme/app_theme.h"
#include "shared/widgets/switch_box.h"

namespace vellumar {
namespace {

constexpr double kLeast = 3.0;

TEST(ControlContrastTest, TheThemesColoursForControlsStandOutFromEveryBackground) {
  // The case that was seen: a dark radio disc of (19,19,25) on a (27,27,33) panel reads 1.1:1.
  EXPECT_LT(contrastRatio(QColor(19, 19, 25), QColor(27, 27, 33)), 1.2);
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  for (const bool dark : {false, true}) {
    const ColorScheme scheme = AppTheme::schemeFromSeed(QColor::fromRgba(kSeedColor), dark);
    const ControlColors k = controlColorsOf(scheme);
    const std::pair<const char*, QColor> parts[] = {
        {"radio ring", k.radioRing},         {"chosen radio", k.radioChosen},   {"check box border", k.checkBorder},
        {"ticked check box", k.checkFill},   {"switch off", k.switchOffTrack},  {"switch on", k.switchOnTrack},
        {"slider groove", k.sliderGroove},   {"slider handle", k.sliderHandle}, {"scroll bar handle", k.scrollHandle},
        {"disabled text", k.disabledText},
    };
    for (const auto& [part, colour] : parts)
      for (const auto& [where, background] : controlBackgrounds(scheme))
        EXPECT_GE(contrastRatio(colour, background), kLeast)
            << (dark ? "dark " : "light ") << part << " on the " << where << ": " << colour.name().toStdString()
            << " on " << background.name().toStdString();
  }
}

// The theme in force for one test, as the program applies it; light again afterwards.
class ThemeInForce {
 public:
  explicit ThemeInForce(bool dark) { apply(dark ? AppTheme::dark() : AppTheme::light()); }
  ~ThemeInForce() { apply(AppTheme::light()); }

 private:
  static void apply(const Theme& t) {
    setCurrentTheme(t);
    qApp->setPalette(t.palette);
    qApp->setStyleSheet(t.styleSheet);
  }
};

// The strongest contrast any pixel of the control's area has against the card it stands on.
double strongestContrast(QWidget* control, const QColor& background) {
  QWidget* card = control->parentWidget();
  const QImage image = card->grab().toImage();
  const qreal dpr = image.devicePixelRatio();
  const QRect area(QPointF(control->geometry().topLeft() * dpr).toPoint(), control->size() * dpr);
  double best = 1;
  for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
    for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
      best = std::max(best, contrastRatio(QColor(image.pixel(x, y)), background));
  return best;
}

struct Drawn {
  const char* name;
  std::function<QWidget*(QWidget* card)> make;
};

TEST(ControlContrastTest, EveryKindOfControlIsDrawnVisiblyOnACard) {
  const Drawn controls[] = {
      {"unchosen radio button", [](QWidget* card) { return new QRadioButton(card); }},
      {"chosen radio button",
       [](QWidget* card) {
         auto* r = new QRadioButton(card);
         r->setChecked(true);
         return r;
       }},
      {"unticked check box", [](QWidget* card) { return new QCheckBox(card); }},
      {"ticked check box",
       [](QWidget* card) {
         auto* c = new QCheckBox(card);
         c->setChecked(true);
         return c;
       }},
      {"switch off", [](QWidget* card) { return new SwitchBox(QString(), card); }},
      {"switch on",
       [](QWidget* card) {
         auto* s = new SwitchBox(QString(), card);
         s->setChecked(true);
         return s;
       }},
      {"slider",
       [](QWidget* card) {
         auto* s = new QSlider(Qt::Horizontal, card);
         s->setRange(0, 10);
         s->setValue(0);
         return s;
       }},
      {"scroll bar",
       [](QWidget* card) {
         auto* s = new QScrollBar(Qt::Vertical, card);
         s->setRange(0, 100);
         s->setPageStep(20);
         s->setFixedHeight(120);
         return s;
       }},
      {"disabled text",
       [](QWidget* card) {
         auto* l = new QCheckBox(QStringLiteral("已停用"), card);
         l->setEnabled(false);
         return l;
       }},
  };
  for (const bool dark : {false, true}) {
    ThemeInForce theme(dark);
    const QColor card = currentTheme().scheme.surfaceContainerLow;
    for (const Drawn& d : controls) {
      auto host = std::make_unique<QFrame>();
      host->setProperty("role", "card");
      host->setAttribute(Qt::WA_StyledBackground);
      auto* row = new QHBoxLayout(host.get());
      row->setContentsMargins(12, 12, 12, 12);
      QWidget* control = d.make(host.get());
      row->addWidget(control);
      row->addStretch(1);
      host->resize(240, 160);
      host->show();
      QApplication::processEvents();
      // The unchosen radio button is the case that was seen: a dark disc on a dark card.
      EXPECT_GE(strongestContrast(control, card), kLeast) << (dark ? "dark " : "light ") << d.name;
    }
  }
}

// Each colour name of the sheet is written as its colour: a name that begins another (%OUTLINE% of
// %OUTLINE_VARIANT%) as its own, and none is left behind.
TEST(ControlContrastTest, TheStyleSheetWritesEachColourNameAsItsColour) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const Theme t = dark ? AppTheme::dark() : AppTheme::light();
    const ColorScheme& c = t.scheme;
    auto hex = [](const QColor& col) { return col.name(QColor::HexRgb); };
    EXPECT_FALSE(t.styleSheet.contains(u'%')) << t.styleSheet.toStdString();
    const QString tonalHover = hex(dark ? c.secondaryContainer.lighter(115) : c.secondaryContainer.darker(106));
    for (const QString& rule : {
             QStringLiteral("QToolTip { color: %1; background: %2;").arg(hex(c.onInverseSurface), hex(c.inverseSurface)),
             QStringLiteral("border: 1px solid %1; border-radius: 10px;").arg(hex(c.outline)),
             QStringLiteral("QFrame[role=\"divider\"] { background: %1;").arg(hex(c.outlineVariant)),
             QStringLiteral("QPushButton[variant=\"tonal\"]:hover { background: %1; }").arg(tonalHover),
         })
      EXPECT_TRUE(t.styleSheet.contains(rule)) << rule.toStdString();
  }
}

}  // namespace
}  // namespace vellumar
