#pragma once
// A form field for an amount: label, line edit with an optional suffix (a currency code), and the
// validation message under it.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace vellumar {

struct MoneyFieldOptions {
  bool autofocus = false;
  bool allowZero = false;
  bool allowNegative = false;
  std::function<void()> onSubmit = {};  // Enter
  QString suffix = {};
};

// The field's rule, in this order: unreadable → "请输入有效金额"; negative when not allowed →
// "不能为负数"; zero when not allowed → "金额必须大于 0"; beyond what a draft may carry (so what
// could not be summed with other amounts) → "金额超出范围"; otherwise valid (nothing).
std::optional<QString> validateMoneyText(const QString& text, bool allowZero, bool allowNegative);

class MoneyField : public QWidget {
  Q_OBJECT
 public:
  MoneyField(const QString& label, const MoneyFieldOptions& options = {}, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QString text() const;
  void setText(const QString& text);
  void setLabel(const QString& label);
  // The text after the amount inside the field (a currency code); empty: none.
  void setSuffix(const QString& suffix);
  // Runs the rule and shows its message under the field; true when the text is valid.
  bool validate();
  std::optional<QString> errorText() const;

 private:
  MoneyFieldOptions options_;
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* suffix_ = nullptr;
  QLabel* error_;
};

}  // namespace vellumar
