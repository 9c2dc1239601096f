#pragma once
// The settings tabs over a real ledger file in a temporary folder, inside a window so that toasts
// have a place to show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <string>

#include "core/money/money.h"
#include "features/settings/ui/settings_kit.h"
#include "shared/widgets/feedback.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"

namespace vellumar::testing {

class SettingsUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledger = state->get(currentLedgerProvider)->value()->id;
    window = std::make_unique<QWidget>();
    window->resize(1000, 700);
  }
  void TearDown() override {
    QApplication::processEvents();
    window.reset();
    state->background().waitForIdle();
    state.reset();
    privacyModeOn = false;
  }

  // Lets the tab's writes end, the change pipeline flush and replaced views go.
  void settle() {
    state->settleWrites();
    state->flushChanges();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The same without waiting for the short lane (a job held on purpose keeps running).
  void settleReads() {
    state->flushChanges();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <class T>
  T* show(T* tab) {
    tab->setParent(window.get());
    tab->resize(900, 600);
    window->show();
    return tab;
  }
  QString toast() const { return visibleToastText(window.get()).value_or(QString()); }

  // The rows of a kind under `root`, in layout order.
  static QList<SettingsRow*> rows(QWidget* root, const QString& name) {
    QList<SettingsRow*> out;
    for (SettingsRow* r : root->findChildren<SettingsRow*>(name))
      if (r->isVisibleTo(root)) out << r;
    return out;
  }
  static QToolButton* tool(QWidget* row, const char* name) {
    return row->findChild<QToolButton*>(QString::fromLatin1(name));
  }
  static QString title(SettingsRow* row) { return row->titleLabel()->text(); }

  TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<QWidget> window;
  int64_t ledger = 0;
};

}  // namespace vellumar::testing
