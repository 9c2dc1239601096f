// The window is shown first and filled after: at the first painted frame the accounts page still
// shows its loading state and no start-up task has run; the page is filled and the tasks run after.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "features/account/data/account_repository.h"
#include "features/account/ui/accounts_page.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/settings/data/fx_repository.h"
#include "shared/state/app_state.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/first_frame.h"
#include "support/test_env.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

TEST(WindowStart, TheFirstFrameComesBeforeTheStartupTasksAndTheAccounts) {
  testing::TempDir dir;
  ScopedFxServiceUrl nowhere("http://127.0.0.1:9");
  auto state = AppState::open((dir / "ledger.sqlite").string(), false);
  AccountDraft d;
  d.name = "钱包";
  d.balanceMinor = 100;
  AccountRepository(testing::stateDb(*state)).add(state->get(currentLedgerProvider)->value()->id, d);

  LedgerApp app(*state);
  AppShell* shell = app.window()->shell();
  auto* page = qobject_cast<AccountsPage*>(shell->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->listView()->dataView(), nullptr);  // built, not filled

  bool loadingAtPaint = false, paintedAtTasks = false, filledAtTasks = false;
  QObject::connect(FirstFrame::of(app.window()), &FirstFrame::painted, app.window(), [&] {
    loadingAtPaint = page->listView()->dataView() == nullptr && page->summaryView()->dataView() == nullptr;
  });
  QObject::connect(shell, &AppShell::startupFinished, shell, [&] {
    paintedAtTasks = FirstFrame::of(app.window())->hasPainted();
    filledAtTasks = page->accountList() != nullptr;
  });
  QSignalSpy spy(shell, &AppShell::startupFinished);
  app.show();
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_TRUE(loadingAtPaint);
  EXPECT_TRUE(paintedAtTasks);
  EXPECT_TRUE(filledAtTasks);
  ASSERT_EQ(page->sections().size(), 1u);
  state->background().waitForIdle();
}

}  // namespace
}  // namespace vellumar
