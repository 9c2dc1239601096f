#pragma once
// A labelled multi-line text field with its validation message under it: the counterpart of
// FormTextField for free text (a review, a diary entry). It is minLines to maxLines high and
// scrolls beyond that.
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace vellumar {

class FormTextArea : public QWidget {
  Q_OBJECT
 public:
  using Validator = std::function<std::optional<QString>(const QString&)>;
  FormTextArea(const QString& label, int minLines, int maxLines, const QString& hint = {}, Validator validator = {},
               QWidget* parent = nullptr);

  QPlainTextEdit* edit() const { return edit_; }
  QString text() const { return edit_->toPlainText(); }
  void setText(const QString& t) { edit_->setPlainText(t); }
  // Runs the validator and shows its message; true when the text passes.
  bool validate();
  std::optional<QString> errorText() const;

 private:
  void fitHeight();

  Validator validator_;
  int minLines_, maxLines_;
  QPlainTextEdit* edit_;
  QLabel* error_;
};

}  // namespace vellumar
