#pragma once
// Material icons by name, drawn from the installed Material Icons font through its ligatures.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vellumar {

// Loads the icon font once; false when it is not installed (icons then draw nothing).
bool loadIconFont();
QFont iconFont(int pixelSize);
// The glyph text for an icon name. The font has only the filled style, so an "_outlined" name
// falls back to its filled form when the font lacks the outlined one.
QString iconGlyph(const QString& name);
QPixmap iconPixmap(const QString& name, const QColor& color, int pixelSize, qreal dpr = 1.0);
QIcon materialIcon(const QString& name, const QColor& color, int pixelSize = 24);

}  // namespace vellumar
