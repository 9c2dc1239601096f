// The budgets tab and its editor over a real ledger file.
#include "features/budget/ui/budgets_tab.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTabBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/pages.h"
#include "core/money/money.h"
#include "features/settings/ui/settings_page.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/money_field.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// Each test opens its own AppState on a fresh ledger file; takeaway is a child of dining, as the
// card title "餐饮 / 外卖" below shows.
class BudgetsUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledger = state->get(currentLedgerProvider)->value()->id;
    dining = testing::categoryIdByName(testing::stateDb(*state), ledger, "餐饮");
    takeaway = testing::categoryIdByName(testing::stateDb(*state), ledger, "外卖");
  }
  void TearDown() override {
    // Pending events are delivered before the state goes, and privacyModeOn is reset because it is
    // global and one test turns it on.
    QApplication::processEvents();
    state.reset();
    privacyModeOn = false;
  }
  // Reads the stored rows straight from the database, not through the tab.
  std::vector<Budget> rows() { return BudgetRepository(testing::stateDb(*state)).list(ledger); }
  // Saves the editor for a new (or the given) budget with this scope entry and amount text.
  void save(std::optional<Budget> budget, const QString& scope, const QString& amount) {
    BudgetEditor editor(*state, *state->get(categoryTreeProvider)->value(), budget);
    // An empty scope keeps the editor's first entry, the total budget.
    if (!scope.isEmpty()) editor.scopeBox()->setCurrentText(scope);
    editor.amountField()->setText(amount);
    editor.save();
    // settleWrites waits for the save's write; flushChanges then publishes the change so providers
    // and open tabs refresh.
    state->settleWrites();
    state->flushChanges();
  }
  // Pairs each card's title and subtitle label, in the order findChildren returns the cards.
  std::vector<std::pair<QString, QString>> cards(BudgetsTab& tab) {
    std::vector<std::pair<QString, QString>> out;
    for (auto* c : tab.view()->dataView()->findChildren<BudgetCard*>())
      out.emplace_back(c->findChild<QLabel*>("title")->text(), c->findChild<QLabel*>("subtitle")->text());
    return out;
  }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledger = 0, dining = 0, takeaway = 0;
};

TEST_F(BudgetsUiTest, TheTabSitsOnTheSettingsPageBeforeTheRecurringRules) {
  SettingsPage page(*state, settingsTabs());
  QStringList labels;
  for (int i = 0; i < page.tabBar()->count(); ++i) labels << page.tabBar()->tabText(i);
  const auto at = labels.indexOf("预算");
  ASSERT_GE(at, 0);
  // The recurring-rules tab must come right after the budgets tab.
  EXPECT_EQ(labels.value(at + 1), "周期记账");
}

TEST_F(BudgetsUiTest, TwoNewTotalBudgetsMakeOneRow) {
  BudgetsTab tab(*state);
  EXPECT_TRUE(tab.addButton()->isEnabled());
  EXPECT_EQ(tab.view()->dataView()->findChild<EmptyHint*>("noBudgets")->text(), "还没有预算");

  save(std::nullopt, "总支出", "3000");
  state->settleWrites();
  save(std::nullopt, "总支出", "2500");
  state->settleWrites();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_FALSE(rows()[0].categoryId);
  // "3000" with two minor digits is stored as 300000; the second save for the total replaced the
  // first.
  EXPECT_EQ(rows()[0].amountMinor, 250000);
  // A category that has a budget already: its amount is replaced, no second card.
  save(std::nullopt, "餐饮", "800");
  state->settleWrites();
  save(std::nullopt, "餐饮", "900.5");
  state->settleWrites();
  EXPECT_EQ(rows().size(), 2u);
  // "900.5" becomes 90050 and shows as 900.50; the total's card comes first, with grouped
  // thousands.
  EXPECT_EQ(cards(tab), (std::vector<std::pair<QString, QString>>{{"总支出", "每月 2,500.00"}, {"餐饮", "每月 900.50"}}));

  privacyModeOn = true;
  // Privacy mode applies when a tab builds its cards, so a new tab masks the amounts.
  BudgetsTab masked(*state);
  EXPECT_EQ(cards(masked).at(0).second, "每月 ***");
}

// Enter in the amount saves and closes, as in a transaction's amount.
TEST_F(BudgetsUiTest, EnterInTheAmountSaves) {
  BudgetEditor editor(*state, *state->get(categoryTreeProvider)->value(), std::nullopt);
  editor.show();
  editor.amountField()->setText("3000");
  // Return on the field's inner edit both saves and accepts the dialog.
  QTest::keyClick(editor.amountField()->edit(), Qt::Key_Return);
  state->settleWrites();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].amountMinor, 300000);
  EXPECT_EQ(editor.result(), QDialog::Accepted);
}

TEST_F(BudgetsUiTest, TheScopeListsLiveTopLevelExpenseCategories) {
  const int64_t archived = CategoryRepository(testing::stateDb(*state)).add(ledger, "旧爱好", std::nullopt, CategoryType::expense);
  // An archived top-level expense category, which the scope list must leave out.
  CategoryRepository(testing::stateDb(*state)).setArchived(archived, true);
  state->flushChanges();
  BudgetEditor editor(*state, *state->get(categoryTreeProvider)->value(), std::nullopt);
  EXPECT_EQ(editor.windowTitle(), "月度预算");
  QStringList entries;
  for (int i = 0; i < editor.scopeBox()->count(); ++i) entries << editor.scopeBox()->itemText(i);
  EXPECT_EQ(entries.front(), "总支出");
  EXPECT_TRUE(entries.contains("餐饮"));
  EXPECT_FALSE(entries.contains("外卖"));    // a child
  EXPECT_FALSE(entries.contains("工资"));    // income
  EXPECT_FALSE(entries.contains("旧爱好"));  // archived
  EXPECT_TRUE(editor.scopeBox()->isEnabled());
  // A new budget opens with no amount filled in.
  EXPECT_EQ(editor.amountField()->text(), "");
}

TEST_F(BudgetsUiTest, EditingKeepsTheScopeAndChangesTheAmount) {
  BudgetRepository(testing::stateDb(*state)).upsert(ledger, dining, 100000);
  BudgetRepository(testing::stateDb(*state)).upsert(ledger, takeaway, 30000);
  state->flushChanges();
  BudgetsTab tab(*state);
  EXPECT_EQ(cards(tab).at(1).first, "餐饮 / 外卖");
  std::optional<Budget> opened;
  // Replacing openEditor captures the budget the card asks for, instead of opening a dialog.
  tab.openEditor = [&](std::optional<Budget> b) { opened = b; };
  emit tab.view()->dataView()->findChildren<BudgetCard*>().at(0)->openRequested();
  ASSERT_TRUE(opened);

  BudgetEditor editor(*state, *state->get(categoryTreeProvider)->value(), opened);
  // An existing budget's scope can't be changed; its amount is shown with two decimals, 100000 as
  // 1000.00.
  EXPECT_FALSE(editor.scopeBox()->isEnabled());
  EXPECT_EQ(editor.scopeBox()->currentText(), "餐饮");
  EXPECT_EQ(editor.amountField()->text(), "1000.00");
  editor.amountField()->setText("1200");
  editor.save();
  state->settleWrites();
  state->flushChanges();
  ASSERT_EQ(rows().size(), 2u);
  // Saving with the scope locked replaces dining's amount rather than adding a row.
  EXPECT_EQ(rows()[0].categoryId, dining);
  EXPECT_EQ(rows()[0].amountMinor, 120000);
  // An existing budget of a sub-category shows its own scope, still fixed.
  BudgetEditor child(*state, *state->get(categoryTreeProvider)->value(), rows()[1]);
  EXPECT_EQ(child.scopeBox()->currentText(), "餐饮 / 外卖");
  child.amountField()->setText("50");
  child.save();
  state->settleWrites();
  // The child's budget keeps its own category after its amount changes.
  EXPECT_EQ(BudgetRepository(testing::stateDb(*state)).list(ledger)[1].categoryId, takeaway);
}

TEST_F(BudgetsUiTest, AmountsAboveZeroOnly) {
  struct Case {
    const char* text;
    const char* message;
  };
  // An empty field counts as an invalid amount, like "abc".
  const Case cases[] = {{"0", "金额必须大于 0"}, {"-5", "不能为负数"}, {"abc", "请输入有效金额"}, {"", "请输入有效金额"}};
  for (const auto& c : cases) {
    BudgetEditor editor(*state, *state->get(categoryTreeProvider)->value(), std::nullopt);
    editor.show();
    editor.amountField()->setText(QString::fromUtf8(c.text));
    editor.save();
    state->settleWrites();
    // A refused save leaves the dialog open and puts the message on the amount field.
    EXPECT_TRUE(editor.isVisible()) << c.text;
    EXPECT_EQ(editor.amountField()->errorText().value_or(""), QString::fromUtf8(c.message)) << c.text;
  }
  EXPECT_TRUE(rows().empty());
}

TEST_F(BudgetsUiTest, DeletingIsImmediate) {
  BudgetRepository(testing::stateDb(*state)).upsert(ledger, std::nullopt, 100000);
  BudgetRepository(testing::stateDb(*state)).upsert(ledger, dining, 50000);
  state->flushChanges();
  BudgetsTab tab(*state);
  bool dialog = false;
  tab.openEditor = [&](std::optional<Budget>) { dialog = true; };
  auto* first = tab.view()->dataView()->findChildren<BudgetCard*>().at(0);
  // The delete button acts without any confirmation dialog and without opening the editor.
  first->findChild<QToolButton*>("delete")->click();
  state->settleWrites();
  EXPECT_FALSE(QApplication::activeModalWidget());
  EXPECT_FALSE(dialog);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].categoryId, dining);
  state->flushChanges();
  // After the flush the deleted budget's card is gone from the tab.
  EXPECT_EQ(cards(tab), (std::vector<std::pair<QString, QString>>{{"餐饮", "每月 500.00"}}));
}

// Another program changes the budget after the list showed it: the click on its card deletes
// nothing and says so; the card then shows the budget as it is, and goes at the next click.
TEST_F(BudgetsUiTest, DeletingABudgetChangedSinceItWasShownIsRefused) {
  BudgetRepository(testing::stateDb(*state)).upsert(ledger, std::nullopt, 100000);
  state->flushChanges();
  QWidget window;
  window.resize(800, 600);
  auto* tab = new BudgetsTab(*state, &window);
  window.show();
  // Written through another connection, so the tab's card still shows the old amount of 100000.
  testing::visitLedger((dir / "ledger.sqlite").string(), "UPDATE budgets SET amount_minor = 120000");
  tab->view()->dataView()->findChildren<BudgetCard*>().at(0)->findChild<QToolButton*>("delete")->click();
  state->settleWrites();
  // The stored row no longer matches the one shown, so the delete is refused and a toast says so.
  EXPECT_EQ(visibleToastText(tab).value_or(QString()), QStringLiteral("预算已被其他程序修改，未删除"));
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].amountMinor, 120000);
  state->flushChanges();
  state->settleReads();
  // Flushing, settling reads and delivering events reloads the card with the amount now stored.
  QApplication::processEvents();
  EXPECT_EQ(cards(*tab), (std::vector<std::pair<QString, QString>>{{"总支出", "每月 1,200.00"}}));
  tab->view()->dataView()->findChildren<BudgetCard*>().at(0)->findChild<QToolButton*>("delete")->click();
  state->settleWrites();
  EXPECT_TRUE(rows().empty());
}

TEST_F(BudgetsUiTest, ABudgetOfAGoneCategoryReadsUncategorised) {
  // Category 987654 is not in the tree.
  Budget gone{0, ledger, 987654, 100};
  const CategoryTree tree = *state->get(categoryTreeProvider)->value();
  // An unknown category reads as uncategorised with a tree and as empty text without one; the
  // total budget needs no tree.
  EXPECT_EQ(budgetTitle(gone, &tree), "未分类");
  EXPECT_EQ(budgetTitle(gone, nullptr), "");
  EXPECT_EQ(budgetTitle(Budget{0, ledger, std::nullopt, 1}, nullptr), "总支出");
}

TEST_F(BudgetsUiTest, ALedgerSwitchShowsTheOtherLedgersBudgets) {
  BudgetRepository(testing::stateDb(*state)).upsert(ledger, std::nullopt, 100000);
  const int64_t other = LedgerRepository(testing::stateDb(*state)).create("旅行", "CNY");
  BudgetRepository(testing::stateDb(*state)).upsert(other, std::nullopt, 7000);
  state->flushChanges();
  BudgetsTab tab(*state);
  EXPECT_EQ(cards(tab).at(0).second, "每月 1,000.00");
  LedgerRepository(testing::stateDb(*state)).switchTo(other);
  state->flushChanges();
  // After switchTo and a flush the same tab follows the current ledger: 7000 minor shows as 70.00.
  EXPECT_EQ(cards(tab), (std::vector<std::pair<QString, QString>>{{"总支出", "每月 70.00"}}));
}

}  // namespace
}  // namespace vellumar
