/*
 * Builds the content of a CardList. newColumn makes a column with the Look's margins and spacing,
 * and addLead and addCard fill it. place closes the column with the empty hint or a stretch and
 * puts it into one scroll area, which is created on first use and reused after that.
 * replaceScrollContent swaps that area's content while keeping the vertical position.
 * showsEmptyHint reports true only while the scroll page is current and its column holds an
 * EmptyHint.
 */
#include "shared/widgets/card_list.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/widgets/accessible.h"
#include "shared/widgets/empty_hint.h"

namespace vellumar {

void replaceScrollContent(QScrollArea* scroll, QWidget* content) {
  // The position is read before the old content is taken out, while the scroll bar's range still
  // covers it.
  const int position = scroll->verticalScrollBar()->value();
  if (QWidget* old = scroll->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  scroll->setWidget(content);
  // The new content lays itself out first, so the range can hold the old position.
  content->adjustSize();
  QWidget* viewport = scroll->viewport();
  // The content is at least as tall as the viewport, so a short list still fills the area.
  content->resize(viewport->width(), std::max(content->sizeHint().height(), viewport->height()));
  scroll->verticalScrollBar()->setRange(0, std::max(0, content->height() - viewport->height()));
  // setValue clamps to the range. For example, an old position of 900 with 600 pixels of content
  // in a 400-pixel viewport gives a range of 0..200, so the view lands at 200.
  scroll->verticalScrollBar()->setValue(position);
}

CardList::CardList(const Look& look, QWidget* parent) : AsyncView(parent), look_(look) {}

void CardList::setEmptyHint(const QString& text, const QString& icon, const QString& name) {
  emptyText_ = text;
  emptyIcon_ = icon;
  emptyName_ = name;
}

bool CardList::showsEmptyHint() const {
  QWidget* shown = column();
  return shown && currentWidget() == scroll_ && shown->findChild<EmptyHint*>() != nullptr;
}

std::unique_ptr<QWidget> CardList::newColumn() const {
  auto column = std::make_unique<QWidget>();
  auto* col = new QVBoxLayout(column.get());
  col->setContentsMargins(look_.margins);
  col->setSpacing(look_.spacing);
  return column;
}

void CardList::addCard(QWidget* column, QWidget* card) {
  // A card maker that returns null for a row adds nothing for that row.
  if (card) static_cast<QVBoxLayout*>(column->layout())->addWidget(card);
}

void CardList::addLead(QWidget* column, QWidget* lead) {
  static_cast<QVBoxLayout*>(column->layout())->addWidget(lead, 0, Qt::AlignLeft);
}

QWidget* CardList::place(std::unique_ptr<QWidget> column, bool empty) {
  auto* col = static_cast<QVBoxLayout*>(column->layout());
  // Without an empty text, an empty list ends in a stretch, the same as a full one.
  if (empty && !emptyText_.isEmpty()) {
    auto* hint = new EmptyHint(emptyText_, emptyIcon_, column.get());
    hint->setObjectName(emptyName_);
    col->addWidget(hint, 1);
  } else {
    col->addStretch(1);
  }
  if (!scroll_) {
    scroll_ = new QScrollArea;
    scrollsOnlyItsContent(scroll_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  // release() passes ownership of the column to the scroll area.
  replaceScrollContent(scroll_, column.release());
  return scroll_;
}

}  // namespace vellumar
