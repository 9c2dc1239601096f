/*
 * Builds the light and dark themes from one seed colour. The seed is turned into CIELAB lightness,
 * chroma and hue, tonal palettes are made at the seed's hue with fixed chromas, and each
 * colour-scheme role takes one tone from one palette. From that scheme come a QPalette and one
 * style sheet whose %NAME% placeholders are replaced by the roles' hex colours. A single
 * process-wide Theme is held for currentTheme and setCurrentTheme; it is the light theme until one
 * is set.
 */
#include "app/theme/app_theme.h"

#include <algorithm>
#include <cmath>

namespace vellumar {

namespace {

// Tones are the L* of CIELAB, so a tone reads equally light whatever its hue; the chroma is
// lowered until the colour fits in sRGB.
struct Lch {
  // l runs from 0 (black) to 100 (white); c is the distance from grey in the a*b* plane, so 0
  // means no colour at all.
  double l, c, h;  // h in degrees
};

// The sRGB transfer curve and its inverse, on channels in 0..1: a straight segment near black, a
// 2.4 power above it; e.g. 0.5 encoded gives about 0.214 linear.
double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linearToSrgb(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

// The D65 white point, with Y scaled to 1; XYZ is divided by it before labF so that white comes
// out as L* 100 with a* and b* at 0.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

// The CIELAB companding: a cube root above (6/29)^3 = 216/24389 and a straight line below it,
// which keeps the slope finite near black; labFInv undoes it by testing the cubed value against
// the same threshold.
double labF(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; }
double labFInv(double t) {
  const double t3 = t * t * t;
  return t3 > 216.0 / 24389.0 ? t3 : (116.0 * t - 16.0) / (24389.0 / 27.0);
}

// Linearises the channels, takes XYZ through the sRGB-to-XYZ matrix, then Lab, then the polar
// form: chroma is the length of (a*, b*) and hue is its angle, folded into [0, 360). A grey gives
// a chroma near 0.
Lch toLch(QColor c) {
  const double r = srgbToLinear(c.redF()), g = srgbToLinear(c.greenF()), b = srgbToLinear(c.blueF());
  const double x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
  const double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
  const double L = 116.0 * fy - 16.0, A = 500.0 * (fx - fy), B = 200.0 * (fy - fz);
  double h = std::atan2(B, A) * 180.0 / M_PI;
  if (h < 0) h += 360.0;
  return {L, std::hypot(A, B), h};
}

// The reverse path, from LCh to Lab, XYZ and linear RGB. It returns false, leaving *out as it was,
// when the colour lies outside sRGB, and that is how TonalPalette finds the highest chroma that
// fits.
bool fromLch(const Lch& lch, QColor* out) {
  const double hr = lch.h * M_PI / 180.0;
  const double A = lch.c * std::cos(hr), B = lch.c * std::sin(hr);
  const double fy = (lch.l + 16.0) / 116.0, fx = fy + A / 500.0, fz = fy - B / 200.0;
  const double x = kXn * labFInv(fx), y = kYn * labFInv(fy), z = kZn * labFInv(fz);
  const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
  const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
  const double b = 0.0557 * x - 0.2040 * y + 1.0570 * z;
  constexpr double eps = 1e-4;
  // The 1e-4 slack lets the rounding of the matrices through; whatever is inside it is clamped to
  // 0..1 before encoding.
  if (r < -eps || g < -eps || b < -eps || r > 1 + eps || g > 1 + eps || b > 1 + eps) return false;
  auto ch = [](double v) { return std::clamp(linearToSrgb(std::clamp(v, 0.0, 1.0)), 0.0, 1.0); };
  *out = QColor::fromRgbF(float(ch(r)), float(ch(g)), float(ch(b)));
  return true;
}

// tone(t) gives the colour of lightness t at this hue, trying chroma from `chroma` down in steps
// of 0.5 until fromLch accepts one. Tones 0 and 100 return black and white directly. When chroma
// is not a multiple of 0.5 (e.g. 48.3), the loop ends at 0.3, so the last call covers chroma 0, a
// grey.
struct TonalPalette {
  double hue, chroma;
  QColor tone(double t) const {
    if (t <= 0) return QColor(0, 0, 0);
    if (t >= 100) return QColor(255, 255, 255);
    QColor out;
    for (double c = chroma; c >= 0; c -= 0.5)
      if (fromLch({t, c, hue}, &out)) return out;
    fromLch({t, 0, hue}, &out);
    return out;
  }
};

}  // namespace

// The primary palette keeps the seed's hue and chroma, with the chroma raised to at least 48;
// secondary and the two neutrals share the hue at chromas 16, 4 and 8. The error palette has its
// own fixed hue 40 and chroma 80, whatever the seed.
ColorScheme AppTheme::schemeFromSeed(QColor seed, bool dark) {
  const Lch s = toLch(seed);
  // e.g. a seed of chroma 20 gets primaries of chroma 48, while a seed of chroma 60 keeps 60
  // (before any gamut cut in tone).
  const TonalPalette p{s.h, std::max(s.c, 48.0)};
  const TonalPalette sec{s.h, 16.0};
  const TonalPalette n{s.h, 4.0};
  const TonalPalette nv{s.h, 8.0};
  const TonalPalette e{40.0, 80.0};
  ColorScheme c;
  c.dark = dark;
  // Light scheme: accents at tone 40 on surfaces near 98; each on-colour sits far from its
  // background in tone (40 against 100, 90 against 10).
  if (!dark) {
    c.primary = p.tone(40); c.onPrimary = p.tone(100);
    c.primaryContainer = p.tone(90); c.onPrimaryContainer = p.tone(10);
    c.secondaryContainer = sec.tone(90); c.onSecondaryContainer = sec.tone(10);
    c.error = e.tone(40); c.onError = e.tone(100);
    c.errorContainer = e.tone(90); c.onErrorContainer = e.tone(10);
    c.surface = n.tone(98); c.onSurface = n.tone(10); c.onSurfaceVariant = nv.tone(30);
    c.surfaceContainerLow = n.tone(96); c.surfaceContainer = n.tone(94);
    c.surfaceContainerHigh = n.tone(92); c.surfaceContainerHighest = n.tone(90);
    c.outline = nv.tone(50); c.outlineVariant = nv.tone(80);
    c.inverseSurface = n.tone(20); c.onInverseSurface = n.tone(95);
  } else {
    // Dark scheme mirrors the tones: accents at 80 on a surface at 6, containers at 30 with their
    // text at 90.
    c.primary = p.tone(80); c.onPrimary = p.tone(20);
    c.primaryContainer = p.tone(30); c.onPrimaryContainer = p.tone(90);
    c.secondaryContainer = sec.tone(30); c.onSecondaryContainer = sec.tone(90);
    c.error = e.tone(80); c.onError = e.tone(20);
    c.errorContainer = e.tone(30); c.onErrorContainer = e.tone(90);
    c.surface = n.tone(6); c.onSurface = n.tone(90); c.onSurfaceVariant = nv.tone(80);
    c.surfaceContainerLow = n.tone(10); c.surfaceContainer = n.tone(12);
    c.surfaceContainerHigh = n.tone(17); c.surfaceContainerHighest = n.tone(22);
    c.outline = nv.tone(60); c.outlineVariant = nv.tone(30);
    c.inverseSurface = n.tone(90); c.onInverseSurface = n.tone(20);
  }
  return c;
}

Theme AppTheme::light() { return build(false); }
Theme AppTheme::dark() { return build(true); }

// The seed is the constant kSeedColor; light() and dark() differ only in the flag given here.
Theme AppTheme::build(bool dark) {
  Theme t;
  t.scheme = schemeFromSeed(QColor::fromRgba(kSeedColor), dark);
  const ColorScheme& c = t.scheme;

  QPalette pal;
  pal.setColor(QPalette::Window, c.surface);
  pal.setColor(QPalette::WindowText, c.onSurface);
  pal.setColor(QPalette::Base, c.surface);
  pal.setColor(QPalette::AlternateBase, c.surfaceContainerLow);
  pal.setColor(QPalette::Text, c.onSurface);
  pal.setColor(QPalette::Button, c.surfaceContainerLow);
  // Button text takes the primary colour, the same colour the style sheet gives plain (text)
  // buttons.
  pal.setColor(QPalette::ButtonText, c.primary);
  pal.setColor(QPalette::Highlight, c.primary);
  pal.setColor(QPalette::HighlightedText, c.onPrimary);
  pal.setColor(QPalette::ToolTipBase, c.inverseSurface);
  pal.setColor(QPalette::ToolTipText, c.onInverseSurface);
  pal.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
  pal.setColor(QPalette::Link, c.primary);
  pal.setColor(QPalette::Mid, c.outlineVariant);
  pal.setColor(QPalette::Dark, c.outline);
  // Disabled text in all three roles drops to the outline colour.
  pal.setColor(QPalette::Disabled, QPalette::Text, c.outline);
  pal.setColor(QPalette::Disabled, QPalette::WindowText, c.outline);
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, c.outline);
  t.palette = pal;

  // HexRgb writes #rrggbb and drops alpha; only the hover colour below keeps its alpha, through
  // HexArgb.
  auto n = [](const QColor& col) { return col.name(QColor::HexRgb); };
  // One style sheet for the whole window: compact density, dense outlined fields of radius 10,
  // cards of radius 16 without border, filled and text buttons.
  t.styleSheet = QStringLiteral(R"(
QToolTip { color: %ON_INV%; background: %INV%; border: none; padding: 4px 8px; border-radius: 4px; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDateEdit {
  border: 1px solid %OUTLINE%; border-radius: 10px; padding: 6px 10px; background: transparent;
  color: %ON_SURFACE%; selection-background-color: %PRIMARY%; selection-color: %ON_PRIMARY%;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus { border: 2px solid %PRIMARY%; padding: 5px 9px; }
QLineEdit[invalid="true"] { border: 2px solid %ERROR%; padding: 5px 9px; }
QLabel[role="fieldError"] { color: %ERROR%; font-size: 12px; }
QLabel[role="fieldLabel"] { color: %ON_SURFACE_VARIANT%; font-size: 12px; }
QPushButton { border: none; border-radius: 18px; padding: 8px 18px; min-height: 20px; color: %PRIMARY%; background: transparent; font-weight: 500; }
QPushButton:hover { background: %HOVER%; }
QPushButton[variant="filled"] { background: %PRIMARY%; color: %ON_PRIMARY%; }
QPushButton[variant="filled"]:hover { background: %PRIMARY_HOVER%; }
QPushButton[variant="danger"] { background: %ERROR%; color: %ON_ERROR%; }
QPushButton[variant="outlined"] { border: 1px solid %OUTLINE%; }
QToolButton { border: none; border-radius: 18px; padding: 6px; background: transparent; color: %ON_SURFACE_VARIANT%; }
QToolButton:hover { background: %HOVER%; }
QFrame[role="card"] { background: %CARD%; border: none; border-radius: 16px; }
QFrame[role="divider"] { background: %OUTLINE_VARIANT%; border: none; }
QWidget[role="rail"] { background: %RAIL%; }
QListWidget[role="railList"] { background: transparent; border: none; outline: none; }
QDialog { background: %DIALOG%; }
QLabel[role="dialogTitle"] { font-size: 22px; color: %ON_SURFACE%; }
QLabel[role="headlineSmall"] { font-size: 24px; color: %ON_SURFACE%; }
QLabel[role="bodyMedium"] { font-size: 14px; color: %ON_SURFACE_VARIANT%; }
QLabel[role="labelSmall"] { font-size: 11px; color: %ON_SURFACE_VARIANT%; }
QLabel[role="toast"] { background: %INV%; color: %ON_INV%; border-radius: 4px; padding: 14px 16px; font-size: 14px; }
QTabBar::tab { padding: 10px 16px; border: none; color: %ON_SURFACE_VARIANT%; background: transparent; }
QTabBar::tab:selected { color: %PRIMARY%; border-bottom: 2px solid %PRIMARY%; }
QScrollArea { border: none; background: transparent; }
)");
  // An 8% wash of the primary colour, written as #AArrggbb so the style sheet keeps it
  // translucent.
  auto hover = c.primary;
  hover.setAlphaF(0.08f);
  // Per QColor::lighter, 115 raises the brightness by 15% in the light theme, while 90 lowers it
  // in the dark theme, where the primary is already light.
  auto primaryHover = c.primary.lighter(dark ? 90 : 115);
  // Each key is a whole name between two percent signs, so %OUTLINE% cannot match inside
  // %OUTLINE_VARIANT%, nor %PRIMARY% inside %ON_PRIMARY%. The values are hex colours with no
  // percent sign, so a replacement cannot make a new key, and the order of the pairs does not
  // matter.
  const std::pair<const char*, QString> subs[] = {
      {"%ON_INV%", n(c.onInverseSurface)}, {"%INV%", n(c.inverseSurface)},
      {"%OUTLINE_VARIANT%", n(c.outlineVariant)}, {"%OUTLINE%", n(c.outline)},
      {"%ON_SURFACE_VARIANT%", n(c.onSurfaceVariant)}, {"%ON_SURFACE%", n(c.onSurface)},
      {"%ON_PRIMARY%", n(c.onPrimary)}, {"%PRIMARY_HOVER%", n(primaryHover)}, {"%PRIMARY%", n(c.primary)},
      {"%ON_ERROR%", n(c.onError)}, {"%ERROR%", n(c.error)},
      {"%HOVER%", hover.name(QColor::HexArgb)},
      {"%CARD%", n(c.surfaceContainerLow)}, {"%RAIL%", n(c.surfaceContainerLow)},
      {"%DIALOG%", n(c.surfaceContainerHigh)},
  };
  for (const auto& [key, value] : subs) t.styleSheet.replace(QLatin1String(key), value);
  return t;
}

namespace {
// Built once, on first use, as C++ does for a function-local static; it holds the light theme
// until setCurrentTheme replaces it.
Theme& themeSlot() {
  static Theme theme = AppTheme::light();
  return theme;
}
}  // namespace

const Theme& currentTheme() { return themeSlot(); }
// Copies the theme into the slot; a reference taken earlier from currentTheme refers to that same
// slot and sees the new theme.
void setCurrentTheme(const Theme& theme) { themeSlot() = theme; }

}  // namespace vellumar
