/*
 * Builds a labelled one-line text field with its validation message under it, plus an
 * optional-decimal validator for such fields. The validator returns a message for a refused text
 * and nothing for a good one. validate() shows that message, and each later user edit runs the
 * validator again while the message is visible.
 */
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/field_parts.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "core/money/decimal.h"
#include "core/utils/text.h"

namespace vellumar {

std::optional<QString> validateOptionalDecimal(const QString& text) {
  // Surrounding spaces are ignored. " 12.5 " trims to "12.5", which parses, so it passes; "abc"
  // gets the message.
  const std::string t = text::trim(text.toStdString());
  // A blank field passes, so the number stays optional.
  if (t.empty() || Decimal::parse(t)) return std::nullopt;
  return QStringLiteral("请输入数字");
}

FormTextField::FormTextField(const QString& label, const QString& hint, Validator validator, QWidget* parent)
    : QWidget(parent), validator_(std::move(validator)) {
  auto* col = fieldColumn(this, label, &label_);
  // Plain text, so a label string is never read as markup.
  label_->setTextFormat(Qt::PlainText);
  edit_ = new QLineEdit(this);
  // A hint is an example of what to type; the label stands above the field, never a second copy.
  edit_->setPlaceholderText(hint);
  col->addWidget(edit_);
  error_ = addFieldError(this, col);
  error_->setObjectName(QStringLiteral("fieldError"));
  // textEdited fires only on user edits, so setText does not validate again.
  connect(edit_, &QLineEdit::textEdited, this, [this] {
    if (error_->isVisible()) validate();
  });
}

void FormTextField::setLabel(const QString& label) { label_->setText(label); }

std::optional<QString> FormTextField::errorText() const {
  return validator_ ? validator_(edit_->text()) : std::nullopt;
}

bool FormTextField::validate() {
  const auto err = errorText();
  showFieldError(error_, edit_, err);
  return !err;
}

}  // namespace vellumar
