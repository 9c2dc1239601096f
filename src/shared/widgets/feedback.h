#pragma once
// The one way the window reports results and failures: a floating toast, a confirmation dialog
// before anything is deleted or restored, a one-line text prompt, and runWithToast, the catch
// point that turns the repositories' refusals and input errors into toasts.
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>


namespace vellumar {

// Default display time of a toast.
constexpr int kToastDurationMs = 4000;

// Hides the toast the window shows now (if any) and shows the message instead, floating above the
// bottom of `context`'s window, 420 pixels wide, closing by itself after durationMs.
void showToast(QWidget* context, const QString& message, int durationMs = kToastDurationMs);
// A handler that may be called from any thread: it shows the toast on the window's thread, over
// `context` while that still exists (a program started in the background that failed later).
std::function<void()> toastFromAnyThread(QWidget* context, const QString& message);

// The text of the toast that `context`'s window shows now, or nothing (for tests and tools).
std::optional<QString> visibleToastText(QWidget* context);

// A toast that stays until it is closed (its "×"), for what a person must be able to read to the
// end: the start's word on what it did and could not do, rules that could not be booked. Same
// place and look as a toast, as wide as its text sets best up to 680 pixels, its text selectable;
// a later toast stands above it rather than replacing it, a later lasting toast replaces it. One
// line per paragraph ("\n").
void showLastingToast(QWidget* context, const QString& message);
// Its text while `context`'s window shows one, or nothing; closeLastingToast closes it as its "×" does.
std::optional<QString> visibleLastingToastText(QWidget* context);
void closeLastingToast(QWidget* context);

struct ConfirmOptions {
  QString confirmText = QStringLiteral("确定");
  bool danger = false;
};
// The width in [least, most] at which a message takes as few lines as it can and the last line of
// each of its paragraphs is as full as it can be: never a lone "退。" under a full line.
int balancedTextWidth(const QString& text, const QFont& font, int least, int most);

// Modal; true only when the filled button was pressed. Escape or closing gives false.
bool confirmDialog(QWidget* parent, const QString& title, const QString& message,
                   const ConfirmOptions& options = {});

// Modal one-line prompt; the trimmed text on "确定" or Enter (an empty text keeps the dialog
// open), nothing on "取消", Escape or closing. maxLength (UTF-16 units, 0: no limit) stops the
// field at what the storage holds, so a longer name is never typed only to be refused.
std::optional<QString> promptText(QWidget* parent, const QString& title, const QString& initial = {},
                                  const QString& label = QStringLiteral("名称"), int maxLength = 0);

struct RunOptions {
  RunOptions() = default;
  // runWithToast(this, action, QStringLiteral("已删除")) reads as it always did.
  RunOptions(QString successText) : success(std::move(successText)) {}  // NOLINT: implicit on purpose
  static RunOptions quietly() {
    RunOptions o;
    o.quiet = true;
    return o;
  }
  std::optional<QString> success;
  // Failures are written to standard error only: for work the user did not ask for (a quiet
  // start-up refresh, a re-capture after a change), where a toast would only disturb.
  bool quiet = false;
};

// The one catch point of the window's actions. Runs the action. Success: toasts `success` (when
// given and `context` still exists), true. StateError / ArgumentError: toasts the message, false.
// Anything else: written to standard error and toasted, false. With `quiet` nothing is toasted and
// every failure is written to standard error. No exception ever leaves this call, so slots stay
// safe. Long work goes through AppState::background(), which reports through here too.
bool runWithToast(QWidget* context, const std::function<void()>& action, const RunOptions& options = {});

// The catch point of a screen's own code: what it runs when its providers changed (ProviderWatch)
// and the builders of its AsyncViews. Writes one line naming the screen to standard error and
// shows the error in place: "出错了：" + text in the screen's AsyncView when it has exactly one
// (the screen itself may be it), else as a toast over its window. The window stays up and the
// next change runs the screen's code again.
void reportScreenFailure(QObject* screen, const QString& text);
// The line on standard error alone: "vellumar: <screen>: <text>".
void logScreenFailure(const QObject* screen, const QString& text);
// How that line names a screen: its object name, else the nearest named ancestor's, else its class.
QString screenName(const QObject* screen);

}  // namespace vellumar
