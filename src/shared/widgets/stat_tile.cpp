#include "shared/widgets/stat_tile.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/widgets/text_style.h"

namespace vellumar {

StatTile::StatTile(const QString& label, const QString& value, std::optional<QColor> color, const QString& hint,
                   QWidget* parent)
    : QFrame(parent) {
  setProperty("role", "card");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 14);
  col->setSpacing(4);
  auto* l = new QLabel(label, this);
  l->setTextFormat(Qt::PlainText);
  l->setProperty("role", "labelSmall");
  col->addWidget(l);
  value_ = new QLabel(value, this);
  value_->setObjectName(QStringLiteral("statValue"));
  value_->setTextFormat(Qt::PlainText);
  QFont f = tabularFont(value_->font());
  f.setPixelSize(24);
  f.setWeight(QFont::DemiBold);
  value_->setFont(f);
  if (color) setTextColor(value_, *color);
  col->addWidget(value_);
  if (!hint.isEmpty()) {
    auto* h = new QLabel(hint, this);
    h->setTextFormat(Qt::PlainText);
    h->setWordWrap(true);
    h->setProperty("role", "bodySmall");
    col->addWidget(h);
  }
  // Tiles side by side are as high as the highest (one with a note under its amount): the extra
  // height goes below, so every tile's amount stands at the same height.
  col->addStretch(1);
}

QString StatTile::valueText() const { return value_->text(); }

}  // namespace vellumar
