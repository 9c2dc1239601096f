#pragma once
// The light and dark themes, both generated from one seed colour: a tonal colour scheme, the
// QPalette derived from it and one application style sheet.
#include <QColor>
#include <QPalette>
#include <QString>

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
