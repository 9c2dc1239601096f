/*
 * Provides the button that shows and flips privacy mode. A click reads privacyModeProvider and
 * writes the opposite through setPrivacyMode. refresh redraws the icon, the tooltip and the spoken
 * action from the provider whenever the provider changes or the palette changes.
 */
#include "features/settings/ui/privacy_toggle.h"

#include <QEvent>

#include "shared/widgets/accessible.h"
#include "shared/state/app_state.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/state/settings_providers.h"
#include "shared/widgets/feedback.h"

namespace vellumar {

PrivacyToggle::PrivacyToggle(AppState& state, QWidget* parent) : QToolButton(parent), state_(state) {
  setObjectName(QStringLiteral("privacyToggle"));
  setIconSize(QSize(24, 24));
  connect(state_.get(privacyModeProvider), &ProviderBase::changed, this, &PrivacyToggle::refresh);
  connect(this, &QToolButton::clicked, this, [this] {
    // A provider without a value counts as off, so the first click turns the mode on.
    const bool on = state_.get(privacyModeProvider)->valueOr(false);
    setPrivacyMode(state_, !on, this);
  });
  refresh();
}

void PrivacyToggle::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) refresh();
}

QString PrivacyToggle::iconName(bool on) {
  return on ? QStringLiteral("visibility_off") : QStringLiteral("visibility_outlined");
}

IconPicture PrivacyToggle::iconPicture(bool on) {
  // The colour is read from currentTheme at call time, which is why a PaletteChange must redraw.
  return {iconName(on), currentTheme().scheme.onSurfaceVariant, 24, 1.0};
}

void PrivacyToggle::refresh() {
  const bool on = state_.get(privacyModeProvider)->valueOr(false);
  const IconPicture picture = iconPicture(on);
  setIcon(materialIcon(picture.name, picture.color, picture.pixelSize));
  setToolTip(on ? QStringLiteral("打码模式已开：金额显示为 ***，点击关闭")
                : QStringLiteral("打码模式：点击开启，界面金额显示为 ***（截图用）"));
  // What a press does, as a screen reader says it.
  setIconAction(this, on ? QStringLiteral("关闭打码模式") : QStringLiteral("开启打码模式"));
}

}  // namespace vellumar
