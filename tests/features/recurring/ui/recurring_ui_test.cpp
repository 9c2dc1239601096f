// The rule editor and the rules tab over a real ledger file.
#include <gtest/gtest.h>

#include "app/pages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "support/window_state.h"
#include "app/router.h"
#include "core/money/money.h"
#include "core/utils/clock.h"
#include "features/recurring/ui/recurring_editor.h"
#include "features/recurring/ui/recurring_tab.h"
#include "features/settings/ui/settings_page.h"
#include "features/transaction/ui/tx_form_fields.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/qt_text.h"
#include "support/ledger_fixture.h"
#include "features/recurring/recurring_test_support.h"
#include "support/test_env.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// Each test opens a fresh ledger file in a temporary directory, with the clock fixed at 2026-12-14
// 10:00 Shanghai time. It looks up two seeded categories and adds a USD and a CNY account for the
// forms to use.
class RecurringUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs after tz, fixed and dir are constructed, since members are built in declaration order
    // before SetUp.
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    // The ledger the new file opens with; every rule and account below is written into it.
    ledgerId = state->get(currentLedgerProvider)->value()->id;
    // rent holds the id of 三餐 and salary the id of 副业兼职, both already present in a new ledger.
    rent = testing::categoryIdByName(testing::stateDb(*state), ledgerId, "三餐");
    salary = testing::categoryIdByName(testing::stateDb(*state), ledgerId, "副业兼职");
    usd = account("美元卡", "USD");
    cny = account("工资卡", "CNY");
  }
  void TearDown() override {
    // The state is closed here, before the members it may rely on are destroyed. privacyModeOn is
    // global, so it is reset to keep later tests from seeing it on.
    state.reset();
    privacyModeOn = false;
  }

  int64_t account(const std::string& name, const std::string& currency, bool hidden = false) {
    // Inserts a cash account straight into the database. A hidden one is not offered by the
    // editor's account field.
    return testing::insertAccount(testing::stateDb(*state), ledgerId, {name, AccountKind::cash, 0, currency, hidden});
  }
  // Lets replaced views go (they are deleted later, as Qt wants for widgets in use).
  static void settle() {
    // Deferred deletes are sent explicitly because processEvents alone does not run deleteLater
    // requests outside a running event loop.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Reads rules back from the database, so assertions see what was written rather than what the
  // widgets hold.
  std::vector<RecurringRule> rules() { return RecurringRepository(testing::stateDb(*state)).listAll(ledgerId); }
  // Counts every row in the transactions table, whatever ledger it belongs to.
  int64_t count() { return *testing::stateDb(*state).queryInt("SELECT count(*) FROM \"transactions\""); }

  // Declared first so the zone and fixed clock are already in place when SetUp opens the ledger,
  // and they are destroyed after it.
  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledgerId = 0, rent = 0, salary = 0, usd = 0, cny = 0;
};

// The month list starts a year back at 2025-12 and holds 25 entries, with the current month
// selected.
TEST_F(RecurringUiTest, NewRuleStartsAsExpenseOnDayOneFromThisMonth) {
  RecurringEditor editor(*state, std::nullopt);
  EXPECT_EQ(editor.windowTitle(), "添加周期规则");
  EXPECT_EQ(editor.type(), TxType::expense);
  EXPECT_EQ(editor.dayBox()->currentText(), "1 日");
  // 28 entries, matching the 1 to 28 range the draft accepts.
  EXPECT_EQ(editor.dayBox()->count(), 28);
  EXPECT_EQ(editor.startMonthBox()->currentText(), "2026-12");
  EXPECT_EQ(editor.startMonthBox()->count(), 25);
  EXPECT_EQ(editor.startMonthBox()->itemText(0), "2025-12");
  ASSERT_TRUE(editor.categoryField());
  EXPECT_FALSE(editor.categoryField()->value());
  ASSERT_TRUE(editor.accountField());
  // An expense may have no account, and the field's default entry says so.
  EXPECT_EQ(editor.accountField()->combo()->currentText(), "不关联账户");
  // The target account field exists only for transfers, so it is null for an expense.
  EXPECT_FALSE(editor.toAccountField());
}

// Saving an empty editor writes nothing and marks each broken field. The name message is found
// among visible labels.
TEST_F(RecurringUiTest, FieldMessagesKeepTheDialogOpen) {
  RecurringEditor editor(*state, std::nullopt);
  editor.show();
  editor.save();
  // The write may be deferred; settleWrites lets it finish before the database is read.
  state->settleWrites();
  EXPECT_TRUE(editor.isVisible());
  // An empty amount text is reported as an invalid amount, not as zero.
  EXPECT_EQ(editor.amountField()->errorText().value_or(""), "请输入有效金额");
  EXPECT_EQ(editor.categoryField()->errorText().value_or(""), "请选择分类");
  bool nameMessage = false;
  for (auto* l : editor.findChildren<QLabel*>())
    if (l->isVisible() && l->text() == "请输入名称") nameMessage = true;
  EXPECT_TRUE(nameMessage);
  EXPECT_TRUE(rules().empty());

  // The name column holds 50 characters: one more is told at the field, in words.
  auto* name = editor.findChild<FormTextField*>(QStringLiteral("nameField"));
  ASSERT_TRUE(name);
  // 51 characters, one past the limit; the save is refused before anything is written.
  name->setText(QString(51, QChar(u'租')));
  editor.save();
  state->settleWrites();
  bool lengthMessage = false;
  for (auto* l : editor.findChildren<QLabel*>())
    if (l->isVisible() && l->text() == "名称最多 50 个字") lengthMessage = true;
  EXPECT_TRUE(lengthMessage);
  EXPECT_TRUE(rules().empty());
}

// Choosing a category and then switching to income clears it. A transfer removes the category
// field and shows both account fields already marked as unchosen.
TEST_F(RecurringUiTest, TypeSwitchesClearTheCategoryAndShowTransferAccounts) {
  RecurringEditor editor(*state, std::nullopt);
  editor.categoryField()->choose(rent);
  editor.setType(TxType::income);
  ASSERT_TRUE(editor.categoryField());
  EXPECT_FALSE(editor.categoryField()->value());
  editor.setType(TxType::transfer);
  EXPECT_FALSE(editor.categoryField());
  ASSERT_TRUE(editor.toAccountField());
  EXPECT_EQ(editor.accountField()->errorText().value_or(""), "请选择账户");
  EXPECT_EQ(editor.toAccountField()->errorText().value_or(""), "请选择账户");
}

TEST_F(RecurringUiTest, TransferNeedsTwoDifferentAccounts) {
  RecurringEditor editor(*state, std::nullopt);
  editor.show();
  editor.setType(TxType::transfer);
  editor.nameEdit()->setText("存钱");
  editor.amountField()->setText("100");
  editor.accountField()->choose(cny);
  editor.toAccountField()->choose(cny);
  // The editor is made active so that the focus it moves can be read back through focusWidget.
  QApplication::setActiveWindow(&editor);
  editor.save();
  state->settleWrites();
  EXPECT_TRUE(editor.isVisible());
  // The draft's message, shown under the target account, which takes the focus.
  const auto message = recurringDraftFromForm(editor.form(), {}, "CNY").validate();
  ASSERT_EQ(message.size(), 1u);
  EXPECT_EQ(message.back().field, RecurringField::toAccount);
  bool shown = false;
  for (auto* l : editor.toAccountField()->findChildren<QLabel*>())
    if (l->property("role") == "fieldError" && l->isVisible()) shown = l->text() == qs(message.back().message);
  EXPECT_TRUE(shown);
  EXPECT_EQ(message.back().message, "转账需要两个不同的账户");
  EXPECT_EQ(QApplication::focusWidget(), editor.toAccountField()->combo());
  EXPECT_TRUE(rules().empty());

  // With USD as the target the save succeeds and closes the dialog. The rule takes CNY from the
  // source account and stores no category.
  editor.toAccountField()->choose(usd);
  editor.save();
  state->settleWrites();
  EXPECT_FALSE(editor.isVisible());
  const auto saved = rules();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].type, TxType::transfer);
  EXPECT_EQ(saved[0].currency, "CNY");
  EXPECT_EQ(saved[0].accountId, cny);
  EXPECT_EQ(saved[0].toAccountId, usd);
  EXPECT_FALSE(saved[0].categoryId);
}

// Each case uses a new editor. A hidden account cannot be chosen, so it falls back to the base CNY
// just as no account does.
TEST_F(RecurringUiTest, CurrencyComesFromTheVisibleAccountElseTheBaseCurrency) {
  const int64_t hidden = account("藏起来的美元", "USD", true);
  struct Case {
    std::optional<int64_t> account;
    std::string currency;
  };
  for (const Case& c : std::vector<Case>{{usd, "USD"}, {std::nullopt, "CNY"}, {hidden, "CNY"}}) {
    RecurringEditor editor(*state, std::nullopt);
    editor.nameEdit()->setText("规则");
    // "1,234.5" parses to 123450 minor units.
    editor.amountField()->setText("1,234.5");
    editor.categoryField()->choose(rent);
    editor.accountField()->choose(c.account);  // the hidden account is not offered at all
    // Index 14 is "15 日", since the box starts at day 1.
    editor.dayBox()->setCurrentIndex(14);
    editor.save();
    state->settleWrites();
    const auto saved = rules();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back().currency, c.currency);
    EXPECT_EQ(saved.back().amountMinor, 123450);
    EXPECT_EQ(saved.back().dayOfMonth, 15);
    EXPECT_EQ(saved.back().startMonth, "2026-12");
  }
}

// A target account picked while the type was transfer must not reach the saved income rule.
TEST_F(RecurringUiTest, IncomeRuleStoresNoTargetChosenWhileItWasATransfer) {
  RecurringEditor editor(*state, std::nullopt);
  editor.setType(TxType::transfer);
  editor.toAccountField()->choose(usd);
  editor.setType(TxType::income);
  editor.nameEdit()->setText("月薪");
  editor.amountField()->setText("15000");
  editor.categoryField()->choose(salary);
  editor.save();
  state->settleWrites();
  const auto saved = rules();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].type, TxType::income);
  EXPECT_FALSE(saved[0].toAccountId);
  EXPECT_EQ(saved[0].categoryId, salary);
}

TEST_F(RecurringUiTest, EditingKeepsSwitchAndLastMonthAndAnOldStartMonthIsOffered) {
  const RecurringDraft d = testing::expenseRule("房租", 300000, 5, "2023-11", rent);
  // The rule is added through the repository. The row is then changed by SQL to turn it off, give
  // it last run 2026-11 and attach a note.
  const int64_t id = RecurringRepository(testing::stateDb(*state)).add(ledgerId, d);
  testing::stateDb(*state).run("UPDATE \"recurring_rules\" SET \"active\" = 0, \"last_run_month\" = '2026-11', "
                        "\"note\" = '旧备注' WHERE \"id\" = ?", id);
  const RecurringRule rule = rules().at(0);

  RecurringEditor editor(*state, rule);
  EXPECT_EQ(editor.windowTitle(), "编辑周期规则");
  EXPECT_EQ(editor.nameEdit()->text(), "房租");
  // 300000 minor units appear as 3000.00, with no thousands separator in the field.
  EXPECT_EQ(editor.amountField()->text(), "3000.00");
  EXPECT_EQ(editor.dayBox()->currentText(), "5 日");
  // 2023-11 lies before the offered months, so it is added at the top and stays selected.
  EXPECT_EQ(editor.startMonthBox()->itemText(0), "2023-11");
  EXPECT_EQ(editor.startMonthBox()->currentText(), "2023-11");
  EXPECT_EQ(editor.categoryField()->value(), rent);
  editor.nameEdit()->setText("  房租（涨）  ");
  editor.save();
  state->settleWrites();
  const RecurringRule after = rules().at(0);
  // The name is trimmed, and active and the last run month survive the edit, while the note does
  // not.
  EXPECT_EQ(after.name, "房租（涨）");
  EXPECT_FALSE(after.active);
  EXPECT_EQ(after.lastRunMonth, "2026-11");
  EXPECT_FALSE(after.note);
}

// A rule an earlier build stored on day 31: its editor shows "31 日" with the rule's words under
// it (it used to show "1 日" and refuse every save); saving it untouched is stopped at that field,
// and once another day is chosen it saves.
TEST_F(RecurringUiTest, AnOldDay31RuleSaysSoInItsEditor) {
  // Written by SQL to get past the draft's checks, since the editor can produce neither day 31 nor
  // month 13.
  testing::stateDb(*state).run("INSERT INTO \"recurring_rules\" (\"ledger_id\", \"name\", \"type\", \"amount_minor\", "
                        "\"currency\", \"category_id\", \"day_of_month\", \"start_month\") "
                        "VALUES (?, '月底房租', 'expense', 300000, 'CNY', ?, 31, '2026-13')",
                        ledgerId, rent);
  RecurringEditor editor(*state, rules().at(0));
  EXPECT_EQ(editor.dayBox()->currentText(), "31 日");
  EXPECT_EQ(editor.dayMessage(), "每月执行日须在 1 到 28 日之间");
  EXPECT_EQ(editor.startMonthBox()->currentText(), "2026-13");
  EXPECT_EQ(editor.startMonthMessage(), "请选择开始月份");
  editor.nameEdit()->setText("房租");
  editor.save();
  state->settleWrites();
  // Saving with both invalid values still in place is refused, so the stored name is unchanged.
  EXPECT_EQ(rules().at(0).name, "月底房租");  // nothing written
  EXPECT_EQ(rules().at(0).dayOfMonth, 31);

  // setCurrentIndex does not emit activated, which a user's pick does, so it is emitted by hand to
  // act like a real choice.
  auto choose = [](QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
    emit box->activated(i);
  };
  choose(editor.dayBox(), "28 日");
  EXPECT_EQ(editor.dayMessage(), "");
  choose(editor.startMonthBox(), "2027-01");
  EXPECT_EQ(editor.startMonthMessage(), "");
  editor.save();
  state->settleWrites();
  const RecurringRule saved = rules().at(0);
  EXPECT_EQ(saved.name, "房租");
  EXPECT_EQ(saved.dayOfMonth, 28);
  EXPECT_EQ(saved.startMonth, "2027-01");
}

// "立即检查" names a rule that could not be booked on a line of its own, in a toast that stays
// until it is closed.
TEST_F(RecurringUiTest, CheckNowKeepsTheWordOnRefusedRulesUntilClosed) {
  // The day-31 rule from November would be due but is refused. The toast adds its reason on a
  // second line, and no transaction is booked.
  testing::stateDb(*state).run("INSERT INTO \"recurring_rules\" (\"ledger_id\", \"name\", \"type\", \"amount_minor\", "
                        "\"currency\", \"category_id\", \"day_of_month\", \"start_month\") "
                        "VALUES (?, '月底房租', 'expense', 300000, 'CNY', ?, 31, '2026-11')",
                        ledgerId, rent);
  RecurringTab tab(*state);
  tab.resize(800, 600);
  tab.show();
  tab.findChild<QPushButton*>("checkNow")->click();
  state->settleWrites();
  EXPECT_EQ(visibleLastingToastText(&tab).value_or(""),
            "没有到期的周期流水\n周期规则「月底房租」未能补记：每月执行日须在 1 到 28 日之间");
  EXPECT_EQ(count(), 0);
  closeLastingToast(&tab);
  EXPECT_FALSE(visibleLastingToastText(&tab));
}

// The tab starts with an empty hint, then shows one card per rule as the repository changes, with
// no refresh called by the test.
TEST_F(RecurringUiTest, TabListsCardsAndChecksNow) {
  RecurringTab tab(*state);
  tab.resize(800, 600);
  tab.show();
  ASSERT_TRUE(tab.findChild<EmptyHint*>("noRules"));
  EXPECT_EQ(tab.findChild<EmptyHint*>("noRules")->text(), "还没有周期规则");

  QPushButton* check = tab.findChild<QPushButton*>("checkNow");
  ASSERT_TRUE(check);
  check->click();
  state->settleWrites();
  EXPECT_EQ(visibleToastText(&tab).value_or(""), "没有到期的周期流水");

  const RecurringDraft d = testing::expenseRule("房租", 300000, 5, "2026-10", rent);
  RecurringRepository(testing::stateDb(*state)).add(ledgerId, d);
  // settle lets the replaced list view be deleted, so cards from the old view are not counted.
  settle();
  auto cards = tab.findChildren<RecurringRuleCard*>();
  ASSERT_EQ(cards.size(), 1);
  EXPECT_EQ(cards[0]->findChild<QLabel*>("title")->text(), "房租（支出 3,000.00）");
  EXPECT_EQ(cards[0]->findChild<QLabel*>("subtitle")->text(), "每月 5 日 · 餐饮 / 三餐 · 自 2026-10 起");

  check->click();
  state->settleWrites();
  // Start 2026-10, day 5 and now 2026-12-14 make October, November and December due: 3 bookings.
  EXPECT_EQ(visibleToastText(&tab).value_or(""), "已补记 3 笔");
  settle();
  cards = tab.findChildren<RecurringRuleCard*>();
  ASSERT_EQ(cards.size(), 1);
  EXPECT_EQ(cards[0]->findChild<QLabel*>("subtitle")->text(),
            "每月 5 日 · 餐饮 / 三餐 · 自 2026-10 起 · 已记到 2026-12");

  // The switch writes at once; the card stays listed with its switch off.
  cards[0]->activeSwitch()->click();
  state->settleWrites();
  settle();
  EXPECT_FALSE(rules().at(0).active);
  cards = tab.findChildren<RecurringRuleCard*>();
  ASSERT_EQ(cards.size(), 1);
  EXPECT_FALSE(cards[0]->activeSwitch()->isChecked());

  // A tap opens the editor with the rule; "添加规则" without one.
  std::vector<std::optional<RecurringRule>> opened;
  // Replaces the editor opener so taps are recorded instead of opening dialogs.
  tab.openEditor = [&](std::optional<RecurringRule> r) { opened.push_back(r); };
  // A click near the card's top-left corner counts as a tap on the card.
  QTest::mouseClick(cards[0], Qt::LeftButton, {}, QPoint(10, 10));
  tab.findChild<QPushButton*>("addRule")->click();
  state->settleWrites();
  ASSERT_EQ(opened.size(), 2u);
  ASSERT_TRUE(opened[0]);
  EXPECT_EQ(opened[0]->name, "房租");
  EXPECT_FALSE(opened[1]);
}

TEST_F(RecurringUiTest, DeletingAsksFirstAndKeepsTheBookedTransactions) {
  const RecurringDraft d = testing::expenseRule("话费", 5000, 1, "2026-12", rent);
  RecurringRepository(testing::stateDb(*state)).add(ledgerId, d);
  // December is due because day 1 has passed on the 14th, so runDue books one transaction.
  EXPECT_EQ(RecurringRepository(testing::stateDb(*state)).runDue(), 1);
  RecurringTab tab(*state);
  tab.show();
  auto* del = tab.findChildren<RecurringRuleCard*>().at(0)->findChild<QToolButton*>("delete");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->toolTip(), "删除（已生成的流水保留）");

  QString title, message;
  auto answer = [&](const char* button) {
    // The confirm dialog is modal and blocks inside click(). A zero-delay timer runs in its loop
    // to read the dialog and press a button.
    QTimer::singleShot(0, [&, button] {
      QWidget* w = QApplication::activeModalWidget();
      ASSERT_TRUE(w);
      title = w->windowTitle();
      for (auto* l : w->findChildren<QLabel*>())
        if (l->text().startsWith("删除「")) message = l->text();
      w->findChild<QPushButton*>(button)->click();
      state->settleWrites();
    });
  };
  answer("cancelButton");
  del->click();
  state->settleWrites();
  EXPECT_EQ(title, "删除规则");
  EXPECT_EQ(message, "删除「话费」？已生成的流水不受影响。");
  EXPECT_EQ(rules().size(), 1u);
  answer("confirmButton");
  del->click();
  state->settleWrites();
  EXPECT_TRUE(rules().empty());
  // The booked transaction remains and still holds the deleted rule's id.
  EXPECT_EQ(testing::stateDb(*state).queryInt("SELECT count(*) FROM \"transactions\" WHERE \"recurring_rule_id\" IS NOT NULL"), 1);
}

TEST_F(RecurringUiTest, TitlesFollowPrivacyModeAndUnknownCategories) {
  RecurringRule r;
  r.name = "定投";
  r.type = TxType::transfer;
  r.amountMinor = 100000;
  r.dayOfMonth = 28;
  r.startMonth = "2026-01";
  EXPECT_EQ(recurringRuleTitle(r), "定投（转账 1,000.00）");
  EXPECT_EQ(recurringRuleSubtitle(r, nullptr), "每月 28 日 · 自 2026-01 起");
  r.categoryId = rent;  // stored by an earlier build: a transfer names no category
  const CategoryTree tree = *state->get(categoryTreeProvider)->value();
  EXPECT_EQ(recurringRuleSubtitle(r, &tree), "每月 28 日 · 自 2026-01 起");
  r.type = TxType::expense;
  r.categoryId = 999999;
  EXPECT_EQ(recurringRuleSubtitle(r, &tree), "每月 28 日 · 未分类 · 自 2026-01 起");
  EXPECT_EQ(recurringRuleSubtitle(r, nullptr), "每月 28 日 ·  · 自 2026-01 起");  // tree still loading
  r.type = TxType::transfer;
  privacyModeOn = true;
  // Privacy mode masks the amount in the title.
  EXPECT_EQ(recurringRuleTitle(r), "定投（转账 ***）");
}

TEST_F(RecurringUiTest, SettingsRouteShowsTheRulesTab) {
  // Building the settings route's page must embed the rules tab under 周期记账.
  std::unique_ptr<QWidget> page(pageFor(windowPages(), "/settings", "设置", *state));
  auto* settings = qobject_cast<SettingsPage*>(page.get());
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->tab("周期记账"));
  EXPECT_TRUE(page->findChild<RecurringTab*>());
}

}  // namespace
}  // namespace vellumar
