/*
 * Shows the last agent write as an icon over a caption, bound to an AiLastWriteProvider. build
 * lays out the two labels, connects the provider's changed signal to refresh and runs refresh
 * once, so the badge matches the current value from construction on. refresh hides the widget when
 * there is no mark; otherwise it fills the caption and tooltip from the mark and draws the icon
 * the first time it shows. changeEvent redraws the icon on a palette change, but only once it has
 * been drawn.
 */
#include "mcp/ui/ai_write_badge.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "shared/state/app_state.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "mcp/server/mcp_context.h"
#include "mcp/ui/ai_last_write_provider.h"

namespace vellumar {

namespace {
constexpr int kIconSize = 18;
}

AiWriteBadge::AiWriteBadge(AppState& state, QWidget* parent)
    : QWidget(parent), provider_(static_cast<AiLastWriteProvider*>(state.get(aiLastWriteProvider))) {
  build();
}

AiWriteBadge::AiWriteBadge(AiLastWriteProvider* provider, QWidget* parent) : QWidget(parent), provider_(provider) {
  build();
}

void AiWriteBadge::build() {
  setObjectName(QStringLiteral("aiWriteBadge"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(2);
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("aiWriteBadgeIcon"));
  // Drawn when the badge is first shown: without a mark it stays hidden, and the window's first
  // frame does not draw an icon nobody sees.
  icon_->setAlignment(Qt::AlignCenter);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("aiWriteBadgeLabel"));
  label_->setProperty("role", "caption");
  label_->setAlignment(Qt::AlignCenter);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  column->addWidget(label_, 0, Qt::AlignHCenter);
  connect(provider_, &ProviderBase::changed, this, &AiWriteBadge::refresh);
  refresh();
}

QString AiWriteBadge::labelText() const { return label_->text(); }

void AiWriteBadge::paintIcon() {
  // Scaling by devicePixelRatioF keeps the pixmap sharp on high-density screens.
  icon_->setPixmap(iconPixmap(QStringLiteral("smart_toy_outlined"), currentTheme().scheme.onSurfaceVariant, kIconSize,
                              devicePixelRatioF()));
}

void AiWriteBadge::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // An icon never drawn stays undrawn here, so a hidden badge does no drawing on theme changes.
  if (event->type() == QEvent::PaletteChange && icon_ && !icon_->pixmap().isNull()) paintIcon();
}

void AiWriteBadge::refresh() {
  const auto& value = provider_->value();
  // An empty provider value and an empty mark inside it both count as no mark.
  if (!value || !*value) {
    // Hidden widgets take no room in the rail's layout.
    label_->clear();
    setToolTip(QString());
    hide();
    return;
  }
  label_->setText(QString::fromStdString(mcp::aiWriteLabel(**value)));
  setToolTip(QString::fromStdString(mcp::aiWriteTooltip(**value)));
  if (icon_->pixmap().isNull()) paintIcon();
  show();
}

}  // namespace vellumar
