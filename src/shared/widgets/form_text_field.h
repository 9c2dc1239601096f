#pragma once
// A labelled one-line text field with its validation message under it. The validator gives the
// message for a refused text, nothing for a good one; the message shows after validate() and
// follows each edit from then on.
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace vellumar {

class FormTextField : public QWidget {
  Q_OBJECT
 public:
  using Validator = std::function<std::optional<QString>(const QString&)>;
  FormTextField(const QString& label, const QString& hint = {}, Validator validator = {}, QWidget* parent = nullptr);

  QLineEdit* edit() const { return edit_; }
  QString text() const { return edit_->text(); }
  void setText(const QString& t) { edit_->setText(t); }
  void setLabel(const QString& label);
  void setValidator(Validator validator) { validator_ = std::move(validator); }
  // Runs the validator and shows its message; true when the text passes.
  bool validate();
  std::optional<QString> errorText() const;
  QWidget* input() const { return edit_; }

 private:
  Validator validator_;
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* error_;
};

// "请输入数字" for a trimmed, non-empty text that is no decimal number.
std::optional<QString> validateOptionalDecimal(const QString& text);

}  // namespace vellumar
