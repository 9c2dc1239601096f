#pragma once
// Fields of the form kit that offer choices:
//   ComboTextField  - a free text field drawn as a drop-down: its arrow ("选择预设") offers preset
//                     texts; choosing one replaces the text (a trade's 渠道, an account's 类型);
//   OptionalChoice  - two segments of which none need be chosen: choosing the chosen one again
//                     clears the choice ("按计划执行" / "没按计划").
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

class ComboTextField : public FormTextField {
  Q_OBJECT
 public:
  // Without a hint the field shows the shortest preset as its example ("如：冷静").
  ComboTextField(const QString& label, const QStringList& presets, Validator validator = {}, const QString& hint = {},
                 QWidget* parent = nullptr);
  QAction* presetAction() const { return presetAction_; }
  // Opens the presets under the field (and returns at once); the menu is the field's until it closes.
  void openPresets();
  QMenu* presetMenu() const { return menu_.data(); }
  const QStringList& presets() const { return presets_; }
  void setPresets(const QStringList& presets) { presets_ = presets; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QStringList presets_;
  QAction* presetAction_;
  QPointer<QMenu> menu_;  // deletes itself when it closes
};

class OptionalChoice : public QWidget {
  Q_OBJECT
 public:
  // The segment of true reads `yes`, that of false `no`.
  OptionalChoice(const QString& yes, const QString& no, std::optional<bool> value,
                 std::function<void(std::optional<bool>)> onChanged, QWidget* parent = nullptr);
  std::optional<bool> value() const { return value_; }
  // As a click on the segment of `which` would do.
  void press(bool which);
  // Shows the value without telling the change handler (a reloaded trade).
  void setValue(std::optional<bool> value) {
    value_ = value;
    showValue(value);
  }
  QPushButton* button(bool which) const { return which ? yes_ : no_; }

 private:
  void showValue(std::optional<bool> v);

  std::optional<bool> value_;
  std::function<void(std::optional<bool>)> onChanged_;
  QPushButton* yes_;
  QPushButton* no_;
};

}  // namespace vellumar
