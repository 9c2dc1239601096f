/*
 * Builds the window's light and dark themes from one seed colour and holds the theme currently in
 * use. The seed is converted to CIELAB lightness, chroma and hue, which give five tonal palettes.
 * Each scheme role takes one palette at a fixed tone, with chroma lowered until the colour fits in
 * sRGB. build turns a scheme into a QPalette and into a style sheet whose %NAME% placeholders are
 * filled in one pass. currentTheme and setCurrentTheme share one process-wide slot, which is
 * filled with the light theme only if it is read before any set. themeApplied then calls the
 * callbacks registered with onThemeChange.
 */
#include "shared/theme/app_theme.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>

namespace vellumar {

namespace {

// Tones are the L* of CIELAB, so a tone reads equally light whatever its hue; the chroma is
// lowered until the colour fits in sRGB.
struct Lch {
  // l is L* from 0 (black) to 100 (white), c is the distance from the grey axis in the a*b* plane,
  // and h is the angle of that point.
  double l, c, h;  // h in degrees
};

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
// The inverse of srgbToLinear, with the matching break at 0.0031308 (that is, 0.04045 / 12.92).
// fromLch clamps its input to 0..1 first, so the fractional power never gets a negative base.
double linearToSrgb(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

// The reference white that XYZ values are divided by before the L*a*b* step. sRGB white (1, 1, 1)
// gives XYZ within a hair of these values, so it lands at about 1 on each axis and at L* 100.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

// The CIELAB companding step: a cube root above 216/24389 (about 0.0089) and a straight line below
// it, and the two meet at that point. A luminance of 0.18 has a cube root of about 0.565, so L* =
// 116 × 0.565 − 16, about 49.5.
double labF(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; }
// Inverts labF by testing the cube against the same break, so small values go back through the
// straight line. L* 50 gives fy = 66 / 116 ≈ 0.569 and a luminance of about 0.184.
double labFInv(double t) {
  const double t3 = t * t * t;
  return t3 > 216.0 / 24389.0 ? t3 : (116.0 * t - 16.0) / (24389.0 / 27.0);
}

// Linearises the channels, turns them into XYZ, scales by the reference white, then takes L*a*b*
// to polar form. White comes out at L* 100 with chroma near 0. For any grey, the hue is left to
// round-off and carries no meaning.
Lch toLch(QColor c) {
  const double r = srgbToLinear(c.redF()), g = srgbToLinear(c.greenF()), b = srgbToLinear(c.blueF());
  // The sRGB-to-XYZ matrix on linear channels; its middle row is the luminance that
  // relativeLuminance also uses.
  const double x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
  const double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
  const double L = 116.0 * fy - 16.0, A = 500.0 * (fx - fy), B = 200.0 * (fy - fz);
  double h = std::atan2(B, A) * 180.0 / M_PI;
  // atan2 returns −180..180 degrees; adding 360 to negatives keeps every hue in 0..360, so −90
  // becomes 270.
  if (h < 0) h += 360.0;
  return {L, std::hypot(A, B), h};
}

// The way back: polar to a*b*, then XYZ, then linear sRGB. It returns false and leaves out
// untouched when any linear channel lies outside 0..1 by more than eps, meaning the colour has no
// sRGB form. Overshoots within eps come only from round-off at the gamut's edge and are clamped
// away.
bool fromLch(const Lch& lch, QColor* out) {
  const double hr = lch.h * M_PI / 180.0;
  const double A = lch.c * std::cos(hr), B = lch.c * std::sin(hr);
  // fy depends on L* alone; a* and b* move fx and fz away from it.
  const double fy = (lch.l + 16.0) / 116.0, fx = fy + A / 500.0, fz = fy - B / 200.0;
  const double x = kXn * labFInv(fx), y = kYn * labFInv(fy), z = kZn * labFInv(fz);
  // The inverse of the matrix in toLch, giving linear sRGB channels that are tested against 0..1
  // just below.
  const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
  const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
  const double b = 0.0557 * x - 0.2040 * y + 1.0570 * z;
  constexpr double eps = 1e-4;
  if (r < -eps || g < -eps || b < -eps || r > 1 + eps || g > 1 + eps || b > 1 + eps) return false;
  // Clamps the linear value to 0..1 so the power in linearToSrgb stays real, then clamps the
  // encoded value again so each channel passed to QColor stays within 0..1.
  auto ch = [](double v) { return std::clamp(linearToSrgb(std::clamp(v, 0.0, 1.0)), 0.0, 1.0); };
  *out = QColor::fromRgbF(float(ch(r)), float(ch(g)), float(ch(b)));
  return true;
}

// One hue at one target chroma; tone(t) gives the colour at lightness t, or the most colourful one
// at that lightness that fits in sRGB.
struct TonalPalette {
  double hue, chroma;
  QColor tone(double t) const {
    // Tones at or beyond the ends are exact black and white rather than the result of the search,
    // since sRGB has only those two colours at L* 0 and 100.
    if (t <= 0) return QColor(0, 0, 0);
    if (t >= 100) return QColor(255, 255, 255);
    QColor out;
    // Lowers the chroma in steps of 0.5 until the colour fits, keeping hue and tone and giving up
    // only colourfulness. A chroma of 48 takes at most 97 tries.
    for (double c = chroma; c >= 0; c -= 0.5)
      if (fromLch({t, c, hue}, &out)) return out;
    // Reached when the steps miss zero. A chroma of 48.3 tries 48.3, 47.8 and so on down to 0.3,
    // and the next step of −0.2 ends the loop. If none of those fit, the plain grey of this tone
    // is used, whose result is not checked.
    fromLch({t, 0, hue}, &out);
    return out;
  }
};

}  // namespace

// Only the seed's hue is kept for the four seed palettes. The error palette has a fixed hue of 40
// and chroma of 80, so error colours are the same whatever the seed.
ColorScheme AppTheme::schemeFromSeed(QColor seed, bool dark) {
  const Lch s = toLch(seed);
  // The primary keeps the seed's chroma but never less than 48, so a dull seed still gives a
  // coloured primary: a seed of chroma 70 keeps 70, while one of 20 is raised to 48. The
  // secondary, neutral and neutral-variant palettes take the seed's hue at chroma 16, 4 and 8.
  const TonalPalette p{s.h, std::max(s.c, 48.0)};
  const TonalPalette sec{s.h, 16.0};
  const TonalPalette n{s.h, 4.0};
  const TonalPalette nv{s.h, 8.0};
  const TonalPalette e{40.0, 80.0};
  ColorScheme c;
  c.dark = dark;
  // Light scheme: accents are at tone 40 with on-colours at 100, and containers are at 90 with
  // their text at 10. The surface sits at 98, and the containers darken from Low (96) to Highest
  // (90).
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
    // Dark scheme: accents are at 80 over on-colours at 20, and containers are at 30 with text at
    // 90. The surface is at tone 6, and the containers lighten from Low (10) to Highest (22).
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

// Gives each control part a scheme role. Rings, borders, off tracks, grooves and scroll handles
// use outline colours, and chosen parts use the primary, so controls follow the seed and the dark
// flag with the rest of the scheme.
ControlColors controlColorsOf(const ColorScheme& c) {
  ControlColors k;
  k.radioRing = c.onSurfaceVariant;
  k.radioChosen = c.primary;
  k.checkBorder = c.onSurfaceVariant;
  k.checkFill = c.primary;
  k.switchOffTrack = c.outline;
  k.switchOnTrack = c.primary;
  k.sliderGroove = c.outline;
  k.sliderHandle = c.primary;
  k.scrollHandle = c.outline;
  // Not a faded copy of the text (38 % of it reads under 3:1 on a dialog in the dark theme).
  k.disabledText = c.outline;
  return k;
}

// Pairs each kind of background with its colour. These are the same roles build gives the
// palette's window (surface) and the sheet's cards, menus and dialogs (surfaceContainerLow,
// surfaceContainer, surfaceContainerHigh).
std::vector<std::pair<const char*, QColor>> controlBackgrounds(const ColorScheme& c) {
  return {{"window", c.surface}, {"card", c.surfaceContainerLow}, {"menu", c.surfaceContainer},
          {"dialog", c.surfaceContainerHigh}};
}

namespace {
// Luminance in 0..1 from the linearised channels, weighted by the luminance row of the matrix in
// toLch; alpha is ignored.
double relativeLuminance(const QColor& c) {
  return 0.2126 * srgbToLinear(c.redF()) + 0.7152 * srgbToLinear(c.greenF()) + 0.0722 * srgbToLinear(c.blueF());
}
}  // namespace

// The lighter luminance plus 0.05 over the darker plus 0.05. The order of the arguments does not
// matter, and the result runs from 1 for equal colours to 21 for white against black (1.05 /
// 0.05).
double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {
// The sheet with each %NAME% written as its colour, in one pass over it (a pass per name would
// copy the whole sheet seventy times at every start).
QString withColours(const QString& sheet, std::span<const std::pair<const char*, QString>> colours) {
  // The reserve is only a size hint; a result that grows past it still fits.
  QString out;
  out.reserve(sheet.size() + sheet.size() / 8);
  const QStringView text(sheet);
  // done is the index just past what has already been copied to out; each round copies from done
  // up to the next placeholder or stray % sign.
  qsizetype done = 0;
  // Each round searches from done rather than past close. That way, when a pair of % signs turns
  // out not to enclose a name, its second % is tried as the opening of the next one.
  for (qsizetype open = text.indexOf(u'%'); open >= 0; open = text.indexOf(u'%', done)) {
    const qsizetype close = text.indexOf(u'%', open + 1);
    // A last % with no partner ends the search. The text from done onward, that % included, is
    // copied unchanged after the loop.
    if (close < 0) break;
    // The candidate keeps both % signs, as the keys of subs do, and is compared whole. So %INV%
    // never matches inside %ON_INV%, and the order of the entries in subs does not matter.
    const QStringView name = text.mid(open, close - open + 1);
    const auto it = std::find_if(colours.begin(), colours.end(),
                                 [name](const auto& entry) { return name == QLatin1String(entry.first); });
    // In "50% %PRIMARY%", the first pair encloses "% ", which is no name: "50% " is copied, done
    // moves to the % before PRIMARY, and the next round finds %PRIMARY% from there. A placeholder
    // missing from subs stays in the sheet as written.
    if (it == colours.end()) {
      // Not a name: the first % stays as it is, the second may open one.
      out += text.mid(done, close - done);
      done = close;
      continue;
    }
    // A known name: copy the text before it, then its colour, and move done past the closing %.
    out += text.mid(done, open - done);
    out += it->second;
    done = close + 1;
  }
  out += text.mid(done);
  return out;
}
}  // namespace

// Each call builds its theme afresh; nothing is cached here.
Theme AppTheme::light() { return build(false); }
Theme AppTheme::dark() { return build(true); }

// Builds one theme: the scheme from the seed, a QPalette for whatever draws from the palette, and
// the style sheet filled from the same scheme.
Theme AppTheme::build(bool dark) {
  Theme t;
  t.scheme = schemeFromSeed(QColor::fromRgba(kSeedColor), dark);
  const ColorScheme& c = t.scheme;

  // setColor with a role alone sets that colour for every state. So Base, Button and the other
  // roles look the same when disabled; only Text, WindowText and ButtonText get their own disabled
  // colour further down.
  QPalette pal;
  pal.setColor(QPalette::Window, c.surface);
  pal.setColor(QPalette::WindowText, c.onSurface);
  pal.setColor(QPalette::Base, c.surface);
  pal.setColor(QPalette::AlternateBase, c.surfaceContainerLow);
  pal.setColor(QPalette::Text, c.onSurface);
  pal.setColor(QPalette::Button, c.surfaceContainerLow);
  pal.setColor(QPalette::ButtonText, c.primary);
  pal.setColor(QPalette::Highlight, c.primary);
  pal.setColor(QPalette::HighlightedText, c.onPrimary);
  pal.setColor(QPalette::ToolTipBase, c.inverseSurface);
  pal.setColor(QPalette::ToolTipText, c.onInverseSurface);
  pal.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
  pal.setColor(QPalette::Link, c.primary);
  pal.setColor(QPalette::Mid, c.outlineVariant);
  pal.setColor(QPalette::Dark, c.outline);
  // Computed once and used twice: for the palette's disabled text just below and for the control
  // placeholders of the sheet.
  const ControlColors k = controlColorsOf(c);
  pal.setColor(QPalette::Disabled, QPalette::Text, k.disabledText);
  pal.setColor(QPalette::Disabled, QPalette::WindowText, k.disabledText);
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, k.disabledText);
  t.palette = pal;

  // Writes a colour as #RRGGBB, which drops any alpha; see-through fills go through alpha below
  // instead.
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
QLineEdit:disabled, QComboBox:disabled { color: %DISABLED_TEXT%; border-color: %DISABLED_FILL%; }
QLineEdit:read-only { background: %DISABLED_FILL%; }
QLineEdit[invalid="true"], QComboBox[invalid="true"], QPlainTextEdit[invalid="true"] { border: 2px solid %ERROR%; padding: 5px 9px; }
QLineEdit[role="secret"] { lineedit-password-character: 8226; }
QComboBox { combobox-popup: 0; }
QComboBox[empty="true"] { color: %OUTLINE%; }
QComboBox QAbstractItemView { background: %MENU%; border: 1px solid %OUTLINE_VARIANT%; outline: none; padding: 4px 0; }
QLabel[role="fieldError"] { color: %ERROR%; font-size: 12px; }
QLabel[role="fieldLabel"] { color: %ON_SURFACE_VARIANT%; font-size: 12px; }
QPushButton { border: none; border-radius: 18px; padding: 8px 18px; min-height: 20px; color: %PRIMARY%; background: transparent; font-weight: 500; }
QPushButton:hover { background: %HOVER%; }
QPushButton:disabled { color: %DISABLED_TEXT%; }
QPushButton[variant="filled"] { background: %PRIMARY%; color: %ON_PRIMARY%; }
QPushButton[variant="filled"]:hover { background: %PRIMARY_HOVER%; }
QPushButton[variant="danger"] { background: %ERROR%; color: %ON_ERROR%; }
QPushButton[variant="danger"]:hover { background: %ERROR_HOVER%; }
QPushButton[variant="filled"]:disabled, QPushButton[variant="danger"]:disabled { background: %DISABLED_FILL%; color: %DISABLED_TEXT%; }
QPushButton[variant="outlined"] { border: 1px solid %OUTLINE%; }
QPushButton[variant="tonal"] { background: %SECONDARY_CONTAINER%; color: %ON_SECONDARY_CONTAINER%; }
QPushButton[variant="tonal"]:hover { background: %TONAL_HOVER%; }
QPushButton[variant="tonal"]:disabled { background: %DISABLED_FILL%; color: %DISABLED_TEXT%; }
QPushButton[role="yearChoice"] { border: 1px solid transparent; border-radius: 16px; padding: 6px 0px; color: %ON_SURFACE%; font-weight: 400; }
QPushButton[role="yearChoice"][current="true"] { border-color: %PRIMARY%; color: %PRIMARY%; }
QPushButton[role="yearChoice"]:checked { background: %PRIMARY%; color: %ON_PRIMARY%; border-color: %PRIMARY%; }
QPushButton[variant="outlined"]:disabled { border-color: %DISABLED_FILL%; }
QPushButton[role="dateButton"] { padding: 0px 14px; min-height: 0px; border-radius: 10px; }
QPushButton[role="monthButton"] { font-size: 18px; }
QPushButton[role="segment"] { border: 1px solid %OUTLINE%; border-radius: 0px; padding: 6px 14px; color: %ON_SURFACE%; background: transparent; }
QPushButton[role="segment"][position="first"] { border-top-left-radius: 8px; border-bottom-left-radius: 8px; }
QPushButton[role="segment"][position="last"] { border-top-right-radius: 8px; border-bottom-right-radius: 8px; }
QPushButton[role="segment"][position="middle"], QPushButton[role="segment"][position="first"] { border-right: none; }
QPushButton[role="segment"]:checked { background: %SECONDARY_CONTAINER%; color: %ON_SECONDARY_CONTAINER%; }
QPushButton[role="segment"]:hover:!checked { background: %HOVER%; }
QPushButton[role="chip"] { border: 1px solid %OUTLINE%; border-radius: 8px; padding: 6px 14px; color: %ON_SURFACE_VARIANT%; }
QPushButton[role="chip"]:checked { background: %SECONDARY_CONTAINER%; color: %ON_SECONDARY_CONTAINER%; border-color: %SECONDARY_CONTAINER%; }
QPushButton[role="dangerText"] { color: %ERROR%; }
QPushButton[role="option"] { text-align: left; border-radius: 4px; padding: 10px 16px; color: %ON_SURFACE%; }
QPushButton[role="option"]:disabled { color: %OUTLINE%; }
QCheckBox { spacing: 8px; color: %ON_SURFACE%; }
QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid %CHECK_BORDER%; border-radius: 3px; background: transparent; }
QCheckBox::indicator:checked { border-color: %CHECK_FILL%; background: %CHECK_FILL%; image: url(:/vellumar/theme/check.svg); }
QCheckBox::indicator:disabled { border-color: %DISABLED_FILL%; }
QCheckBox::indicator:checked:disabled { background: %DISABLED_FILL%; }
QRadioButton { spacing: 8px; color: %ON_SURFACE%; }
QRadioButton::indicator { width: 14px; height: 14px; border: 2px solid %RADIO_RING%; border-radius: 9px; background: transparent; }
QRadioButton::indicator:checked { border-color: %RADIO_CHOSEN%; background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %RADIO_CHOSEN%, stop:0.55 %RADIO_CHOSEN%, stop:0.65 transparent, stop:1 transparent); }
QRadioButton::indicator:disabled { border-color: %DISABLED_TEXT%; }
QRadioButton:disabled, QCheckBox:disabled { color: %DISABLED_TEXT%; }
QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %SLIDER_GROOVE%; }
QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %SLIDER_HANDLE%; }
QSlider::handle:horizontal { width: 16px; height: 16px; margin: -6px 0px; border-radius: 8px; background: %SLIDER_HANDLE%; }
QScrollBar:vertical { width: 10px; background: transparent; margin: 0px; }
QScrollBar:horizontal { height: 10px; background: transparent; margin: 0px; }
QScrollBar::handle:vertical { background: %SCROLL_HANDLE%; border-radius: 3px; min-height: 24px; margin: 2px; }
QScrollBar::handle:horizontal { background: %SCROLL_HANDLE%; border-radius: 3px; min-width: 24px; margin: 2px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: transparent; border: none; }
QToolButton { border: none; border-radius: 18px; padding: 6px; background: transparent; color: %ON_SURFACE_VARIANT%; }
QToolButton:hover { background: %HOVER%; }
QToolButton[role="more"]::menu-indicator { image: none; width: 0px; }
QFrame[role="card"] { background: %CARD%; border: none; border-radius: 16px; }
QFrame[role="card"][tone="secondary"] { background: %SECONDARY_CONTAINER%; }
QFrame[tone="secondary"] QPushButton[variant="tonal"] { background: %CARD%; color: %ON_SECONDARY_CONTAINER%; }
QProgressBar[role="bar"] { border: none; border-radius: 3px; background: %SURFACE_HIGHEST%; min-height: 6px; max-height: 6px; }
QProgressBar[role="bar"]::chunk { border-radius: 3px; background: %PRIMARY%; }
QProgressBar[role="bar"][tone="error"]::chunk { background: %ERROR%; }
QProgressBar[role="bar"][tone="amber"]::chunk { background: #F5A524; }
QProgressBar[role="bar"][tone="success"]::chunk { background: #30A46C; }
QFrame[role="inputChip"] { border: 1px solid %OUTLINE%; border-radius: 8px; background: transparent; }
QFrame[role="inputChip"] QPushButton { border: none; border-radius: 8px; padding: 5px 4px 5px 12px; min-height: 18px; color: %ON_SURFACE_VARIANT%; font-weight: 400; }
QFrame[role="inputChip"] QToolButton { padding: 2px; border-radius: 10px; margin-right: 4px; }
QPushButton[role="chip"][chip="filter"]:checked { padding-left: 10px; }
QWidget[role="cardHeader"] { background: %CARD_HEADER%; border-top-left-radius: 16px; border-top-right-radius: 16px; }
QLabel[role="rowTitle"][muted="true"] { color: %OUTLINE%; }
QLabel[role="rowTitle"][strong="true"] { font-weight: 600; }
QFrame[role="tile"]:hover { background: %TILE_HOVER%; }
QFrame[role="divider"] { background: %OUTLINE_VARIANT%; border: none; }
QFrame[role="dropLine"] { background: %PRIMARY%; border: none; }
QWidget[role="rail"] { background: %RAIL%; }
QScrollArea#railScroll QScrollBar:vertical { width: 6px; background: transparent; margin: 0px; }
QScrollArea#railScroll QScrollBar::handle:vertical { background: %SCROLL_HANDLE%; margin: 0px; border-radius: 3px; min-height: 24px; }
QScrollArea#railScroll QScrollBar::add-line:vertical, QScrollArea#railScroll QScrollBar::sub-line:vertical { height: 0px; }
QScrollArea#railScroll QScrollBar::add-page:vertical, QScrollArea#railScroll QScrollBar::sub-page:vertical { background: none; }
QListView[role="rowList"] { background: transparent; border: none; outline: none; }
QDialog { background: %DIALOG%; }
QScrollArea[role="dialogBody"], QScrollArea[role="dialogBody"] > QWidget > QWidget { background: transparent; }
QScrollArea[role="plainScroll"], QScrollArea[role="plainScroll"] > QWidget > QWidget { background: transparent; }
/* Every scroll area's content shows what it lies on (the page, a card, a dialog): filled by it as well, it would be painted twice. */
QScrollArea > QWidget > QWidget { background: transparent; }
QLabel[role="dialogTitle"] { font-size: 22px; color: %ON_SURFACE%; }
QLabel[role="headlineSmall"] { font-size: 24px; color: %ON_SURFACE%; }
QLabel[role="titleMedium"] { font-size: 16px; color: %ON_SURFACE%; }
QLabel[role="bodyMedium"] { font-size: 14px; color: %ON_SURFACE_VARIANT%; }
QLabel[role="bodySmall"] { font-size: 12px; color: %ON_SURFACE_VARIANT%; }
QLabel[role="labelSmall"] { font-size: 14px; color: %OUTLINE%; }
QLabel[role="emptyHint"] { color: %OUTLINE%; }
QLabel[role="rowTitle"] { font-size: 14px; color: %ON_SURFACE%; }
QLabel[role="rowSubtitle"] { font-size: 12px; color: %ON_SURFACE_VARIANT%; }
QLabel[role="dayLabel"] { font-size: 14px; font-weight: 500; color: %ON_SURFACE%; }
QLabel[role="tileTitle"] { font-size: 15px; color: %ON_SURFACE%; }
QLabel[role="sectionTitle"] { font-size: 16px; font-weight: 600; color: %ON_SURFACE%; }
QLabel[role="caption"] { font-size: 11px; color: %ON_SURFACE_VARIANT%; }
QLabel[role="captionOutline"] { font-size: 12px; color: %OUTLINE%; }
QLabel[role="compactChip"] { font-size: 12px; color: %ON_SURFACE_VARIANT%; border: 1px solid %OUTLINE_VARIANT%; border-radius: 6px; padding: 1px 8px; }
QSpinBox[role="timeBox"] { font-size: 32px; padding: 6px 10px; }
QLabel[role="timeColon"] { font-size: 32px; color: %ON_SURFACE%; }
QLabel[role="notice"] { background: %SECONDARY_CONTAINER%; color: %ON_SECONDARY_CONTAINER%; border-radius: 12px; padding: 12px 14px; font-size: 14px; }
QFrame[role="bubbleUser"] { background: %SECONDARY_CONTAINER%; border: none; border-radius: 12px; }
QFrame[role="bubbleAi"] { background: %DIALOG%; border: none; border-radius: 12px; }
QLabel[role="bubbleLabel"] { color: %PRIMARY%; font-size: 13px; font-weight: 500; }
QLabel[role="errorText"] { color: %ERROR%; font-size: 14px; }
*[role="markdown"] { border: none; background: transparent; padding: 0px; color: %ON_SURFACE%; }
QLabel[tone="gain"] { color: #E5484D; }
QLabel[tone="loss"] { color: #30A46C; }
QLabel[role="chartTooltip"] { background: %INV%; color: %SURFACE%; border-radius: 4px; padding: 4px 8px; font-size: 12px; }
QLabel[role="toast"] { background: %INV%; color: %ON_INV%; border-radius: 4px; padding: 14px 16px; font-size: 14px; }
QFrame[role="lastingToast"] { background: %INV%; border: none; border-radius: 4px; }
QFrame[role="lastingToast"] QLabel { background: transparent; color: %ON_INV%; font-size: 14px; }
QFrame[role="lastingToast"] QToolButton { color: %ON_INV%; font-size: 18px; padding: 0px 6px; border-radius: 14px; min-width: 28px; min-height: 28px; }
QFrame[role="lastingToast"] QToolButton:hover, QFrame[role="lastingToast"] QToolButton:focus { background: %INV_HOVER%; }
QTabBar::tab { padding: 10px 16px; border: none; color: %ON_SURFACE_VARIANT%; background: transparent; }
QTabBar::tab:selected { color: %PRIMARY%; border-bottom: 2px solid %PRIMARY%; }
QTabBar[dense="true"]::tab { padding: 10px 8px; }
QTabBar QToolButton { padding: 0px; border-radius: 16px; }
QScrollArea { border: none; background: transparent; }
QGraphicsView[role="chartView"] { border: none; background: transparent; }
QTableView[role="dataTable"] { border: none; background: transparent; color: %ON_SURFACE%; selection-background-color: %HOVER%; selection-color: %ON_SURFACE%; outline: none; }
QTableView[role="dataTable"]::item { padding: 0px 12px; border-bottom: 1px solid %OUTLINE_VARIANT%; }
QTableView[role="dataTable"] QHeaderView { background: transparent; }
QTableView[role="dataTable"] QHeaderView::section { background: transparent; border: none; border-bottom: 1px solid %OUTLINE_VARIANT%; padding: 10px 12px; color: %ON_SURFACE_VARIANT%; font-weight: 500; }
QCalendarWidget QWidget#qt_calendar_navigationbar { background: %SURFACE_HIGHEST%; }
QCalendarWidget QToolButton { color: %ON_SURFACE%; font-weight: 500; border-radius: 8px; padding: 4px 8px; }
QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }
QCalendarWidget QMenu { background: %MENU%; color: %ON_SURFACE%; }
QCalendarWidget QSpinBox { border: none; color: %ON_SURFACE%; background: transparent; }
QCalendarWidget QAbstractItemView:enabled { color: %ON_SURFACE%; background: %DIALOG%; alternate-background-color: %DIALOG%; selection-background-color: %PRIMARY%; selection-color: %ON_PRIMARY%; outline: none; }
QCalendarWidget QAbstractItemView:disabled { color: %DISABLED_TEXT%; }
)");
  // Writes a colour with the given opacity as #AARRGGBB; 0.08 gives an alpha byte of about 20 (hex
  // 14). Hover and disabled fills use it, so they tint whatever lies beneath.
  auto alpha = [](QColor col, float a) {
    col.setAlphaF(a);
    return col.name(QColor::HexArgb);
  };
  // In the light theme, hovered filled and danger buttons go 15 % lighter. In the dark theme,
  // lighter() with a factor under 100 returns a darker colour, so they dim instead.
  auto primaryHover = c.primary.lighter(dark ? 90 : 115);
  auto errorHover = c.error.lighter(dark ? 90 : 115);
  // Each placeholder with its colour. Hover tints are 8 % of the primary (6 % for tiles), and the
  // card header is half-transparent highest container. The rail shares the card's colour, and the
  // tonal hover is lighter in the dark theme but darker in the light one.
  const std::pair<const char*, QString> subs[] = {
      {"%ON_INV%", n(c.onInverseSurface)}, {"%INV_HOVER%", alpha(c.onInverseSurface, 0.16f)},
      {"%INV%", n(c.inverseSurface)}, {"%SURFACE%", n(c.surface)},
      {"%OUTLINE_VARIANT%", n(c.outlineVariant)}, {"%OUTLINE%", n(c.outline)},
      {"%ON_SURFACE_VARIANT%", n(c.onSurfaceVariant)}, {"%ON_SURFACE%", n(c.onSurface)},
      {"%ON_PRIMARY%", n(c.onPrimary)}, {"%PRIMARY_HOVER%", n(primaryHover)}, {"%PRIMARY%", n(c.primary)},
      {"%ON_ERROR%", n(c.onError)}, {"%ERROR_HOVER%", n(errorHover)}, {"%ERROR%", n(c.error)},
      {"%HOVER%", alpha(c.primary, 0.08f)}, {"%TILE_HOVER%", alpha(c.primary, 0.06f)},
      // The disabled state of Material: 12% of the text colour as fill, 38% as text.
      {"%DISABLED_FILL%", alpha(c.onSurface, 0.12f)}, {"%DISABLED_TEXT%", n(k.disabledText)},
      {"%RADIO_RING%", n(k.radioRing)}, {"%RADIO_CHOSEN%", n(k.radioChosen)}, {"%CHECK_BORDER%", n(k.checkBorder)},
      {"%CHECK_FILL%", n(k.checkFill)}, {"%SLIDER_GROOVE%", n(k.sliderGroove)}, {"%SLIDER_HANDLE%", n(k.sliderHandle)},
      {"%SCROLL_HANDLE%", n(k.scrollHandle)},
      {"%TONAL_HOVER%", n(dark ? c.secondaryContainer.lighter(115) : c.secondaryContainer.darker(106))},
      {"%SECONDARY_CONTAINER%", n(c.secondaryContainer)}, {"%ON_SECONDARY_CONTAINER%", n(c.onSecondaryContainer)},
      {"%SURFACE_HIGHEST%", n(c.surfaceContainerHighest)}, {"%MENU%", n(c.surfaceContainer)},
      {"%CARD%", n(c.surfaceContainerLow)}, {"%RAIL%", n(c.surfaceContainerLow)},
      {"%DIALOG%", n(c.surfaceContainerHigh)},
      {"%CARD_HEADER%", alpha(c.surfaceContainerHighest, 0.5f)},
  };
  // The single substitution pass over the whole sheet; the raw text assigned above is replaced by
  // its filled copy.
  t.styleSheet = withColours(t.styleSheet, subs);
  return t;
}

namespace {
// The light theme until one is set; built on the first read only, so a start that sets its theme
// before anything reads it builds one theme, not two.
Theme& themeSlot() {
  // A default Theme until currentTheme or setCurrentTheme first fills it.
  static Theme theme;
  return theme;
}
// Used up by whichever comes first, a first read or a first set, so the light theme is built at
// most once here.
std::once_flag& themeChosen() {
  static std::once_flag once;
  return once;
}
}  // namespace

// If no theme was set earlier, the first call builds the light theme; every later call only
// returns the slot. The reference names the slot itself, so it shows any theme set afterwards.
const Theme& currentTheme() {
  std::call_once(themeChosen(), [] { themeSlot() = AppTheme::light(); });
  return themeSlot();
}
// The empty call_once uses up the flag, so a later first read cannot overwrite this theme with the
// light one. Nothing is emitted here; watchers run only when themeApplied is called.
void setCurrentTheme(const Theme& theme) {
  std::call_once(themeChosen(), [] {});
  themeSlot() = theme;
}

// One process-wide sender, made on first use.
ThemeSignal& ThemeSignal::instance() {
  static ThemeSignal signal;
  return signal;
}

// owner is the connection's context, so restyle is no longer called once owner is destroyed, and
// it runs in owner's thread.
void onThemeChange(QObject* owner, std::function<void()> restyle) {
  QObject::connect(&ThemeSignal::instance(), &ThemeSignal::applied, owner, std::move(restyle));
}

// Every restyle registered through onThemeChange whose owner still exists runs on this emission.
void themeApplied() { emit ThemeSignal::instance().applied(); }

}  // namespace vellumar
