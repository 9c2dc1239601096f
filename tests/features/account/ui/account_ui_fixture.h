#pragma once
// An AppState over a real ledger file in a temporary folder, and a helper for modal dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "core/money/money.h"
#include "support/test_env.h"

namespace vellumar::testing {

// Runs `step` on the modal dialog once it is open.
inline void onModal(std::function<void(QWidget*)> step, int delayMs = 0) {
  QTimer::singleShot(delayMs, [step] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr) << "no modal dialog open";
    step(w);
  });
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

class AccountUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledger = state->currentLedgerProvider()->value()->id;
  }
  void TearDown() override {
    QApplication::processEvents();
    state.reset();
    privacyModeOn = false;
  }

  AccountDraft draft(const std::string& name, AccountKind kind = AccountKind::cash, int64_t balance = 0,
                     const std::string& currency = "CNY") const {
    AccountDraft d;
    d.name = name;
    d.kind = kind;
    d.balanceMinor = balance;
    d.currency = currency;
    return d;
  }
  int64_t add(const AccountDraft& d) { return state->accounts().add(ledger, d); }
  Account row(int64_t id) { return *state->accounts().byId(id); }

  TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledger = 0;
};

}  // namespace vellumar::testing
