/*
 * Builds the two buttons the advisor's screens share. compactIconButton hands the size and colour
 * to iconButton, and outlinedIconButton makes a QPushButton with an 18-pixel icon in the primary
 * colour, marked by the "outlined" variant property. Both set the widget's object name from the
 * Latin-1 name they are given.
 */
#include "features/ai_advisor/ui/advisor_widgets.h"

#include <QPushButton>
#include <QToolButton>

#include "shared/widgets/accessible.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"

namespace vellumar {

QToolButton* compactIconButton(const QString& icon, const QString& tip, const char* name, QWidget* parent, QColor color,
                               int size) {
  auto* b = iconButton(icon, tip, parent, {.size = size, .color = color});
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

QPushButton* outlinedIconButton(const QString& icon, const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(materialIcon(icon, &ColorScheme::primary, 18), text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setProperty("variant", "outlined");
  return b;
}

}  // namespace vellumar
