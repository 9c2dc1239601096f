#include "shared/widgets/form_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "shared/widgets/modal_loop.h"

namespace vellumar {

namespace {

constexpr int kMargin = 24;
constexpr int kGap = 16;
// Room for the window frame a window manager adds (a title bar and borders).
constexpr int kFrameHeight = 36;
constexpr int kFrameWidth = 8;

std::optional<QRect>& screenAreaForTests() {
  static std::optional<QRect> area;
  return area;
}

// The focusable widgets of a layout in the order a person reads them: rows top to bottom, a row's
// fields left to right, a composite field's own inputs in its own layout order.
void collectFocusOrder(QLayout* layout, std::vector<QWidget*>& out);

void collectWidget(QWidget* w, std::vector<QWidget*>& out) {
  if (!w || w->isHidden()) return;
  if (QLayout* inner = w->layout()) {
    // A field made of parts (label, input, message) contributes its inputs.
    if (w->focusPolicy() & Qt::TabFocus) out.push_back(w);
    collectFocusOrder(inner, out);
    return;
  }
  if (auto* scroll = qobject_cast<QScrollArea*>(w); scroll && scroll->widget()) {
    collectWidget(scroll->widget(), out);
    return;
  }
  if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) out.push_back(w);
}

void collectFocusOrder(QLayout* layout, std::vector<QWidget*>& out) {
  if (!layout) return;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* w = item->widget()) {
      collectWidget(w, out);
    } else if (QLayout* sub = item->layout()) {
      collectFocusOrder(sub, out);
    }
  }
}

}  // namespace

int FormDialog::exec() {
  ModalLoop loop(this);
  return QDialog::exec();
}

FormDialog::FormDialog(QWidget* parent, const QString& title, int bodyWidth) : QDialog(parent), bodyWidth_(bodyWidth) {
  setWindowTitle(title);
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kMargin, kMargin, kMargin, kGap);
  outer->setSpacing(kGap);
  // The dialog follows its content; nobody drags it to a size the content does not need.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  title_ = new QLabel(title, this);
  title_->setObjectName(QStringLiteral("dialogTitle"));
  title_->setProperty("role", "dialogTitle");
  title_->setTextFormat(Qt::PlainText);
  outer->addWidget(title_);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("dialogBody"));
  scroll_->setProperty("role", "dialogBody");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No Tab stop of its own: the body scrolls to the field that has the focus, and a stop on the
  // body itself would show no mark anywhere.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->viewport()->setAutoFillBackground(false);
  body_ = new QWidget(scroll_);
  body_->setObjectName(QStringLiteral("dialogBodyColumn"));
  body_->setAutoFillBackground(false);
  if (bodyWidth > 0) body_->setFixedWidth(bodyWidth);
  column_ = new QVBoxLayout(body_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(12);
  scroll_->setWidget(body_);
  body_->installEventFilter(this);
  outer->addWidget(scroll_);

  buttons_ = new QHBoxLayout;
  buttons_->setSpacing(8);
  buttons_->addStretch(1);
  outer->addLayout(buttons_);

  toastRoom_ = new QWidget(this);
  toastRoom_->setObjectName(QStringLiteral("toastRoom"));
  toastRoom_->setFocusPolicy(Qt::NoFocus);
  toastRoom_->hide();
  outer->addWidget(toastRoom_);
}

void FormDialog::setToastRoom(int height) {
  const int now = toastRoom_->isHidden() ? 0 : toastRoom_->height();
  if (height == now) return;
  toastRoom_->setFixedHeight(std::max(0, height));
  toastRoom_->setVisible(height > 0);
  refit();
}

QRect FormDialog::toastRoomGeometry() const { return toastRoom_->isHidden() ? QRect() : toastRoom_->geometry(); }

void FormDialog::addRow(QWidget* widget, int stretch) { column_->addWidget(widget, stretch); }
void FormDialog::addLayout(QLayout* layout) { column_->addLayout(layout); }
void FormDialog::addGap(int pixels) { column_->addSpacing(pixels); }

QPushButton* FormDialog::addButton(const QString& text, ButtonKind kind, const char* objectName) {
  auto* b = new QPushButton(text, this);
  b->setAutoDefault(false);
  b->setDefault(false);
  if (objectName) b->setObjectName(QString::fromLatin1(objectName));
  switch (kind) {
    case Primary: b->setProperty("variant", "filled"); break;
    case Danger: b->setProperty("variant", "danger"); break;
    case Outlined: b->setProperty("variant", "outlined"); break;
    case DangerText: b->setProperty("role", "dangerText"); break;
    case Text: break;
  }
  buttons_->addWidget(b);
  return b;
}

QPushButton* FormDialog::addCancelButton() {
  QPushButton* cancel = addButton(QStringLiteral("取消"), Text, "cancelButton");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  return cancel;
}

std::vector<QPointer<QWidget>> FormDialog::rowButtons() const {
  std::vector<QPointer<QWidget>> out;
  for (int i = 0; i < buttons_->count(); ++i)
    if (QWidget* w = buttons_->itemAt(i)->widget()) out.emplace_back(w);
  return out;
}

void FormDialog::setEnterButton(QPushButton* button) {
  for (auto* b : findChildren<QPushButton*>()) b->setDefault(false);
  if (button) button->setDefault(true);
}

QRect FormDialog::buttonRowGeometry() const { return buttons_->geometry(); }

void FormDialog::setScreenAreaForTests(std::optional<QRect> area) { screenAreaForTests() = area; }

QRect FormDialog::screenArea() const {
  if (screenAreaForTests()) return *screenAreaForTests();
  const QScreen* s = screen();
  return s ? s->availableGeometry() : QRect(0, 0, 1000, 800);
}

int FormDialog::maxBodyHeight() const {
  const int available = screenArea().height();
  // Everything around the body: the title, the button row, the margins and gaps, the frame.
  const int toast = toastRoom_->isHidden() ? 0 : toastRoom_->height() + kGap;
  const int chrome = title_->sizeHint().height() + buttonRowHeight() + kMargin + kGap + 2 * kGap + kFrameHeight + toast;
  return std::max(80, available - chrome);
}

int FormDialog::maxBodyWidth() const {
  const int available = screenArea().width();
  return std::max(160, available - 2 * kMargin - kFrameWidth);
}

int FormDialog::buttonRowHeight() const {
  int h = 0;
  for (int i = 0; i < buttons_->count(); ++i)
    if (QWidget* w = buttons_->itemAt(i)->widget(); w && !w->isHidden()) h = std::max(h, w->sizeHint().height());
  return h;
}

void FormDialog::showInBody(QWidget* w, int margin) {
  // What was just shown takes its place first.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  refit();
  scroll_->ensureWidgetVisible(w, 0, margin);
}

void FormDialog::fitBodyWidth() {
  if (bodyWidth_ <= 0) return;
  // The width asked where the screen has room for it, else the screen's (less a vertical bar when
  // the body will scroll), never narrower than the content can go: what cannot narrow scrolls.
  int room = maxBodyWidth();
  if (body_->sizeHint().height() > maxBodyHeight()) room -= scroll_->verticalScrollBar()->sizeHint().width();
  const int least = std::min(column_->minimumSize().width(), bodyWidth_);
  const int width = std::clamp(room, least, bodyWidth_);
  if (body_->minimumWidth() != width || body_->maximumWidth() != width) body_->setFixedWidth(width);
}

void FormDialog::refit() {
  refitPosted_ = false;
  fitBodyWidth();
  if (QLayout* l = body_->layout()) l->activate();
  // A body of a fixed width keeps it; the layout's own hint does not know of it.
  const QSize hint = body_->sizeHint().expandedTo(body_->minimumSize()).boundedTo(body_->maximumSize());
  // A body taller than the screen allows scrolls (the buttons stay in view below it); one wider
  // than the screen scrolls sideways.
  const int bar = scroll_->verticalScrollBar()->sizeHint().width();
  const int width = std::min(hint.width(), maxBodyWidth());
  const bool sideways = width < hint.width();
  scroll_->setHorizontalScrollBarPolicy(sideways ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  const int wanted = hint.height() + (sideways ? scroll_->horizontalScrollBar()->sizeHint().height() : 0);
  const int height = std::min(wanted, maxBodyHeight());
  scroll_->setFixedHeight(height);
  scroll_->setFixedWidth(std::min(width + (wanted > height ? bar : 0), maxBodyWidth()));
  chainTabOrder();
  if (QLayout* l = layout()) l->activate();
}

void FormDialog::chainTabOrder() {
  std::vector<QWidget*> order;
  collectFocusOrder(column_, order);
  for (int i = 0; i < buttons_->count(); ++i)
    if (QWidget* w = buttons_->itemAt(i)->widget(); w && !w->isHidden()) order.push_back(w);
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void FormDialog::showEvent(QShowEvent* event) {
  refit();
  QDialog::showEvent(event);
}

bool FormDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == body_ && event->type() == QEvent::LayoutRequest && !refitPosted_) {
    // After the layout has settled: a field shown or a message added fits without a scroll bar.
    refitPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (refitPosted_) refit();
        },
        Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace vellumar
