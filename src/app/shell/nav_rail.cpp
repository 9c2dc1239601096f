#include "app/shell/nav_rail.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/widgets/accessible.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"

namespace vellumar {

namespace {
constexpr int kTileHeight = 64;
// On a short window (1024 × 600, a large scale) the entries give up room down to this before the
// rail scrolls: all eight stay in view above the privacy switch.
constexpr int kMinTileHeight = 50;
constexpr int kLabelHeight = 18;
constexpr int kIconSize = 24;
constexpr int kRippleRadius = 10;
}  // namespace

NavTile::NavTile(const AppDestination& destination, bool selected, QWidget* parent)
    : QWidget(parent), destination_(destination), selected_(selected) {
  setObjectName(QStringLiteral("navTile:") + destination.path);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(kMinTileHeight);
  setMaximumHeight(kTileHeight);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // A screen reader meets the rail as a list of page tabs, the page shown the selected one.
  setAccessibleName(destination.label);
  setAccessibleRole(this, QAccessible::PageTab);
  setProperty("selected", selected);
  // Only the entry of the page shown is a Tab stop (the list sets it): the arrows move within the
  // rail, so Tab passes it in one step. A click chooses a page and leaves the focus where it was.
  setFocusPolicy(Qt::NoFocus);
  // The entry draws its own ring inside its box: one drawn around it would be cut by the rail.
  setProperty("ownFocusMark", true);
}

QSize NavTile::sizeHint() const { return {80, kTileHeight}; }

IconPicture NavTile::iconPicture(const AppDestination& destination, bool selected, qreal dpr) {
  const auto& scheme = currentTheme().scheme;
  return {selected ? destination.selectedIcon : destination.icon, selected ? scheme.primary : scheme.onSurfaceVariant,
          kIconSize, dpr};
}

void NavTile::paintEvent(QPaintEvent*) {
  const auto& scheme = currentTheme().scheme;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -2);
  if (selected_ || hover_ || pressed_) {
    QColor fill = selected_ ? scheme.secondaryContainer : scheme.onSurface;
    if (!selected_) fill.setAlphaF(pressed_ ? 0.12f : 0.06f);
    QPainterPath path;
    path.addRoundedRect(box, kRippleRadius, kRippleRadius);
    p.fillPath(path, fill);
  }
  if (dragging_) p.setOpacity(0.5);
  const IconPicture picture = iconPicture(destination_, selected_, devicePixelRatioF());
  const QColor color = picture.color;
  const QPixmap icon = iconPixmap(picture.name, color, kIconSize, picture.dpr);
  // The icon and its label stand centred in whatever height the rail gives the entry.
  const int top = std::max(2, (height() - (kIconSize + 4 + kLabelHeight)) / 2);
  p.drawPixmap((width() - kIconSize) / 2, top, icon);
  QFont f = font();
  f.setPixelSize(typescale::kLabelSmall + 1);
  if (selected_) f.setWeight(QFont::DemiBold);
  p.setFont(f);
  p.setPen(color);
  p.drawText(QRect(0, top + kIconSize + 4, width(), kLabelHeight), Qt::AlignHCenter | Qt::AlignTop, destination_.label);
  if (hasFocus()) {
    p.setOpacity(1);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(scheme.primary, 2));
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRippleRadius - 1, kRippleRadius - 1);
  }
}

void NavTile::keyPressEvent(QKeyEvent* e) {
  auto* list = qobject_cast<NavRailList*>(parentWidget());
  switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      if (list) list->focusStep(this, -1);
      return;
    case Qt::Key_Down:
    case Qt::Key_Right:
      if (list) list->focusStep(this, +1);
      return;
    case Qt::Key_Home:
      if (list) list->focusStep(nullptr, +1);
      return;
    case Qt::Key_End:
      if (list) list->focusStep(nullptr, -1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      emit tapped();
      return;
    default:
      QWidget::keyPressEvent(e);
  }
}

void NavTile::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  update();
}

void NavTile::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

void NavTile::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}
void NavTile::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

void NavTile::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  dragging_ = false;
  pressPos_ = e->position().toPoint();
  update();
}

void NavTile::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  auto* list = qobject_cast<NavRailList*>(parentWidget());
  if (!dragging_ && (e->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance())
    dragging_ = true;
  if (dragging_ && list) list->dragMoved(this, mapTo(list, e->position().toPoint()));
  update();
}

void NavTile::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressed_ || e->button() != Qt::LeftButton) return;
  pressed_ = false;
  auto* list = qobject_cast<NavRailList*>(parentWidget());
  if (dragging_) {
    dragging_ = false;
    update();
    if (list) list->dragEnded(this, mapTo(list, e->position().toPoint()));
    return;
  }
  update();
  if (rect().contains(e->position().toPoint())) emit tapped();
}

NavRailList::NavRailList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("navRailList"));
  setAccessibleName(QStringLiteral("页面"));
  setAccessibleRole(this, QAccessible::PageTabList);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(4, 8, 4, 8);
  layout_->setSpacing(4);
  dropLine_ = new QFrame(this);
  dropLine_->setFixedHeight(2);
  dropLine_->setProperty("role", "dropLine");
  dropLine_->hide();
}

std::vector<NavTile*> NavRailList::tiles() const {
  std::vector<NavTile*> out;
  for (int i = 0; i < layout_->count(); ++i)
    if (auto* t = qobject_cast<NavTile*>(layout_->itemAt(i)->widget())) out.push_back(t);
  return out;
}

void NavRailList::focusStep(NavTile* from, int step) {
  const auto ts = tiles();
  if (ts.empty()) return;
  const int n = int(ts.size());
  int index = step > 0 ? 0 : n - 1;  // Home and End
  if (from) {
    const auto it = std::find(ts.begin(), ts.end(), from);
    if (it != ts.end()) index = (int(it - ts.begin()) + step + n) % n;
  }
  NavTile* next = ts[std::size_t(index)];
  next->setFocus(Qt::TabFocusReason);
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
      scroll->ensureWidgetVisible(next, 0, 8);
      break;
    }
}

void NavRailList::setDestinations(const std::vector<AppDestination>& list, int selected) {
  // The entries are made anew (a page chosen by the keyboard): the focus stays on the same
  // destination's new entry; when another page was chosen meanwhile (Ctrl+8), it goes with the
  // choice to that page's entry, the rail's one Tab stop, so the rail shows one mark, not two.
  QString focused, wasSelected;
  for (NavTile* t : tiles()) {
    if (t->hasFocus()) focused = t->destination().path;
    if (t->isSelected()) wasSelected = t->destination().path;
  }
  const QString nowSelected = selected >= 0 && selected < int(list.size()) ? list[std::size_t(selected)].path : QString();
  if (!focused.isEmpty() && !nowSelected.isEmpty() && nowSelected != wasSelected) focused = nowSelected;
  list_ = list;
  std::vector<QWidget*> old;
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) old.push_back(w);
    delete item;
  }
  for (int i = 0; i < int(list.size()); ++i) {
    auto* tile = new NavTile(list[i], i == selected, this);
    if (i == selected || (selected < 0 && i == 0)) tile->setFocusPolicy(Qt::TabFocus);
    if (i < 8) tile->setToolTip(list[i].label + QStringLiteral("（Ctrl+%1）").arg(i + 1));
    const QString path = list[i].path;
    connect(tile, &NavTile::tapped, this, [this, path] { emit tapped(path); });
    layout_->addWidget(tile);
    if (!focused.isEmpty() && list[i].path == focused) {
      // Shown at once, so the focus moves straight to it, never by way of the control after the
      // rail (the privacy switch would show its mark for a moment).
      if (isVisible()) tile->show();
      tile->setFocus(Qt::OtherFocusReason);
    }
  }
  layout_->addStretch(1);
  for (QWidget* w : old) {
    w->hide();
    w->deleteLater();
  }
}

int NavRailList::insertIndexAt(int y) const {
  int index = 0;
  for (NavTile* t : tiles())
    if (y > t->geometry().center().y()) ++index;
  return index;
}

void NavRailList::dragMoved(NavTile* tile, QPoint pos) {
  const auto ts = tiles();
  const int index = insertIndexAt(pos.y());
  int y = layout_->contentsMargins().top();
  if (!ts.empty()) y = index < int(ts.size()) ? ts[index]->geometry().top() - 2 : ts.back()->geometry().bottom() + 1;
  dropLine_->setGeometry(8, y, width() - 16, 2);
  dropLine_->show();
  dropLine_->raise();
}

void NavRailList::dragEnded(NavTile* tile, QPoint pos) {
  dropLine_->hide();
  const auto ts = tiles();
  const auto it = std::find(ts.begin(), ts.end(), tile);
  if (it == ts.end()) return;
  emit reordered(int(it - ts.begin()), insertIndexAt(pos.y()));
}

}  // namespace vellumar
