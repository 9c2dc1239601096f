#pragma once
// The light and dark themes, both generated from one seed colour: a tonal colour scheme, the
// QPalette derived from it and one application style sheet.
#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace vellumar {

constexpr QRgb kSeedColor = 0xFF2F6FED;

// The colour roles the widgets read by name.
struct ColorScheme {
  bool dark = false;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondaryContainer, onSecondaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, onSurfaceVariant;
  QColor surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
  QColor outline, outlineVariant;
  QColor inverseSurface, onInverseSurface;
};

// The colours that tell a control and its state from what lies behind it, shared by the style
// sheet and the controls that paint themselves. Each must stand out from every background of
// `controlBackgrounds` by at least 3:1 (WCAG's contrast for the parts of a control).
struct ControlColors {
  QColor radioRing;       // an unchosen radio button's ring
  QColor radioChosen;     // a chosen one's ring and dot
  QColor checkBorder;     // an unticked check box
  QColor checkFill;       // a ticked one
  QColor switchOffTrack;  // the outline of a switch that is off, and its knob
  QColor switchOnTrack;   // the track of a switch that is on
  QColor sliderGroove;    // a slider's groove
  QColor sliderHandle;    // its handle and the part up to it
  QColor scrollHandle;    // a scroll bar's handle
  QColor disabledText;    // the text of a control that cannot be used now (opaque)
};
ControlColors controlColorsOf(const ColorScheme& scheme);
// What controls stand on: the window, a card or the rail, a menu, a dialog.
std::vector<std::pair<const char*, QColor>> controlBackgrounds(const ColorScheme& scheme);
// WCAG 2 contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

struct Theme {
  ColorScheme scheme;
  QPalette palette;
  QString styleSheet;
};

class AppTheme {
 public:
  static Theme light();
  static Theme dark();
  // The colour scheme of one brightness from a seed colour (tones of a perceptual tonal palette).
  static ColorScheme schemeFromSeed(QColor seed, bool dark);

 private:
  static Theme build(bool dark);
};

// The theme the running application uses; widgets read their colours from here.
const Theme& currentTheme();
void setCurrentTheme(const Theme& theme);

// A colour of the scheme by its role (&ColorScheme::primary), read from the theme in force where
// it is used: what is drawn in it follows a switch of the theme.
using SchemeColor = QColor ColorScheme::*;

// A switch of the theme restyles the window in place: the style sheet and the palette reach what
// they colour, and what a widget coloured itself (a picture, a chart's series) is coloured again
// by `restyle`, run after each switch while `owner` lives.
void onThemeChange(QObject* owner, std::function<void()> restyle);
// The theme in force has been put on the application (its palette and style sheet): runs every
// restyle of onThemeChange.
void themeApplied();

// What onThemeChange connects to.
class ThemeSignal : public QObject {
  Q_OBJECT
 public:
  static ThemeSignal& instance();
 signals:
  void applied();
};

// Type sizes of the type scale the pages use (pixels).
namespace typescale {
constexpr int kHeadlineSmall = 24;
constexpr int kTitleMedium = 16;
constexpr int kBodyMedium = 14;
constexpr int kBodySmall = 12;
constexpr int kLabelLarge = 14;
constexpr int kLabelSmall = 11;
}  // namespace typescale

}  // namespace vellumar
