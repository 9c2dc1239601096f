/*
 * Builds a clickable card: a title over a subtitle on the left, then any trailing widgets, then a
 * delete button. The delete button emits deleteRequested. A left click released inside the card
 * emits openRequested, as does the press action registered through makePressable.
 */
#include "shared/widgets/list_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"

namespace vellumar {

ListCard::ListCard(const QString& title, const QString& subtitle, const QString& deleteTooltip, QWidget* parent)
    : QFrame(parent) {
  setProperty("role", "card");
  setCursor(Qt::PointingHandCursor);
  row_ = new QHBoxLayout(this);
  // The right margin is smaller than the left.
  row_->setContentsMargins(16, 10, 8, 10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* t = new QLabel(title, this);
  t->setObjectName(QStringLiteral("title"));
  t->setProperty("role", "titleMedium");
  t->setTextFormat(Qt::PlainText);
  auto* s = new QLabel(subtitle, this);
  s->setObjectName(QStringLiteral("subtitle"));
  s->setProperty("role", "bodyMedium");
  s->setTextFormat(Qt::PlainText);
  texts->addWidget(t);
  texts->addWidget(s);
  row_->addLayout(texts, 1);
  // trailingAt_ starts at the index right after the text column. Then addTrailing(a) puts a at 1,
  // the delete button moves to 2, and trailingAt_ becomes 2. Trailing widgets therefore keep their
  // order and always sit before the delete button.
  trailingAt_ = row_->count();
  auto* del = new QToolButton(this);
  del->setObjectName(QStringLiteral("delete"));
  del->setIcon(materialIcon(QStringLiteral("delete_outline"), &ColorScheme::onSurface, 20));
  setIconAction(del, deleteTooltip);
  del->setAutoRaise(true);
  connect(del, &QToolButton::clicked, this, &ListCard::deleteRequested);
  row_->addWidget(del);
  // The text given here joins the title and subtitle with a full-width comma, or is the title
  // alone when the subtitle is empty.
  makePressable(this, subtitle.isEmpty() ? title : title + QStringLiteral("，") + subtitle, [this] { emit openRequested(); });
}

void ListCard::addTrailing(QWidget* widget) { row_->insertWidget(trailingAt_++, widget); }

void ListCard::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left button released inside the card opens it, so pressing and dragging out cancels the
  // open.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit openRequested();
  QFrame::mouseReleaseEvent(event);
}

}  // namespace vellumar
