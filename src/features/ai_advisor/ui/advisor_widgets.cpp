#include "features/ai_advisor/ui/advisor_widgets.h"

#include <QPushButton>
#include <QToolButton>

#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"

namespace vellumar {

QToolButton* compactIconButton(const QString& icon, const QString& tip, const char* name, QWidget* parent, QColor color,
                               int size) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  // A colour given stays (a star's amber); otherwise the icon follows the theme.
  b->setIcon(color.isValid() ? materialIcon(icon, color, size) : materialIcon(icon, &ColorScheme::onSurfaceVariant, size));
  b->setToolTip(tip);
  b->setAutoRaise(true);
  return b;
}

QPushButton* outlinedIconButton(const QString& icon, const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(materialIcon(icon, &ColorScheme::primary, 18), text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setProperty("variant", "outlined");
  return b;
}

}  // namespace vellumar
