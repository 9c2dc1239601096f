// The rules a row obeys when it is stored, met through the window's editors: what the repository
// refuses reaches the person in its words, the dialog stays open with the input, and nothing is
// written. The repository's own table is stored_rules_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include "core/utils/clock.h"
#include "features/account/data/account_repository.h"
#include "features/account/ui/account_editor_dialog.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/ui/archive_dialogs.h"
#include "features/budget/data/budget_repository.h"
#include "features/budget/ui/budgets_tab.h"
#include "features/category/providers/category_providers.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/recurring/ui/recurring_editor.h"
#include "features/trade/ui/trade_editor_dialog.h"
#include "features/trade/ui/trade_ui_fixture.h"
#include "features/transaction/ui/tx_form_fields.h"
#include "shared/state/app_state.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/money_field.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

class StoredRulesUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledger = state->get(currentLedgerProvider)->value()->id;
    other = testing::categoryIdByName(testing::stateDb(*state), ledger, "其他支出");  // a top level without children
  }
  void TearDown() override {
    QApplication::processEvents();
    state.reset();
  }
  int64_t count(const char* table) { return testing::rowCount(testing::stateDb(*state), table); }
  static QString toast(QWidget* w) { return visibleToastText(w).value_or(QString()); }
  // The category goes (another window, an agent) while an editor shows it; the editor has not
  // heard of it yet when it saves.
  void dropCategory(int64_t id) { testing::stateDb(*state).run("DELETE FROM categories WHERE id = " + std::to_string(id)); }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledger = 0, other = 0;
};

TEST_F(StoredRulesUiTest, TheAccountEditorRefusesASecondAccountOfTheSameName) {
  AccountRepository(testing::stateDb(*state)).add(ledger, testing::accountDraft("现金A"));
  const int64_t wallet = AccountRepository(testing::stateDb(*state)).add(ledger, testing::accountDraft("钱包"));
  state->flushChanges();

  AccountEditorDialog created(*state, std::nullopt);
  created.show();
  created.nameField()->setText("现金A");
  created.save();
  state->settleWrites();  // the refusal comes from the write, on a worker
  EXPECT_NE(created.result(), QDialog::Accepted);
  EXPECT_EQ(toast(&created), "同名账户已存在：现金A");
  EXPECT_TRUE(created.isVisible());
  EXPECT_EQ(created.nameField()->text(), "现金A");

  AccountEditorDialog renamed(*state, *AccountRepository(testing::stateDb(*state)).byId(wallet));
  renamed.show();
  renamed.nameField()->setText("现金A");
  renamed.save();
  state->settleWrites();  // the refusal comes from the write, on a worker
  EXPECT_NE(renamed.result(), QDialog::Accepted);
  EXPECT_EQ(toast(&renamed), "同名账户已存在：现金A");
  EXPECT_EQ(count("accounts"), 2);
  EXPECT_EQ(AccountRepository(testing::stateDb(*state)).byId(wallet)->name, "钱包");
}

TEST_F(StoredRulesUiTest, TheBudgetEditorRefusesACategoryThatWentMeanwhile) {
  BudgetEditor editor(*state, *state->get(categoryTreeProvider)->value(), std::nullopt);
  editor.show();
  editor.scopeBox()->setCurrentText("其他支出");
  editor.amountField()->setText("800");
  dropCategory(other);
  editor.save();
  state->settleWrites();
  EXPECT_EQ(toast(&editor), "分类不存在或不属于该账本：id=" + QString::number(other));
  EXPECT_EQ(count("budgets"), 0);
  // The amount's own rule is the field's message.
  editor.scopeBox()->setCurrentText("总支出");
  editor.amountField()->setText("0");
  editor.save();
  state->settleWrites();
  EXPECT_EQ(editor.amountField()->errorText().value_or(""), "金额必须大于 0");
  EXPECT_EQ(count("budgets"), 0);
}

TEST_F(StoredRulesUiTest, TheRuleEditorRefusesACategoryThatWentMeanwhile) {
  const int64_t meals = testing::categoryIdByName(testing::stateDb(*state), ledger, "三餐");
  RecurringEditor editor(*state, std::nullopt);
  editor.show();
  editor.nameEdit()->setText("午饭");
  editor.amountField()->setText("30");
  editor.categoryField()->choose(meals);
  dropCategory(meals);
  editor.save();
  state->settleWrites();
  EXPECT_EQ(toast(&editor), "分类不存在或不属于该账本：id=" + QString::number(meals));
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(count("recurring_rules"), 0);
}

TEST_F(StoredRulesUiTest, TheTradeEditorShowsTheSharedTradeRulesAtTheirFields) {
  struct Case {
    TradeField field;
    QString text;
    QString message;
  };
  const std::vector<Case> cases = {
      {TradeField::channel, "  ", "请填写渠道"},
      {TradeField::name, "", "请填写名称"},
      {TradeField::quantity, "0", "必须大于 0"},
      {TradeField::fee, "-1", "不能为负数"},
      {TradeField::holdDays, "0", "请输入正整数"},
  };
  for (const auto& c : cases) {
    TradeEditorDialog dlg(*state, std::nullopt);
    dlg.show();
    testing::fillBuy(dlg);
    dlg.setFieldText(c.field, c.text);
    dlg.save();
    state->settleWrites();
    EXPECT_EQ(dlg.shownError(c.field).value_or(""), c.message) << c.message.toStdString();
    EXPECT_TRUE(dlg.isVisible());
  }
  EXPECT_EQ(count("trades"), 0);
}

// A quantity below 0 is refused under its field, in the words an agent gets for it, and nothing is
// stored (the editor once worked it into a market value of -500.00).
TEST_F(StoredRulesUiTest, TheAccountEditorRefusesAQuantityBelowZeroAtItsField) {
  AccountEditorDialog dlg(*state, std::nullopt);
  dlg.show();
  dlg.typeEdit()->setText(QStringLiteral("个股"));
  dlg.nameField()->setText(QStringLiteral("空头"));
  dlg.quantityField()->setText(QStringLiteral("-5"));
  dlg.latestPriceField()->setText(QStringLiteral("100"));
  dlg.save();
  state->settleWrites();
  EXPECT_EQ(dlg.quantityField()->errorText().value_or(""), "数量不能为负");
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(count("accounts"), 0);
}

// A cash account an earlier build gave a quantity below 0 (an agent's position) shows it, though
// its kind has no holdings, so the person sees it; an edit of anything else saves and keeps it, a
// new quantity below 0 is refused under its field, and clearing it stores none.
TEST_F(StoredRulesUiTest, AHoldingAnEarlierBuildStoredIsShownAndNeverLocksTheAccount) {
  AppDatabase& db = testing::stateDb(*state);
  const int64_t id = AccountRepository(db).add(ledger, testing::accountDraft("零钱"));
  db.run("UPDATE accounts SET quantity = '-1' WHERE id = ?", id);
  state->flushChanges();
  auto edit = [&](const std::function<void(AccountEditorDialog&)>& change) {
    auto dlg = std::make_unique<AccountEditorDialog>(*state, *AccountRepository(db).byId(id));
    dlg->show();
    change(*dlg);
    dlg->save();
    state->settleWrites();
    return dlg;
  };
  auto renamed = edit([](AccountEditorDialog& dlg) {
    EXPECT_TRUE(dlg.holdingSection()->isVisible());
    EXPECT_EQ(dlg.quantityField()->text(), QStringLiteral("-1"));
    dlg.nameField()->setText(QStringLiteral("钱包"));
  });
  EXPECT_EQ(renamed->result(), QDialog::Accepted) << toast(renamed.get()).toStdString();
  EXPECT_EQ(AccountRepository(db).byId(id)->name, "钱包");
  EXPECT_EQ(AccountRepository(db).byId(id)->quantity, "-1");
  auto lower = edit([](AccountEditorDialog& dlg) { dlg.quantityField()->setText(QStringLiteral("-2")); });
  EXPECT_EQ(lower->quantityField()->errorText().value_or(""), "数量不能为负");
  EXPECT_NE(lower->result(), QDialog::Accepted);
  lower->reject();
  auto cleared = edit([](AccountEditorDialog& dlg) { dlg.quantityField()->setText(QString()); });
  EXPECT_EQ(cleared->result(), QDialog::Accepted) << toast(cleared.get()).toStdString();
  EXPECT_EQ(AccountRepository(db).byId(id)->quantity, std::nullopt);
}

// The archive's prompts refuse a blank title or action item in words over the prompt, which stays
// open, as an agent's tool refuses the same text; nothing is written.
TEST_F(StoredRulesUiTest, TheArchivePromptsRefuseABlankTitleOrItemInTheAgentsWords) {
  AdviceRepository archive(testing::stateDb(*state));
  const int64_t session = archive.createStandalone(ledger, "网页版 AI", "- [ ] 减仓", std::string("复盘"));
  const AdviceAction item = archive.actions(session).front();
  const std::string before = testing::databaseContent((dir / "ledger.sqlite").string());
  struct Case {
    const char* what;
    std::unique_ptr<EditPrompt> prompt;
    QString message;
  };
  Case cases[] = {
      {"rename", sessionRenamePrompt(nullptr, *state, *archive.session(session)), "标题不能为空"},
      {"add an item", actionAddPrompt(nullptr, *state, session), "行动项内容不能为空"},
      {"edit an item", actionEditPrompt(nullptr, *state, item), "行动项内容不能为空"},
  };
  for (Case& c : cases) {
    c.prompt->show();
    c.prompt->field()->setText(QStringLiteral(" \u3000 "));
    c.prompt->confirm();
    state->settleWrites();
    EXPECT_EQ(toast(c.prompt.get()), c.message) << c.what;
    EXPECT_TRUE(c.prompt->isVisible()) << c.what;
    EXPECT_NE(c.prompt->result(), QDialog::Accepted) << c.what;
    c.prompt->reject();
  }
  EXPECT_EQ(testing::databaseContent((dir / "ledger.sqlite").string()), before);
}

}  // namespace
}  // namespace vellumar
