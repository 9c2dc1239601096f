#pragma once
// Text looks that are not a role of the style sheet: figures that line up in columns, and a text
// colour or size chosen at run time (an amount's sign colour, a tile's value colour). Both go
// through the font and the palette, never through a style sheet of the widget's own.
#include <QColor>
#include <QFont>
#include <QWidget>

namespace vellumar {

// Qt 6.4 offers no font-feature switch ("tnum"), so the font's own digits are used; the CJK font
// the program ships with already draws them at one width.
inline QFont tabularFont(QFont base) { return base; }

inline void setTextColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  w->setPalette(p);
}

inline void setPixelSize(QWidget* w, int pixels, QFont::Weight weight = QFont::Normal) {
  QFont f = w->font();
  f.setPixelSize(pixels);
  if (weight != QFont::Normal) f.setWeight(weight);
  w->setFont(f);
}

}  // namespace vellumar
