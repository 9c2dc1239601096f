#pragma once
// The one way the window reports results and failures: a floating toast, a confirmation dialog
// before anything is deleted or restored, a one-line text prompt, and runWithToast, the catch
// point that turns the repositories' refusals and input errors into toasts.
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <optional>

class QDialog;
class QPushButton;
class QVBoxLayout;

namespace vellumar {

// The right-aligned "取消" and confirm buttons at the foot of a dialog (object names "cancelButton"
// and "confirmButton"; okVariant is the confirm button's style variant); neither becomes the
// default button, so Enter in a field never submits by accident.
std::pair<QPushButton*, QPushButton*> addDialogButtons(QDialog* dlg, QVBoxLayout* body, const QString& okText,
                                                       const char* okVariant = "filled");

// Default display time of a toast.
constexpr int kToastDurationMs = 4000;

// Hides the toast the window shows now (if any) and shows the message instead, floating above the
// bottom of `context`'s window, 420 pixels wide, closing by itself after durationMs.
void showToast(QWidget* context, const QString& message, int durationMs = kToastDurationMs);
// The text of the toast that `context`'s window shows now, or nothing (for tests and tools).
std::optional<QString> visibleToastText(QWidget* context);

struct ConfirmOptions {
  QString confirmText = QStringLiteral("确定");
  bool danger = false;
};
// Modal; true only when the filled button was pressed. Escape or closing gives false.
bool confirmDialog(QWidget* parent, const QString& title, const QString& message,
                   const ConfirmOptions& options = {});

// Modal one-line prompt; the trimmed text on "确定" or Enter (an empty text keeps the dialog
// open), nothing on "取消", Escape or closing.
std::optional<QString> promptText(QWidget* parent, const QString& title, const QString& initial = {},
                                  const QString& label = QStringLiteral("名称"));

// Runs the action. Success: toasts `success` (when given and `context` still exists), true.
// StateError / ArgumentError: toasts the message, false. Anything else: written to standard error
// and toasted, false; no exception ever leaves this call, so slots stay safe.
bool runWithToast(QWidget* context, const std::function<void()>& action,
                  const std::optional<QString>& success = std::nullopt);

// The same for long work (network, backups, large imports): `work` runs on a worker thread of the
// global pool and must use its own database connection; the outcome is reported on the UI thread
// exactly as runWithToast does, and then `done` gets it. Nothing is reported when `context` is
// gone by then. The window never waits for the work.
void runWithToastInBackground(QWidget* context, std::function<void()> work,
                              const std::optional<QString>& success = std::nullopt,
                              std::function<void(bool)> done = {});

}  // namespace vellumar
