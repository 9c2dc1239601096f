#pragma once
// A form field for an amount: label, line edit with an optional suffix (a currency code), and the
// validation message under it. The field knows only what reads as an amount; the rules of what the
// amount may be (above 0, ...) are the form's, given by setFormRule from the draft's validate().
//
//   amount->setFormRule([this] { return messageFor(TxField::amount); });
//   validateFields({amount, ...});   // each shows its message, the first failing one takes focus
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "shared/widgets/field_parts.h"

class QLabel;
class QLineEdit;

namespace vellumar {

struct MoneyFieldOptions {
  bool autofocus = false;
  std::function<void()> onSubmit = {};  // Enter
  QString suffix = {};
};

// What the field itself refuses: unreadable → "请输入有效金额"; beyond what a draft may carry (so
// what could not be summed with other amounts) → "金额超出范围"; otherwise nothing.
std::optional<QString> moneyParseError(const QString& text);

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
  // The form's rule, checked once the text reads as an amount.
  void setFormRule(FormRule rule) { formRule_ = std::move(rule); }
  // Shows the message under the field (the parse error, else the form's); true when there is none.
  // Once shown, the message follows each edit.
  bool validate();
  std::optional<QString> errorText() const;
  QWidget* input() const;

 private:
  MoneyFieldOptions options_;
  FormRule formRule_;
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* suffix_ = nullptr;
  QLabel* error_;
};

}  // namespace vellumar
