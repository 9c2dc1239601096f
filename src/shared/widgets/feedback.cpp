#include "shared/widgets/feedback.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>
#include <utility>

#include "core/errors.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

constexpr int kToastWidth = 420;
constexpr int kToastBottomMargin = 24;
const char* const kToastName = "vellumarToast";

// Keeps a toast at the bottom centre of its window while the window is resized.
class Toast : public QLabel {
 public:
  Toast(QWidget* window, const QString& text) : QLabel(text, window) {
    setObjectName(QLatin1String(kToastName));
    setProperty("role", "toast");
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFixedWidth(kToastWidth);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    window->installEventFilter(this);
    place();
  }

  void place() {
    QWidget* w = parentWidget();
    adjustSize();
    const int h = heightForWidth(kToastWidth) > 0 ? heightForWidth(kToastWidth) : sizeHint().height();
    setFixedHeight(h);
    move((w->width() - kToastWidth) / 2, w->height() - h - kToastBottomMargin);
    raise();
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (obj == parentWidget() && ev->type() == QEvent::Resize) place();
    return false;
  }
};

QWidget* toastHost(QWidget* context) { return context ? context->window() : nullptr; }

QDialog* makeDialog(QWidget* parent, const QString& title, QVBoxLayout** body) {
  auto* dlg = new QDialog(parent);
  dlg->setWindowTitle(title);
  dlg->setModal(true);
  dlg->setMinimumWidth(400);
  auto* outer = new QVBoxLayout(dlg);
  outer->setContentsMargins(24, 24, 24, 16);
  outer->setSpacing(16);
  auto* titleLabel = new QLabel(title, dlg);
  titleLabel->setProperty("role", "dialogTitle");
  titleLabel->setTextFormat(Qt::PlainText);
  outer->addWidget(titleLabel);
  *body = outer;
  return dlg;
}


}  // namespace

// The right-aligned "取消" and confirm buttons at the foot of a dialog; neither becomes the default button.
std::pair<QPushButton*, QPushButton*> addDialogButtons(QDialog* dlg, QVBoxLayout* body, const QString& okText,
                                                       const char* okVariant) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("取消"), dlg);
  auto* ok = new QPushButton(okText, dlg);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  ok->setObjectName(QStringLiteral("confirmButton"));
  ok->setProperty("variant", okVariant);
  cancel->setAutoDefault(false);
  ok->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  body->addLayout(buttons);
  return {cancel, ok};
}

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

std::optional<QString> visibleToastText(QWidget* context) {
  QWidget* host = toastHost(context);
  if (!host) return std::nullopt;
  for (auto* t : host->findChildren<QLabel*>(QLatin1String(kToastName), Qt::FindDirectChildrenOnly))
    if (t->isVisible()) return t->text();
  return std::nullopt;
}

bool confirmDialog(QWidget* parent, const QString& title, const QString& message, const ConfirmOptions& options) {
  QVBoxLayout* body = nullptr;
  QDialog* dlg = makeDialog(parent, title, &body);
  auto* msg = new QLabel(message, dlg);
  msg->setTextFormat(Qt::PlainText);
  msg->setWordWrap(true);
  msg->setProperty("role", "bodyMedium");
  body->addWidget(msg);
  auto [cancel, ok] = addDialogButtons(dlg, body, options.confirmText, options.danger ? "danger" : "filled");
  QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
  const bool accepted = dlg->exec() == QDialog::Accepted;
  delete dlg;
  return accepted;
}

std::optional<QString> promptText(QWidget* parent, const QString& title, const QString& initial,
                                  const QString& label) {
  QVBoxLayout* body = nullptr;
  QDialog* dlg = makeDialog(parent, title, &body);
  auto* fieldLabel = new QLabel(label, dlg);
  fieldLabel->setProperty("role", "fieldLabel");
  body->addWidget(fieldLabel);
  auto* field = new QLineEdit(initial, dlg);
  field->setObjectName(QStringLiteral("promptField"));
  field->setPlaceholderText(label);
  body->addWidget(field);
  auto [cancel, ok] = addDialogButtons(dlg, body, QStringLiteral("确定"), "filled");

  std::optional<QString> result;
  auto submit = [&] {
    const QString trimmed = QString::fromStdString(text::trim(field->text().toStdString()));
    if (trimmed.isEmpty()) return;  // stays open, no message
    result = trimmed;
    dlg->accept();
  };
  QObject::connect(ok, &QPushButton::clicked, dlg, submit);
  QObject::connect(field, &QLineEdit::returnPressed, dlg, submit);
  QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
  field->setFocus();
  dlg->exec();
  delete dlg;
  return result;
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
  } catch (const StateError& e) {
    report(QString::fromUtf8(e.what()), true);
    return false;
  } catch (const ArgumentError& e) {
    report(QString::fromUtf8(e.what()), true);
    return false;
  } catch (const std::exception& e) {
    // Unexpected: never crash the window, never swallow silently.
    report(QString::fromUtf8(e.what()), false);
    return false;
  } catch (...) {
    report(QStringLiteral("未知错误"), false);
    return false;
  }
  if (options.success && mounted && !options.quiet) showToast(mounted, *options.success);
  return true;
}

}  // namespace vellumar
