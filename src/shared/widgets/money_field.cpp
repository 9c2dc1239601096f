/*
 * Builds an amount field: a label column, a line edit with an optional suffix label laid inside
 * it, and an error label below. errorText asks moneyParseError first and the form's rule only
 * after the text reads as an amount; validate shows the result through showFieldError. Once a
 * message is visible, each edit runs validate again, so the message follows the typing; before
 * that, typing checks nothing.
 */
#include "shared/widgets/money_field.h"
#include "shared/widgets/field_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/money/minor_units.h"
#include "core/money/money.h"

namespace vellumar {

std::optional<QString> moneyParseError(const QString& text) {
  // Money::parse gives no value for unreadable text, so the bound is only checked on a parsed
  // amount.
  const auto minor = Money::parse(text.toStdString());
  if (!minor) return QStringLiteral("请输入有效金额");
  if (!amountWithinBound(*minor)) return QString::fromUtf8(kAmountOutOfRange);
  return std::nullopt;
}

MoneyField::MoneyField(const QString& label, const MoneyFieldOptions& options, QWidget* parent)
    : QWidget(parent), options_(options) {
  auto* col = fieldColumn(this, label, &label_);
  edit_ = new QLineEdit(this);
  // An example of an amount: the label stands above the field.
  edit_->setPlaceholderText(QStringLiteral("0.00"));
  edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  setSuffix(options_.suffix);
  col->addWidget(edit_);
  error_ = addFieldError(this, col);
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    if (options_.onSubmit) options_.onSubmit();
  });
  connect(edit_, &QLineEdit::textEdited, this, [this] {
    // Quiet until a message is already showing, so a half-typed amount raises nothing before the
    // form first validates.
    if (error_->isVisible()) validate();
  });
  // Runs once control is back in the event loop, after the caller has placed the field; with edit_
  // as context the call is dropped if the edit is gone by then.
  if (options_.autofocus) QTimer::singleShot(0, edit_, [e = edit_] { e->setFocus(); });
}

void MoneyField::setLabel(const QString& label) {
  label_->setText(label);
}

void MoneyField::setSuffix(const QString& suffix) {
  options_.suffix = suffix;
  // No label exists until a non-empty suffix is first set; a later empty suffix hides the label
  // rather than deleting it.
  if (!suffix_ && suffix.isEmpty()) return;
  if (!suffix_) {
    suffix_ = new QLabel(edit_);
    suffix_->setObjectName(QStringLiteral("moneySuffix"));
    suffix_->setProperty("role", "fieldLabel");
    auto* inner = new QHBoxLayout(edit_);
    inner->setContentsMargins(0, 0, 12, 0);
    inner->addStretch(1);
    inner->addWidget(suffix_);
  }
  suffix_->setText(suffix);
  suffix_->setVisible(!suffix.isEmpty());
  // The right margin reserves the suffix width plus 8 so typed text never runs under it: a 30 px
  // suffix reserves 38 px.
  edit_->setTextMargins(0, 0, suffix.isEmpty() ? 0 : suffix_->sizeHint().width() + 8, 0);
}

QString MoneyField::text() const { return edit_->text(); }
void MoneyField::setText(const QString& text) { edit_->setText(text); }

std::optional<QString> MoneyField::errorText() const {
  if (auto e = moneyParseError(edit_->text())) return e;
  // No rule set means no form message.
  return formRule_ ? formRule_() : std::nullopt;
}

QWidget* MoneyField::input() const { return edit_; }

bool MoneyField::validate() {
  const auto err = errorText();
  showFieldError(error_, edit_, err);
  return !err;
}

}  // namespace vellumar
