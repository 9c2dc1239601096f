/*
 * Shows full_ cut with a right ellipsis to the label's contents width: setFullText, resizes and
 * font or style changes each call refresh, which calls QLabel::setText only when the cut text
 * differs.
 */
#include "shared/widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace vellumar {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // Ignored width lets a layout give the label less than its text needs, so the cut follows the
  // width it gets.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  refresh();
  updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics fm(font());
  const QMargins m = contentsMargins();
  return {std::min(maximumWidth(), fm.horizontalAdvance(full_) + m.left() + m.right()), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refresh();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refresh();
}

void ElidedLabel::refresh() {
  // std::max keeps a negative contents width from reaching elidedText.
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, contentsRect().width()));
  if (shown != text()) QLabel::setText(shown);
}

}  // namespace vellumar
