#pragma once
// The eye button at the bottom of the rail: shows and flips privacy mode.
#include <QToolButton>

#include "shared/theme/icons.h"

namespace vellumar {

class AppState;

class PrivacyToggle : public QToolButton {
  Q_OBJECT
 public:
  explicit PrivacyToggle(AppState& state, QWidget* parent = nullptr);
  // The Material icon the button shows with privacy mode on or off.
  static QString iconName(bool on);
  // That icon as the button shows it (its materialIcon).
  static IconPicture iconPicture(bool on);

 protected:
  // The icon is drawn in the theme's colours: again when the theme changes.
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  AppState& state_;
};

}  // namespace vellumar
