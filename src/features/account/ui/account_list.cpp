/*
 * Shows the accounts list as a model, a delegate that draws it, and a view. AccountListModel holds
 * AccountListRow values, which setRows replaces wholesale, and exposes them through the custom
 * roles. The delegate sizes and paints each row as one slice of a rounded card: a section header
 * opens the card, account tiles follow, and the row marked lastInCard closes it with extra
 * padding. A left click inside the card emits sectionTapped or tileTapped, unless the base
 * delegate has already handled the event. The view turns Enter, Return, Space and Select on the
 * current row into rowChosen.
 */
#include "features/account/ui/account_list.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/text_style.h"

namespace vellumar {

namespace {

// kRadius is the card's corner radius; kChevron is the side of the header's chevron icon, both in
// pixels.
constexpr int kRadius = 16;
constexpr int kChevron = 22;

// The base delegate's tile look. Its height equals kTileHeight so that the base row layout agrees
// with sizeHint.
ListRowDelegate::Look tileLook() {
  ListRowDelegate::Look look;
  look.height = AccountListDelegate::kTileHeight;
  look.leftPadding = 16;
  look.rightPadding = 8;
  look.titlePx = 15;
  look.trailingPx = typescale::kTitleMedium;
  return look;
}

// A card's outline in this row: rounded at the card's top and bottom only.
QPainterPath cardSlice(const QRect& card, bool top, bool bottom) {
  // An edge that does not start or end the card is pushed 2·kRadius past the row, so its rounded
  // corners fall outside the row; clipping back to the card leaves that edge straight. For
  // example, a middle tile spanning 100–148 becomes a rounded rectangle over 68–180, clipped back
  // to 100–148 with no corners.
  const QRect extended = card.adjusted(0, top ? 0 : -kRadius * 2, 0, bottom ? 0 : kRadius * 2);
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(extended), kRadius, kRadius);
  QPainterPath clip;
  clip.addRect(QRectF(card));
  return rounded.intersected(clip);
}

}  // namespace

// ---- model ------------------------------------------------------------------------------------

void AccountListModel::setRows(std::vector<AccountListRow> rows) {
  // A reset tells attached views that every row may have changed.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int AccountListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const {
  // row() uses at(), which throws when out of range, so the bound check comes first.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const AccountListRow& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole: return r.text;
    // Joins name, subtitle (skipped when empty) and trailing text with "，".
    case Qt::AccessibleTextRole:
      return r.subtitle.isEmpty() ? r.text + QStringLiteral("，") + r.trailing
                                  : r.text + QStringLiteral("，") + r.subtitle + QStringLiteral("，") + r.trailing;
    case kListSubtitleRole: return r.subtitle;
    case kListTrailingTextRole: return r.trailing;
    // Only account rows offer the menu button.
    case kListMenuRole: return !r.isSection();
    case kAccountRowIsSectionRole: return r.isSection();
    case kAccountIdRole: return r.account ? QVariant::fromValue<qint64>(r.account->id) : QVariant();
    case kSectionLabelRole: return QString::fromStdString(r.sectionLabel);
    case kSectionCollapsedRole: return r.isSection() ? QVariant(r.collapsed) : QVariant();
    default: return {};
  }
}

// ---- delegate ---------------------------------------------------------------------------------

AccountListDelegate::AccountListDelegate(QObject* parent) : ListRowDelegate(tileLook(), parent) {}

QSize AccountListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto* model = qobject_cast<const AccountListModel*>(index.model());
  // An index from another model gets the plain tile height.
  if (!model) return QSize(0, kTileHeight);
  const AccountListRow& r = model->row(index.row());
  // The card's last row carries twice the card padding below it, 8 px. A last tile is therefore 56
  // px tall and any other tile 48.
  const int bottom = r.lastInCard ? kCardPadding * 2 : 0;
  if (!r.isSection()) return QSize(0, kTileHeight + bottom);
  const int gap = r.firstSection ? 0 : kSectionGap;
  // Section gap (none for the first card), top padding, header, plus bottom padding when
  // collapsed. For example, a collapsed header that is not first is 12+4+40+4 = 60 px, and an open
  // first header is 44.
  return QSize(0, gap + kCardPadding + kHeaderHeight + (r.collapsed ? kCardPadding : 0));
}

QRect AccountListDelegate::cardRect(const QRect& item, const QModelIndex& index) const {
  QRect card = item.adjusted(0, 0, -kRightMargin, 0);
  // The gap above a header, except on row 0, lies outside its card, so it is neither filled nor
  // clickable.
  if (index.data(kAccountRowIsSectionRole).toBool() && index.row() > 0) card.setTop(card.top() + kSectionGap);
  return card;
}

QRect AccountListDelegate::rowRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect card = cardRect(option.rect, index);
  if (index.data(kAccountRowIsSectionRole).toBool())
    return QRect(card.left(), card.top() + kCardPadding, card.width(), kHeaderHeight);
  return QRect(card.left(), card.top(), card.width(), kTileHeight);
}

// Builds an option only to reuse rowRect, so the button lands where paintRow draws it.
QRect AccountListDelegate::menuButtonOf(const QRect& item, const QModelIndex& index) const {
  QStyleOptionViewItem option;
  option.rect = item;
  return menuButtonRect(rowRect(option, index));
}

void AccountListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const AccountListModel*>(index.model());
  if (!model) return;
  const AccountListRow& r = model->row(index.row());
  const QRect card = cardRect(option.rect, index);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // A header is always the top of its card and a lastInCard row its bottom; only those edges get
  // rounded corners.
  const QPainterPath slice = cardSlice(card, r.isSection(), r.lastInCard);
  painter->fillPath(slice, currentTheme().scheme.surfaceContainerLow);
  // Tints stay inside the card's rounded outline.
  painter->setClipPath(slice);
  if (r.isSection()) paintHeader(painter, option, rowRect(option, index), index);
  else paintRow(painter, option, rowRect(option, index), index);
  // Restores the clip, render hint, font and pen for the next row.
  painter->restore();
}

void AccountListDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                      const QModelIndex& index) const {
  const ColorScheme& c = currentTheme().scheme;
  // Tints the header when it is selected (primary at 12%) or hovered (onSurface at 4%). The tint
  // reaches up over the top padding, and down over the bottom padding when collapsed; the clip
  // keeps it inside the rounded outline.
  if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
    QColor tint = (option.state & QStyle::State_Selected) ? c.primary : c.onSurface;
    tint.setAlphaF((option.state & QStyle::State_Selected) ? 0.12f : 0.04f);
    painter->fillRect(rect.adjusted(0, -kCardPadding, 0, index.data(kSectionCollapsedRole).toBool() ? kCardPadding : 0),
                      tint);
  }
  // A 22 px square set 12 px in from the right edge and centred vertically.
  const QRect chevron(rect.right() - 12 - kChevron + 1, rect.center().y() - kChevron / 2 + 1, kChevron, kChevron);
  // Uses the device's pixel ratio for a sharp icon, or 1.0 when the painter has no device.
  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const bool collapsed = index.data(kSectionCollapsedRole).toBool();
  painter->drawPixmap(chevron, iconPixmap(collapsed ? QStringLiteral("chevron_right") : QStringLiteral("expand_more"),
                                          c.onSurfaceVariant, kChevron, dpr));

  QFont subtotalFont = tabularFont(option.font);
  subtotalFont.setPixelSize(typescale::kTitleMedium);
  subtotalFont.setWeight(QFont::DemiBold);
  const QString subtotal = index.data(kListTrailingTextRole).toString();
  const int subtotalWidth = QFontMetrics(subtotalFont).horizontalAdvance(subtotal);
  // The subtotal is right-aligned to end 8 px left of the chevron. The title then fills from 16 px
  // in up to 8 px before the subtotal and is elided to fit.
  const QRect subtotalRect(chevron.left() - 8 - subtotalWidth, rect.top(), subtotalWidth, rect.height());
  painter->setFont(subtotalFont);
  painter->setPen(c.onSurface);
  painter->drawText(subtotalRect, Qt::AlignRight | Qt::AlignVCenter, subtotal);

  QFont titleFont = option.font;
  titleFont.setPixelSize(typescale::kTitleMedium);
  titleFont.setWeight(QFont::DemiBold);
  const QRect titleRect(rect.left() + 16, rect.top(), subtotalRect.left() - 8 - (rect.left() + 16), rect.height());
  painter->setFont(titleFont);
  painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       titleRect.width()));
}

bool AccountListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  if (ListRowDelegate::editorEvent(event, model, option, index)) return true;
  // Swallows double clicks; each press already gave its own release.
  if (event->type() == QEvent::MouseButtonDblClick) return true;  // its first click already counted
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* me = static_cast<QMouseEvent*>(event);
  // Clicks in the right margin or the section gap fall outside the card and are not handled.
  if (me->button() != Qt::LeftButton || !cardRect(option.rect, index).contains(me->position().toPoint())) return false;
  if (index.data(kAccountRowIsSectionRole).toBool()) emit sectionTapped(index);
  else emit tileTapped(index);
  return true;
}

// ---- view -------------------------------------------------------------------------------------

AccountListView::AccountListView(QWidget* parent) : RowListView(parent) {
  setObjectName(QStringLiteral("accountList"));
  // Headers, tiles and last rows differ in height, so uniform item sizes must stay off.
  setUniformItemSizes(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(24);
  viewport()->setCursor(Qt::PointingHandCursor);
}

void AccountListView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // These keys choose a row only when a current row exists; otherwise, and for every other key,
  // the base view handles the event.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select) &&
      currentIndex().isValid()) {
    emit rowChosen(currentIndex());
    event->accept();
    return;
  }
  RowListView::keyPressEvent(event);
}

}  // namespace vellumar
