/*
 * Provides a labelled single-line text field with an optional validator, and
 * validateOptionalDecimal, a validator that accepts blank or decimal text. The field's error label
 * stays hidden until validate() is called. From then on, each user edit re-checks the text, so the
 * error clears as soon as the input is fixed.
 */
#include "features/account/ui/form_field.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "core/money/decimal.h"
#include "core/utils/text.h"

namespace vellumar {

std::optional<QString> validateOptionalDecimal(const QString& text) {
  const std::string t = text::trim(text.toStdString());
  // Blank text, after trimming, counts as valid, so an optional number may be left empty.
  if (t.empty() || Decimal::parse(t)) return std::nullopt;
  return QStringLiteral("请输入数字");
}

FormTextField::FormTextField(const QString& label, const QString& hint, Validator validator, QWidget* parent)
    : QWidget(parent), validator_(std::move(validator)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  label_ = new QLabel(label, this);
  label_->setProperty("role", "fieldLabel");
  label_->setTextFormat(Qt::PlainText);
  col->addWidget(label_);
  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(hint.isEmpty() ? label : hint);
  col->addWidget(edit_);
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("fieldError"));
  error_->setProperty("role", "fieldError");
  error_->hide();
  col->addWidget(error_);
  // textEdited fires only on user edits, not on setText. Re-validating only while an error is
  // visible means no error appears while the user is still typing.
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
  error_->setText(err.value_or(QString()));
  error_->setVisible(err.has_value());
  // The invalid property feeds the style sheet, and unpolish/polish makes the style re-read it;
  // without this the field's look would not follow the change.
  edit_->setProperty("invalid", err.has_value());
  edit_->style()->unpolish(edit_);
  edit_->style()->polish(edit_);
  return !err;
}

}  // namespace vellumar
