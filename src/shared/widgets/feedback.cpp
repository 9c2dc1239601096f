#include "shared/widgets/feedback.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "core/error_text.h"
#include "core/errors.h"
#include "core/utils/text.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/form_dialog.h"

namespace vellumar {

namespace {

constexpr int kToastWidth = 420;
constexpr int kToastBottomMargin = 24;
// In a dialog: the least room at the sides.
constexpr int kToastSideMargin = 16;
const char* const kToastName = "vellumarToast";
const char* const kLastingToastName = "vellumarLastingToast";
constexpr int kLastingToastWidth = 680;
constexpr int kToastGap = 8;

// The lasting toast `window` shows now, or null.
QWidget* lastingToastOf(QWidget* window) {
  if (!window) return nullptr;
  for (auto* t : window->findChildren<QWidget*>(QLatin1String(kLastingToastName), Qt::FindDirectChildrenOnly))
    if (!t->isHidden()) return t;
  return nullptr;
}

// Keeps a toast at the bottom centre of its window while the window is resized.
class Toast : public QLabel {
 public:
  Toast(QWidget* window, const QString& text) : QLabel(text, window) {
    setObjectName(QLatin1String(kToastName));
    setProperty("role", "toast");
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    window->installEventFilter(this);
    place();
  }
  ~Toast() override { release(); }

  // At the bottom centre of a window; in a dialog in a room of its own under the button row (the
  // dialog grows by it while the toast shows), so it covers no field and the buttons ("保存",
  // "保存并再记一笔") stay where they were, in view and within reach.
  void place() {
    ensurePolished();  // the style sheet's padding counts in the height
    QWidget* w = parentWidget();
    auto* dialog = qobject_cast<FormDialog*>(w);
    const int width = dialog ? std::min(kToastWidth, w->width() - 2 * kToastSideMargin) : kToastWidth;
    setFixedWidth(width);
    const int h = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setFixedHeight(h);
    if (dialog) {
      if (isVisibleTo(dialog)) dialog->setToastRoom(h);
      const QRect room = dialog->toastRoomGeometry();
      move((w->width() - width) / 2, room.isValid() ? room.top() : w->height() - h);
    } else {
      // Above a lasting toast, which it does not replace.
      const QWidget* lasting = lastingToastOf(w);
      const int bottom = lasting ? lasting->y() - kToastGap : w->height() - kToastBottomMargin;
      move((w->width() - width) / 2, bottom - h);
    }
    raise();
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    // A dialog's rows move with its height (a message under a field grows the body).
    if (obj == parentWidget() && ev->type() == QEvent::Resize) place();
    return false;
  }
  void showEvent(QShowEvent* e) override {
    QLabel::showEvent(e);
    place();
  }
  void hideEvent(QHideEvent* e) override {
    QLabel::hideEvent(e);
    release();
  }

 private:
  // The dialog gives its room back when the toast goes.
  void release() {
    if (auto* dialog = qobject_cast<FormDialog*>(parentWidget())) dialog->setToastRoom(0);
  }
};

QWidget* toastHost(QWidget* context) { return context ? context->window() : nullptr; }

// A toast's card with the text, one label a paragraph, and a "×" that closes it; it goes only when
// closed (or replaced).
class LastingToast : public QFrame {
 public:
  LastingToast(QWidget* window, const QString& text) : QFrame(window), text_(text) {
    setObjectName(QLatin1String(kLastingToastName));
    setProperty("role", "lastingToast");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 6, 12);
    row->setSpacing(8);
    // Paragraphs apart, so a message that wraps reads as one and the next as the next.
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
      auto* line = new QLabel(paragraph, this);
      line->setObjectName(QStringLiteral("lastingToastText"));
      line->setTextFormat(Qt::PlainText);
      line->setWordWrap(true);
      line->setTextInteractionFlags(Qt::TextSelectableByMouse);
      column->addWidget(line);
      lines_.push_back(line);
    }
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("lastingToastClose"));
    close_->setText(QStringLiteral("×"));
    close_->setToolTip(QStringLiteral("关闭"));
    close_->setAccessibleName(QStringLiteral("关闭"));
    close_->setCursor(Qt::PointingHandCursor);
    row->addLayout(column, 1);
    row->addWidget(close_, 0, Qt::AlignTop);
    QObject::connect(close_, &QToolButton::clicked, this, [this] { dismiss(); });
    window->installEventFilter(this);
    place();
  }
  QString text() const { return text_; }
  void dismiss() {
    hide();
    deleteLater();
    placeToasts();
  }

  // At the bottom centre of the window, as wide as its text sets best (no lone character on a
  // paragraph's last line) up to kLastingToastWidth.
  void place() {
    ensurePolished();
    for (QLabel* line : lines_) line->ensurePolished();
    close_->ensurePolished();
    QWidget* w = parentWidget();
    const QMargins m = layout()->contentsMargins();
    const int around = m.left() + m.right() + layout()->spacing() + close_->sizeHint().width();
    const int most = std::max(120, std::min(kLastingToastWidth, w->width() - 2 * kToastBottomMargin) - around);
    // No wider than its longest paragraph needs on one line.
    const QFontMetrics metrics(lines_.front()->font());
    int natural = 0;
    for (QLabel* line : lines_) natural = std::max(natural, metrics.horizontalAdvance(line->text()) + 2);
    const int widest = std::min(most, natural);
    const int textWidth = balancedTextWidth(text_, lines_.front()->font(), std::min(360, widest), widest);
    const int width = textWidth + around;
    setFixedWidth(width);
    const int h = layout()->totalHeightForWidth(width);
    setFixedHeight(h);
    move((w->width() - width) / 2, w->height() - kToastBottomMargin - h);
    raise();
    placeToasts();
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (obj == parentWidget() && ev->type() == QEvent::Resize) place();
    return false;
  }
  void showEvent(QShowEvent* e) override {
    QFrame::showEvent(e);
    place();
  }

 private:
  // A toast shown meanwhile stands above this one, and comes down when it goes.
  void placeToasts() {
    if (QWidget* w = parentWidget())
      for (auto* t : w->findChildren<QLabel*>(QLatin1String(kToastName), Qt::FindDirectChildrenOnly))
        static_cast<Toast*>(t)->place();
  }

  QString text_;
  std::vector<QLabel*> lines_;
  QToolButton* close_;
};

// Lines of one paragraph at a width: their count and the last one's width.
std::pair<int, qreal> linesAt(const QString& paragraph, const QFont& font, int width) {
  QTextLayout layout(paragraph, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int count = 0;
  qreal last = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    last = line.naturalTextWidth();
    ++count;
  }
  layout.endLayout();
  return {count, last};
}

}  // namespace

int balancedTextWidth(const QString& text, const QFont& font, int least, int most) {
  const QStringList paragraphs = text.split(QLatin1Char('\n'));
  // How a width sets the text: its lines, and how full the emptiest closing line of a paragraph
  // of several lines is (1 when every paragraph is one line).
  auto measure = [&](int width) {
    int lines = 0;
    qreal fullness = 1;
    for (const QString& p : paragraphs) {
      const auto [count, last] = linesAt(p, font, width);
      lines += std::max(1, count);
      if (count > 1) fullness = std::min(fullness, last / width);
    }
    return std::pair{lines, fullness};
  };
  const int fewest = measure(most).first;
  int best = most;
  qreal bestFullness = -1;
  for (int width = most; width >= least; width -= 4) {
    const auto [lines, fullness] = measure(width);
    if (lines != fewest) continue;
    if (fullness > bestFullness + 1e-6) {
      bestFullness = fullness;
      best = width;
    }
  }
  return best;
}

namespace {

}  // namespace

void showToast(QWidget* context, const QString& message, int durationMs) {
  QWidget* host = toastHost(context);
  if (!host) return;
  for (auto* old : host->findChildren<QLabel*>(QLatin1String(kToastName), Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->deleteLater();
  }
  auto* toast = new Toast(host, message);
  toast->show();
  QPointer<QLabel> guard(toast);
  QTimer::singleShot(durationMs, toast, [guard] {
    if (guard) {
      guard->hide();
      guard->deleteLater();
    }
  });
}

void showLastingToast(QWidget* context, const QString& message) {
  QWidget* host = toastHost(context);
  if (!host) return;
  for (auto* old : host->findChildren<QFrame*>(QLatin1String(kLastingToastName), Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->deleteLater();
  }
  auto* toast = new LastingToast(host, message);
  toast->show();
}

std::optional<QString> visibleLastingToastText(QWidget* context) {
  if (auto* t = static_cast<LastingToast*>(lastingToastOf(toastHost(context)))) return t->text();
  return std::nullopt;
}

void closeLastingToast(QWidget* context) {
  if (auto* t = static_cast<LastingToast*>(lastingToastOf(toastHost(context)))) t->dismiss();
}

std::optional<QString> visibleToastText(QWidget* context) {
  QWidget* host = toastHost(context);
  if (!host) return std::nullopt;
  for (auto* t : host->findChildren<QLabel*>(QLatin1String(kToastName), Qt::FindDirectChildrenOnly))
    if (t->isVisible()) return t->text();
  return std::nullopt;
}

bool confirmDialog(QWidget* parent, const QString& title, const QString& message, const ConfirmOptions& options) {
  FormDialog dlg(parent, title);
  dlg.setMinimumWidth(400);
  auto* msg = dlg.add(new QLabel(message));
  msg->setObjectName(QStringLiteral("confirmMessage"));
  msg->setTextFormat(Qt::PlainText);
  msg->setWordWrap(true);
  msg->setProperty("role", "bodyMedium");
  // As few lines as fit, none of them a lone word or two ("退。") at the end of a paragraph.
  msg->ensurePolished();
  msg->setFixedWidth(balancedTextWidth(message, msg->font(), 352, 520));
  QPushButton* cancel = dlg.addCancelButton();
  QPushButton* ok = dlg.addButton(options.confirmText, options.danger ? FormDialog::Danger : FormDialog::Primary,
                                  "confirmButton");
  if (options.danger) {
    // What cannot be undone is never done by a key pressed in passing: Enter, like Escape, keeps
    // the data (it presses "取消", where the focus starts); the danger button takes a click, or
    // Space once the user has moved the focus onto it.
    dlg.setEnterButton(cancel);
    cancel->setFocus();
  } else {
    // Enter confirms, as the filled button says; Escape and "取消" do not.
    dlg.setEnterButton(ok);
  }
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  return dlg.exec() == QDialog::Accepted;
}

std::optional<QString> promptText(QWidget* parent, const QString& title, const QString& initial,
                                  const QString& label, int maxLength) {
  FormDialog dlg(parent, title, 352);
  dlg.setMinimumWidth(400);
  auto* fieldLabel = dlg.add(new QLabel(label));
  fieldLabel->setProperty("role", "fieldLabel");
  auto* field = dlg.add(new QLineEdit(initial));
  field->setObjectName(QStringLiteral("promptField"));
  nameByLabel(fieldLabel, field);
  if (maxLength > 0) field->setMaxLength(maxLength);
  dlg.bodyLayout()->setSpacing(4);
  dlg.addCancelButton();
  QPushButton* ok = dlg.addButton(QStringLiteral("确定"), FormDialog::Primary, "confirmButton");
  dlg.setEnterButton(ok);

  std::optional<QString> result;
  QObject::connect(ok, &QPushButton::clicked, &dlg, [&] {
    const QString trimmed = QString::fromStdString(text::trim(field->text().toStdString()));
    if (trimmed.isEmpty()) return;  // stays open, no message
    result = trimmed;
    dlg.accept();
  });
  field->setFocus();
  dlg.exec();
  return result;
}

std::function<void()> toastFromAnyThread(QWidget* context, const QString& message) {
  QPointer<QWidget> target(context);
  return [target, message] {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [target, message] {
          if (target) showToast(target, message);
        },
        Qt::QueuedConnection);
  };
}

bool runWithToast(QWidget* context, const std::function<void()>& action, const RunOptions& options) {
  QPointer<QWidget> mounted(context);
  auto report = [&](const QString& text, bool expected) {
    if (options.quiet || !expected) {
      std::fprintf(stderr, "vellumar: %s%s\n", expected ? "" : "unexpected error: ", qPrintable(text));
      std::fflush(stderr);
    }
    if (!options.quiet && mounted) showToast(mounted, text);
  };
  try {
    action();
  } catch (...) {
    // The user reads words; standard error keeps the original of a failure put into words.
    const FailureWords words = failureWords(std::current_exception());
    if (!words.original.empty()) {
      std::fprintf(stderr, "vellumar: %s\n", words.original.c_str());
      std::fflush(stderr);
    }
    report(QString::fromStdString(words.text), words.expected);
    return false;
  }
  if (options.success && mounted && !options.quiet) showToast(mounted, *options.success);
  return true;
}

QString screenName(const QObject* screen) {
  for (const QObject* o = screen; o; o = o->parent())
    if (!o->objectName().isEmpty()) return o->objectName();
  return screen ? QString::fromLatin1(screen->metaObject()->className()) : QStringLiteral("window");
}

void logScreenFailure(const QObject* screen, const QString& text) {
  std::fprintf(stderr, "vellumar: %s: %s\n", qPrintable(screenName(screen)), qPrintable(text));
  std::fflush(stderr);
}

namespace {

// The screen's own AsyncView: the screen itself, or its only one that no other of its AsyncViews
// holds. Several side by side (a page of tabs) name no single place.
AsyncView* ownAsyncView(QObject* screen) {
  if (auto* view = qobject_cast<AsyncView*>(screen)) return view;
  AsyncView* found = nullptr;
  for (AsyncView* v : screen->findChildren<AsyncView*>()) {
    bool nested = false;
    for (QObject* o = v->parent(); o && o != screen; o = o->parent())
      if (qobject_cast<AsyncView*>(o)) nested = true;
    if (nested) continue;
    if (found) return nullptr;
    found = v;
  }
  return found;
}

}  // namespace

void reportScreenFailure(QObject* screen, const QString& text) {
  logScreenFailure(screen, text);
  if (!screen) return;
  if (AsyncView* view = ownAsyncView(screen)) {
    view->showError(text);
    return;
  }
  for (QObject* o = screen; o; o = o->parent()) {
    if (auto* w = qobject_cast<QWidget*>(o)) {
      showToast(w, QStringLiteral("出错了：") + text);
      return;
    }
  }
}

}  // namespace vellumar
