/*
 * Builds a centred column of a 48-pixel, outline-coloured icon over a wrapping plain-text label,
 * with stretches above and below holding both in the middle of the space.
 */
#include "shared/widgets/empty_hint.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"

namespace vellumar {

EmptyHint::EmptyHint(const QString& text, const QString& iconName, QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->addStretch(1);
  auto* icon = new QLabel(this);
  setIconPicture(icon, iconName, &ColorScheme::outline, 48);
  icon->setAlignment(Qt::AlignCenter);
  col->addWidget(icon);
  auto* label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("emptyHintText"));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setProperty("role", "emptyHint");
  col->addWidget(label);
  col->addStretch(1);
}

// Finds the label by its object name on each call, so that name must stay as the constructor sets
// it.
QString EmptyHint::text() const { return findChild<QLabel*>(QStringLiteral("emptyHintText"))->text(); }

}  // namespace vellumar
