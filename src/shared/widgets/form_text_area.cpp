/*
 * Builds a labelled multi-line text field whose height follows its wrapped text, with a validation
 * message under it. The constructor stacks the label, the editor and the error label in one
 * column. Each text change resizes the editor through fitHeight. Once validate() has shown a
 * message, each later change runs the validator again, so the message stays current.
 */
#include "shared/widgets/form_text_area.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/widgets/field_parts.h"

namespace vellumar {

FormTextArea::FormTextArea(const QString& label, int minLines, int maxLines, const QString& hint, Validator validator,
                           QWidget* parent)
    : QWidget(parent), validator_(std::move(validator)), minLines_(minLines), maxLines_(maxLines) {
  auto* col = fieldColumn(this, label);
  edit_ = new QPlainTextEdit(this);
  edit_->setPlaceholderText(hint);  // an example; the label stands above
  // Tab moves on to the next field, as in every other field of a form.
  edit_->setTabChangesFocus(true);
  col->addWidget(edit_);
  error_ = addFieldError(this, col);
  error_->setObjectName(QStringLiteral("fieldError"));
  // textChanged also fires on setText. The validator runs again only while a message is already
  // shown, so no error appears before the first validate().
  connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
    fitHeight();
    if (error_->isVisible()) validate();
  });
  // Sets the starting height before anything is typed. An empty document has one block, which
  // counts as one line and is clamped up to minLines.
  fitHeight();
}

void FormTextArea::fitHeight() {
  // Grows with the wrapped lines between the two bounds.
  int lines = 0;
  // Counts visual lines, not paragraphs. Example: three blocks where the second wraps twice gives
  // 1 + 2 + 1 = 4 lines; with bounds 3 and 6 the height stays at 4 lines.
  for (QTextBlock b = edit_->document()->begin(); b.isValid(); b = b.next())
    lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
  lines = std::clamp(lines, minLines_, maxLines_);
  const int lineHeight = edit_->fontMetrics().lineSpacing();
  const QMargins m = edit_->contentsMargins();
  // Adds the document margin on both sides, the editor's top and bottom contents margins, and a
  // fixed extra allowance.
  const int frame = int(edit_->document()->documentMargin() * 2) + m.top() + m.bottom() + 14;
  // A fixed height stops the layout from stretching the editor. Text beyond maxLines scrolls
  // inside it.
  edit_->setFixedHeight(lines * lineHeight + frame);
}

std::optional<QString> FormTextArea::errorText() const {
  // Without a validator, every text passes.
  return validator_ ? validator_(edit_->toPlainText()) : std::nullopt;
}

bool FormTextArea::validate() {
  const auto err = errorText();
  showFieldError(error_, edit_, err);
  return !err;
}

}  // namespace vellumar
