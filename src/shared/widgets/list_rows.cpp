/*
 * Paints compact list rows from model roles and reacts to input on them. Each row can have a check
 * box, a title from the display role, a subtitle, right-aligned trailing text with an optional
 * colour, and a menu button for rows that set kListMenuRole. ListRowDelegate paints these parts,
 * toggles the check state, and emits menuRequested from the menu button. RowListView repaints rows
 * as the mouse moves so the button's hover circle follows the pointer. It also sends context-menu
 * requests to the same signal. makeRowList pairs the view with the delegate.
 */
#include "shared/widgets/list_rows.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "shared/widgets/accessible.h"
#include "shared/theme/icons.h"

namespace vellumar {

namespace {

constexpr int kCheckSize = 18;
constexpr int kMenuButton = 36;
constexpr int kMenuIcon = 20;

QRect checkRect(const QRect& row, int padding) {
  // Centres the box vertically at the left padding. For a row from y 0 with height 48,
  // center().y() is 23, so the box spans 15 to 32.
  return QRect(row.left() + padding, row.center().y() - kCheckSize / 2 + 1, kCheckSize, kCheckSize);
}

// A check box that reads on the dialog's surface in both themes: an outlined square when off, a
// filled one with a white tick when on.
void drawCheck(QPainter* p, const QRect& r, bool on, const ColorScheme& c) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // Inset by one pixel so the antialiased edges stay inside r.
  const QRectF box = QRectF(r).adjusted(1, 1, -1, -1);
  if (on) {
    p->setPen(Qt::NoPen);
    p->setBrush(c.primary);
    p->drawRoundedRect(box, 3, 3);
    QPainterPath tick;
    // The tick's three points are fractions of the box, so it scales with kCheckSize.
    tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
    tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
    p->setPen(QPen(c.onPrimary, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    p->drawPath(tick);
  } else {
    p->setPen(QPen(c.onSurfaceVariant, 2.0));
    p->setBrush(Qt::NoBrush);
    // The extra half-pixel inset keeps the 2-pixel pen inside the box.
    p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }
  p->restore();
}

bool hasMenu(const QModelIndex& index) { return index.data(kListMenuRole).toBool(); }

// The mouse position in the view's viewport, for the menu button's hover.
QPoint cursorIn(const QWidget* view) {
  // Delegate rectangles are in viewport coordinates, so the cursor is mapped there for item views.
  // A null widget yields (-1, -1), which lies outside every button.
  if (const auto* v = qobject_cast<const QAbstractItemView*>(view)) return v->viewport()->mapFromGlobal(QCursor::pos());
  return view ? view->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
}

}  // namespace

ListRowDelegate::ListRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
ListRowDelegate::ListRowDelegate(const Look& look, QObject* parent) : QStyledItemDelegate(parent), look_(look) {}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // A width of 0 keeps rows from asking for more width than the view has.
  return QSize(0, look_.height);  // as wide as the view, never wider
}

// Painting and hit-testing both derive their rectangles from rowRect, so a click lands where the
// button is drawn.
QRect ListRowDelegate::rowRect(const QStyleOptionViewItem& option, const QModelIndex&) const { return option.rect; }

QRect ListRowDelegate::menuButtonRect(const QRect& row) const {
  // A square of kMenuButton at the right padding, vertically centred the same way as the check
  // box.
  return QRect(row.right() - look_.rightPadding - kMenuButton + 1, row.center().y() - kMenuButton / 2 + 1,
               kMenuButton, kMenuButton);
}

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  paintRow(painter, option, rowRect(option, index), index);
}

void ListRowDelegate::paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                               const QModelIndex& index) const {
  const ColorScheme& c = currentTheme().scheme;
  painter->save();
  // Selection and hover tint the row; the texts keep their own colours, so they stay readable.
  QColor tint = c.primary;
  // Selection takes precedence; hover is tinted only on unselected rows.
  if (option.state & QStyle::State_Selected) {
    tint.setAlphaF(0.12f);
    painter->fillRect(rect, tint);
  } else if (option.state & QStyle::State_MouseOver) {
    tint = c.onSurface;
    tint.setAlphaF(0.05f);
    painter->fillRect(rect, tint);
  }

  int left = rect.left() + look_.leftPadding;
  const QVariant check = index.data(Qt::CheckStateRole);
  if (check.isValid()) {
    drawCheck(painter, checkRect(rect, look_.leftPadding), check.toInt() == Qt::Checked, c);
    // The text starts after the check box plus a 14-pixel gap.
    left += kCheckSize + 14;
  }
  int right = rect.right() - look_.rightPadding;
  if (hasMenu(index)) {
    const QRect button = menuButtonRect(rect);
    // The hover circle is drawn only while the pointer is over this row and inside the button;
    // RowListView repaints on each move to keep this current.
    if ((option.state & QStyle::State_MouseOver) && button.contains(cursorIn(option.widget))) {
      QColor hover = c.primary;
      hover.setAlphaF(0.08f);
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(hover);
      painter->drawEllipse(button);
    }
    // The icon is rasterised at the device pixel ratio so it stays sharp on high-density screens.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = iconPixmap(QStringLiteral("more_vert"), c.onSurfaceVariant, kMenuIcon, dpr);
    painter->drawPixmap(QRect(button.center().x() - kMenuIcon / 2 + 1, button.center().y() - kMenuIcon / 2 + 1,
                              kMenuIcon, kMenuIcon),
                        icon);
    // The text stops 8 pixels before the button.
    right = button.left() - 8;
  }
  const QRect area(left, rect.top() + 6, right - left, rect.height() - 12);

  const QString trailing = index.data(kListTrailingTextRole).toString();
  QFont trailingFont = option.font;
  trailingFont.setPixelSize(look_.trailingPx);
  // The trailing text's measured width plus 16 is taken from the title and subtitle area. The
  // trailing text itself is drawn right-aligned across the full area.
  const int trailingWidth = trailing.isEmpty() ? 0 : QFontMetrics(trailingFont).horizontalAdvance(trailing) + 16;
  const QRect textArea = area.adjusted(0, 0, -trailingWidth, 0);

  const QString subtitle = index.data(kListSubtitleRole).toString();
  QFont titleFont = option.font;
  titleFont.setPixelSize(look_.titlePx);
  painter->setFont(titleFont);
  painter->setPen(c.onSurface);
  // Without a subtitle the title is centred in the whole height; with one, it takes the top half.
  const QRect titleRect = subtitle.isEmpty()
                              ? textArea
                              : QRect(textArea.left(), textArea.top(), textArea.width(), textArea.height() / 2);
  painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       titleRect.width()));
  if (!subtitle.isEmpty()) {
    QFont subFont = option.font;
    subFont.setPixelSize(typescale::kBodySmall);
    painter->setFont(subFont);
    painter->setPen(c.onSurfaceVariant);
    const QRect subRect(textArea.left(), textArea.top() + textArea.height() / 2, textArea.width(),
                        textArea.height() / 2);
    painter->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(subFont).elidedText(subtitle, Qt::ElideRight, subRect.width()));
  }
  if (!trailing.isEmpty()) {
    painter->setFont(trailingFont);
    const QVariant color = index.data(kListTrailingColorRole);
    // The trailing colour role is optional; without it the normal text colour is used.
    painter->setPen(color.isValid() ? color.value<QColor>() : c.onSurface);
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, trailing);
  }
  painter->restore();
}

bool ListRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  // Mouse events on the menu button are consumed before the check-box handling, so clicking the
  // button never toggles the row.
  if (hasMenu(index) && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                         event->type() == QEvent::MouseButtonDblClick)) {
    auto* me = static_cast<QMouseEvent*>(event);
    const QRect button = menuButtonRect(rowRect(option, index));
    if (me->button() == Qt::LeftButton && button.contains(me->position().toPoint())) {
      if (event->type() == QEvent::MouseButtonRelease) {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // When the widget is not an item view, the menu opens at the pointer.
        const QPoint below = view ? view->viewport()->mapToGlobal(button.bottomLeft()) : me->globalPosition().toPoint();
        // Only the release emits; the press and the double click are just swallowed.
        emit menuRequested(index, below);
      }
      return true;  // a press on the button neither selects the row nor counts as a click on it
    }
  }
  // Rows without a check state leave all events to the view.
  if (!index.data(Qt::CheckStateRole).isValid()) return false;
  // Reads the state at the moment of flipping and writes the opposite state to the model.
  auto flip = [&] {
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  };
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
      // Only a left-button release toggles; other buttons fall through to the view.
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      flip();
      return true;
    case QEvent::MouseButtonDblClick:
      return true;  // the release already flipped it
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Space or Select toggles the current row from the keyboard.
      if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
      flip();
      return true;
    }
    default:
      return false;
  }
}

bool ListRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
  // Shows a tooltip only over the menu button; everything else goes to the default handling.
  if (event->type() == QEvent::ToolTip && hasMenu(index) &&
      menuButtonRect(rowRect(option, index)).contains(event->pos())) {
    QToolTip::showText(event->globalPos(), QStringLiteral("更多"), view);
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

RowListView::RowListView(QWidget* parent) : QListView(parent) {
  setProperty("role", "rowList");
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // At most one row is selected.
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Clicks never open an editor, so editorEvent receives them.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Needed so move events arrive without a button held, which drives the hover repaints.
  setMouseTracking(true);
  exposeEntries(this);
}

void RowListView::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  // The view redraws a row when the mouse enters or leaves it; the menu button inside lights up
  // as the mouse moves within the row.
  const QModelIndex at = indexAt(event->position().toPoint());
  // Repaints the row under the pointer and the row it left, which may be the same row.
  if (at.isValid()) viewport()->update(visualRect(at));
  if (hovered_.isValid() && hovered_ != at) viewport()->update(visualRect(hovered_));
  hovered_ = at;
}

void RowListView::leaveEvent(QEvent* event) {
  QListView::leaveEvent(event);
  if (hovered_.isValid()) viewport()->update(visualRect(hovered_));
  // Clearing the index stops a later move from repainting a row that is no longer hovered.
  hovered_ = QPersistentModelIndex();
}

void RowListView::contextMenuEvent(QContextMenuEvent* event) {
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  // The keyboard menu key applies to the current row; the mouse applies to the row under the
  // pointer.
  const QModelIndex index = keyboard ? currentIndex() : indexAt(event->pos());
  auto* delegate = qobject_cast<ListRowDelegate*>(itemDelegateForIndex(index));
  // Ignored events go on to the parent widget, which may show its own menu.
  if (!index.isValid() || !delegate || !hasMenu(index)) {
    event->ignore();
    return;
  }
  // A right click makes its row current before the menu opens.
  if (!keyboard) setCurrentIndex(index);
  const QRect rect = visualRect(index);
  // From the keyboard the menu opens under the row's button; from the mouse it opens at the
  // pointer.
  const QPoint at = keyboard ? viewport()->mapToGlobal(delegate->menuButtonRect(rect).bottomLeft()) : event->globalPos();
  // Emitting the delegate's signal sends both paths to the same handler as a button click.
  emit delegate->menuRequested(index, at);
  event->accept();
}

QListView* makeRowList(QWidget* parent) {
  auto* list = new RowListView(parent);
  // Every row has the same height from sizeHint, so the view can skip measuring each row.
  list->setUniformItemSizes(true);
  // The delegate is parented to the list and is destroyed with it.
  list->setItemDelegate(new ListRowDelegate(list));
  return list;
}

}  // namespace vellumar
