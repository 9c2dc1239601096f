#pragma once
// Small helpers for tests that drive the window offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace vellumar::testing {

// Runs `step` on the next modal dialog once it is open. Schedule it before the action that opens
// the dialog: it waits (on the event loop, up to 5 seconds) for a modal dialog to appear, so the
// action may open it at once, from a menu or after a flush.
inline void onModal(std::function<void(QWidget*)> step, int delayMs = 0) {
  QWidget* before = QApplication::activeModalWidget();
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [step, before, attempt](int left) {
    QWidget* w = QApplication::activeModalWidget();
    if ((!w || w == before) && left > 0) {
      QTimer::singleShot(10, [attempt, left] { (*attempt)(left - 1); });
      return;
    }
    auto self = std::move(*attempt);  // ends the self-reference once the dialog is found
    ASSERT_NE(w, nullptr) << "no modal dialog opened";
    step(w);
  };
  QTimer::singleShot(delayMs, [attempt] { (*attempt)(500); });
}

// As onModal, for a dialog opened after this call: a modal window already open then (an editor
// under the question that is open now) is passed over when it becomes the active one again.
inline void onNewModal(std::function<void(QWidget*)> step) {
  std::vector<QPointer<QWidget>> open;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) open.emplace_back(w);
  auto isOpenBefore = [open](QWidget* w) {
    return std::any_of(open.begin(), open.end(), [w](const QPointer<QWidget>& p) { return p == w; });
  };
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [step, isOpenBefore, attempt](int left) {
    QWidget* w = QApplication::activeModalWidget();
    if ((!w || isOpenBefore(w)) && left > 0) {
      QTimer::singleShot(10, [attempt, left] { (*attempt)(left - 1); });
      return;
    }
    auto self = std::move(*attempt);  // ends the self-reference once the dialog is found
    ASSERT_TRUE(w && !isOpenBefore(w)) << "no modal dialog opened";
    step(w);
  };
  QTimer::singleShot(0, [attempt] { (*attempt)(500); });
}

// Types the text key by key, as a user would (QTest's key helpers only know ASCII).
inline void typeKeys(QWidget* w, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}

inline QPushButton* buttonNamed(QWidget* w, const char* name) {
  return w->findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace vellumar::testing
