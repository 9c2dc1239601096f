#pragma once
// The trade editor's own fields:
//   TradeComboField   - a free text field whose drop-down button ("选择预设") offers preset texts;
//                       choosing one replaces the text;
//   FollowedPlanField - "按计划执行" / "没按计划", of which none need be chosen: choosing the
//                       chosen one again clears the choice.
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "shared/widgets/form_text_field.h"

class QAction;
class QPushButton;

namespace vellumar {

class TradeComboField : public FormTextField {
  Q_OBJECT
 public:
  TradeComboField(const QString& label, const QStringList& presets, Validator validator = {},
                  QWidget* parent = nullptr);
  QAction* presetAction() const { return presetAction_; }
  // Opens the presets under the field (and returns at once); the menu is the field's until it closes.
  void openPresets();
  QMenu* presetMenu() const { return menu_.data(); }
  const QStringList& presets() const { return presets_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QStringList presets_;
  QAction* presetAction_;
  QPointer<QMenu> menu_;  // deletes itself when it closes
};

class FollowedPlanField : public QWidget {
  Q_OBJECT
 public:
  FollowedPlanField(std::optional<bool> value, std::function<void(std::optional<bool>)> onChanged,
                    QWidget* parent = nullptr);
  std::optional<bool> value() const { return value_; }
  // As a click on the segment of `followed` would do.
  void press(bool followed);
  // Shows the value without telling the change handler (a reloaded trade).
  void setValue(std::optional<bool> value) {
    value_ = value;
    showValue(value);
  }
  QPushButton* button(bool followed) const { return followed ? yes_ : no_; }

 private:
  void showValue(std::optional<bool> v);

  std::optional<bool> value_;
  std::function<void(std::optional<bool>)> onChanged_;
  QPushButton* yes_;
  QPushButton* no_;
};

}  // namespace vellumar
