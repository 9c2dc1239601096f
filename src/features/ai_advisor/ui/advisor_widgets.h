#pragma once
// Small pieces the advisor's screens share: a compact icon button with a tooltip, and an outlined
// button with an icon and a text.
#include <QColor>
#include <QString>

class QPushButton;
class QToolButton;
class QWidget;

namespace vellumar {

// Icon only, flat until hovered; `color` defaults to the theme's variant text colour.
QToolButton* compactIconButton(const QString& icon, const QString& tip, const char* name, QWidget* parent,
                               QColor color = {}, int size = 18);
QPushButton* outlinedIconButton(const QString& icon, const QString& text, const char* name, QWidget* parent);

}  // namespace vellumar
