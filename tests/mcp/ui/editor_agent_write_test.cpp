// An open editor and the real agent: while the account editor or the transaction editor is open
// in the window, `vellumar --mcp` on the same ledger file writes; the page behind refreshes, and
// "保存" pressed without touching anything never puts the old values back.
#include <gtest/gtest.h>

#include "support/qt_print.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "core/db/tables/all.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/ui/account_editor_dialog.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/money_field.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using Json = nlohmann::ordered_json;

class EditorAgentWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open(path(), false);
    ledger = state->get(currentLedgerProvider)->value()->id;
    AccountDraft d = testing::accountDraft("招行卡", AccountKind::cash, 100000);
    d.note = "工资卡";
    card = AccountRepository(testing::stateDb(*state)).add(ledger, d);
    meals = testing::categoryIdByName(testing::stateDb(*state), ledger, "三餐");
    app = std::make_unique<LedgerApp>(*state);
    app->window()->shell()->setRunStartupTasks(false);
    app->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    app.reset();
    state.reset();
  }
  std::string path() const { return (dir / "ledger.sqlite").string(); }
  QWidget* page() const { return app->window()->shell()->currentPage(); }

  // The card's balance as the window's providers hold it (what the page behind shows).
  int64_t shownBalance() {
    if (const auto& list = state->get(accountsProvider)->value())
      for (const Account& a : *list)
        if (a.id == card) return a.balanceMinor;
    return -1;
  }
  Account stored() { return *AccountRepository(testing::stateDb(*state)).byId(card); }

  testing::ScopedTz tz{"Asia/Shanghai"};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<LedgerApp> app;
  int64_t ledger = 0, card = 0, meals = 0;
};

QPushButton* saveButtonOf(QWidget* dialog) { return testing::buttonNamed(dialog, "saveButton"); }

TEST_F(EditorAgentWriteTest, TheAccountEditorKeepsAnAgentsExpenseAndNote) {
  app->router().go(QStringLiteral("/accounts"));
  QApplication::processEvents();
  testing::McpProcess agent({{"LEDGER_DB", path()}, {"TZ", "Asia/Shanghai"}}, dir / "stderr.txt");
  agent.initialize();

  bool stepped = false;
  testing::onModal([&](QWidget* w) {
    auto* dlg = qobject_cast<AccountEditorDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->balanceField()->text(), QStringLiteral("1000.00"));
    // The agent books an expense on the card and rewrites its note while the dialog is open.
    const Json tx = agent.callTool("add_transaction", {{"ledger_id", ledger}, {"type", "expense"},
                                                       {"amount_minor", 2550},
                                                       {"occurred_at", formatDateTime(clock::now())},
                                                       {"category_id", meals}, {"account_id", card},
                                                       {"note", "午饭"}});
    ASSERT_FALSE(tx.contains("isError")) << tx.dump();
    const Json acc = agent.callTool("update_account", {{"account_id", card}, {"note", "代理人记的备注"}});
    ASSERT_FALSE(acc.contains("isError")) << acc.dump();
    // The page behind follows (the window's watcher of agent writes).
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownBalance() == 97450; }, 8000));

    // "保存" untouched: nothing is put back; the dialog shows the account as it is now.
    saveButtonOf(dlg)->click();
    state->settleWrites();
    QApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(visibleToastText(dlg).value_or(QString()), QStringLiteral("账户已被其他程序修改，已重新载入"));
    EXPECT_EQ(dlg->balanceField()->text(), QStringLiteral("974.50"));
    EXPECT_EQ(dlg->noteField()->text(), QStringLiteral("代理人记的备注"));
    EXPECT_EQ(stored().balanceMinor, 97450);
    EXPECT_EQ(stored().note, "代理人记的备注");

    // Saved again as it now shows: it closes and the agent's writes stay.
    saveButtonOf(dlg)->click();
    state->settleWrites();
    stepped = true;
  });
  showAccountEditor(page(), *state, stored());
  ASSERT_TRUE(stepped);

  EXPECT_EQ(stored().balanceMinor, 97450);
  EXPECT_EQ(stored().note, "代理人记的备注");
  const auto txs = db::select<TxRecord>(testing::stateDb(*state), "WHERE account_id = ?", card);
  ASSERT_EQ(txs.size(), 1u);
  EXPECT_EQ(txs[0].amountMinor, 2550);
  EXPECT_EQ(agent.finish(), 0) << agent.stderrText();
}

TEST_F(EditorAgentWriteTest, TheTransactionEditorKeepsAnAgentsUpdate) {
  TxDraft d;
  d.type = TxType::expense;
  d.amountMinor = 2550;
  d.occurredAt = clock::now();
  d.categoryId = meals;
  d.accountId = card;
  d.note = "午饭";
  const int64_t id = TransactionRepository(testing::stateDb(*state)).add(ledger, d);
  app->router().go(QStringLiteral("/transactions"));
  QApplication::processEvents();
  testing::McpProcess agent({{"LEDGER_DB", path()}, {"TZ", "Asia/Shanghai"}}, dir / "stderr.txt");
  agent.initialize();

  bool stepped = false;
  testing::onModal([&](QWidget* w) {
    auto* dlg = qobject_cast<TxEditorDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    const Json r = agent.callTool("update_transaction", {{"id", id}, {"amount_minor", 3000}, {"note", "晚饭"}});
    ASSERT_FALSE(r.contains("isError")) << r.dump();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownBalance() == 97000; }, 8000));

    saveButtonOf(dlg)->click();
    state->settleWrites();
    QApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(visibleToastText(dlg).value_or(QString()), QStringLiteral("流水已被其他程序修改，已重新载入"));
    EXPECT_EQ(dlg->amountField()->text(), QStringLiteral("30.00"));
    EXPECT_EQ(dlg->noteEdit()->text(), QStringLiteral("晚饭"));

    saveButtonOf(dlg)->click();
    state->settleWrites();
    stepped = true;
  });
  showTxEditor(page(), *state, TransactionRepository(testing::stateDb(*state)).byId(id));
  ASSERT_TRUE(stepped);

  const auto row = TransactionRepository(testing::stateDb(*state)).byId(id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->amountMinor, 3000);
  EXPECT_EQ(row->note, "晚饭");
  EXPECT_EQ(stored().balanceMinor, 97000);  // the agent's change, applied once
  EXPECT_EQ(agent.finish(), 0) << agent.stderrText();
}

}  // namespace
}  // namespace vellumar
