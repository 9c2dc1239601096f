#include "shared/widgets/list_rows.h"

#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "shared/theme/app_theme.h"

namespace vellumar {

namespace {

constexpr int kCheckSize = 18;
constexpr int kPadding = 12;

QRect checkRect(const QRect& row) {
  return QRect(row.left() + kPadding, row.center().y() - kCheckSize / 2 + 1, kCheckSize, kCheckSize);
}

// A check box that reads on the dialog's surface in both themes: an outlined square when off, a
// filled one with a white tick when on.
void drawCheck(QPainter* p, const QRect& r, bool on, const ColorScheme& c) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(r).adjusted(1, 1, -1, -1);
  if (on) {
    p->setPen(Qt::NoPen);
    p->setBrush(c.primary);
    p->drawRoundedRect(box, 3, 3);
    QPainterPath tick;
    tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
    tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
    p->setPen(QPen(c.onPrimary, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    p->drawPath(tick);
  } else {
    p->setPen(QPen(c.onSurfaceVariant, 2.0));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }
  p->restore();
}

}  // namespace

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return QSize(0, kListRowHeight);  // as wide as the view, never wider
}

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ColorScheme& c = currentTheme().scheme;
  painter->save();
  // Selection and hover tint the row; the texts keep their own colours, so they stay readable.
  QColor tint = c.primary;
  if (option.state & QStyle::State_Selected) {
    tint.setAlphaF(0.12f);
    painter->fillRect(option.rect, tint);
  } else if (option.state & QStyle::State_MouseOver) {
    tint = c.onSurface;
    tint.setAlphaF(0.05f);
    painter->fillRect(option.rect, tint);
  }

  int left = option.rect.left() + kPadding;
  const QVariant check = index.data(Qt::CheckStateRole);
  if (check.isValid()) {
    drawCheck(painter, checkRect(option.rect), check.toInt() == Qt::Checked, c);
    left += kCheckSize + 14;
  }
  const QRect area(left, option.rect.top() + 6, option.rect.right() - 16 - left, option.rect.height() - 12);

  const QString trailing = index.data(kListTrailingTextRole).toString();
  QFont trailingFont = option.font;
  trailingFont.setPixelSize(typescale::kBodyMedium);
  const int trailingWidth = trailing.isEmpty() ? 0 : QFontMetrics(trailingFont).horizontalAdvance(trailing) + 16;
  const QRect textArea = area.adjusted(0, 0, -trailingWidth, 0);

  QFont titleFont = option.font;
  titleFont.setPixelSize(typescale::kBodyMedium);
  painter->setFont(titleFont);
  painter->setPen(c.onSurface);
  const QRect titleRect(textArea.left(), textArea.top(), textArea.width(), textArea.height() / 2);
  painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       titleRect.width()));
  QFont subFont = option.font;
  subFont.setPixelSize(typescale::kBodySmall);
  painter->setFont(subFont);
  painter->setPen(c.onSurfaceVariant);
  const QRect subRect(textArea.left(), textArea.top() + textArea.height() / 2, textArea.width(), textArea.height() / 2);
  painter->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(subFont).elidedText(index.data(kListSubtitleRole).toString(), Qt::ElideRight,
                                                     subRect.width()));
  if (!trailing.isEmpty()) {
    painter->setFont(trailingFont);
    const QVariant color = index.data(kListTrailingColorRole);
    painter->setPen(color.isValid() ? color.value<QColor>() : c.onSurface);
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, trailing);
  }
  painter->restore();
}

bool ListRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                                  const QModelIndex& index) {
  if (!index.data(Qt::CheckStateRole).isValid()) return false;
  auto flip = [&] {
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  };
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      flip();
      return true;
    case QEvent::MouseButtonDblClick:
      return true;  // the release already flipped it
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
      flip();
      return true;
    }
    default:
      return false;
  }
}

QListView* makeRowList(QWidget* parent) {
  auto* list = new QListView(parent);
  list->setProperty("role", "rowList");
  list->setUniformItemSizes(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setMouseTracking(true);
  list->setItemDelegate(new ListRowDelegate(list));
  return list;
}

}  // namespace vellumar
