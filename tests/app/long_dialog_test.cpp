// A dialog left open while another writer works: 记一笔 stays open on 总览 while the ledger is
// written again and again from another connection (as the agent writes) and each write is taken up
// (the page behind is rebuilt each time). The window holds what existed when the dialog opened and
// no more: the widgets stay bounded however many rebuilds happen, the dialog keeps what was typed,
// and once it closes the held tree goes and the page needs no further rebuild.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/transaction/data/transaction_repository.h"
#include "features/transaction/domain/tx_draft.h"
#include "shared/widgets/modal_loop.h"
#include "shared/widgets/money_field.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

namespace vellumar {
namespace {

class LongDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open(path(), false);
    ledger = state->get(currentLedgerProvider)->value()->id;
    auto db = AppDatabase::connect(path());
    card = testing::insertAccount(*db, ledger, {"招行卡", AccountKind::cash, 1000000});
    meals = testing::categoryIdByName(*db, ledger, "三餐");
    db.reset();
    state->markAllTablesChanged();
    app = std::make_unique<LedgerApp>(*state);
    app->window()->shell()->setRunStartupTasks(false);
    app->window()->resize(1200, 800);
    app->show();
    app->router().go(QStringLiteral("/overview"));
    settle();
  }
  void TearDown() override {
    app.reset();
    state.reset();
  }

  std::string path() const { return (dir / "ledger.sqlite").string(); }
  // The event loop's work between two actions of a person, deferred deletions included.
  void settle() {
    state->flushChanges();
    for (int i = 0; i < 3; ++i) {
      QTest::qWait(20);
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state->settleReads();
  }
  // One expense written by another connection, then taken up by the window as an agent's write is.
  void writeElsewhere(int round) {
    auto other = AppDatabase::connect(path());
    TxDraft tx;
    tx.type = TxType::expense;
    tx.amountMinor = 100 + round;
    tx.occurredAt = clock::now();
    tx.categoryId = meals;
    tx.accountId = card;
    TransactionRepository(*other).add(ledger, tx);
    state->markAllTablesChanged();
    settle();
  }
  static int widgets() { return int(QApplication::allWidgets().size()); }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<LedgerApp> app;
  int64_t ledger = 0, card = 0, meals = 0;
};

TEST_F(LongDialogTest, APageRebuiltUnderAnOpenDialogHoldsABoundedTreeAndLetsItGoAtClose) {
  constexpr int kRounds = 40;
  QWidget* overview = app->window()->shell()->currentPage();
  ASSERT_NE(overview, nullptr);
  auto* add = overview->findChild<QPushButton*>(QStringLiteral("addTxButton"));
  ASSERT_NE(add, nullptr);
  const int before = widgets();

  int afterFirst = 0, most = 0, held = 0, rebuilt = 0;
  bool stepped = false;
  testing::onModal([&](QWidget* dialog) {
    QPointer<QWidget> dlg(dialog);
    auto* amount = dialog->findChild<MoneyField*>();
    ASSERT_NE(amount, nullptr);
    testing::typeKeys(amount->edit(), QStringLiteral("8.01"));
    const QString typed = amount->text();
    for (int round = 0; round < kRounds; ++round) {
      writeElsewhere(round);
      if (round == 0) afterFirst = widgets();
      most = std::max(most, widgets());
      held = std::max(held, ModalLoop::heldCount());
      ASSERT_TRUE(dlg) << "the dialog went with the page behind it";
    }
    // The overview did rebuild its content under the dialog: its first content is retired.
    rebuilt = ModalLoop::heldCount();
    EXPECT_EQ(amount->text(), typed) << "what was typed is kept";
    testing::buttonNamed(dlg, "cancelButton")->click();
    stepped = true;
  });
  add->click();  // the editor opens in a later turn of the loop
  ASSERT_TRUE(QTest::qWaitFor([&] { return stepped && !QApplication::activeModalWidget(); }, 60000));
  EXPECT_GT(rebuilt, 0) << "nothing was rebuilt under the dialog: the case proves nothing";
  // Later rebuilds retire what they built themselves: the window holds no more after 40 rebuilds
  // than after the first (a margin for the rows the page adds as the data grow).
  EXPECT_LE(most, afterFirst + 60) << "widgets after the first rebuild " << afterFirst << ", at most " << most;
  EXPECT_LE(held, 4) << "retired trees held under the dialog";

  settle();
  EXPECT_FALSE(ModalLoop::holding());
  EXPECT_EQ(ModalLoop::heldCount(), 0) << "the held tree goes once the dialog has closed";
  // The dialog and the held tree are gone; what is left is the page as the new data show it.
  EXPECT_LT(widgets(), most) << "before the dialog " << before << ", under it at most " << most;
  std::printf("widgets: before the dialog %d, after the first rebuild %d, at most %d, after the close %d\n", before,
              afterFirst, most, widgets());
  // The page shows the last write without another rebuild after the close.
  const int64_t at = state->get(currentLedgerProvider)->value()->id;
  EXPECT_EQ(at, ledger);
  QPointer<QWidget> page(app->window()->shell()->currentPage());
  settle();
  EXPECT_EQ(page.data(), app->window()->shell()->currentPage());
}

}  // namespace
}  // namespace vellumar
