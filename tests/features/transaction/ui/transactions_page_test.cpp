// The transactions page over a real ledger: month, grouping, filters, totals, rows, deletion.
#include <gtest/gtest.h>

#include "app/pages.h"

#include "support/qt_print.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/router.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/transaction/providers/tx_providers.h"
#include "shared/widgets/lazy_list.h"
#include "shared/widgets/segmented_buttons.h"
#include "features/transaction/ui/transactions_page.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "features/transaction/ui/tx_row.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/month_switcher.h"
#include "tx_ui_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::onModal;

// Pins the clock to 20 March 2025, 10:00 local, so the page opens on March 2025. Days within that
// month are then fixed for every test.
class TransactionsPageTest : public testing::TxUiTest {
 protected:
  void SetUp() override {
    // The clock is fixed before the base setup and released after the base teardown, so it spans
    // everything the base creates.
    fixed = std::make_unique<clock::ScopedFixedClock>(DateTime::local(2025, 3, 20, 10, 0));
    TxUiTest::SetUp();
    meals = categoryId("三餐");
    salary = categoryId("工资", "income");
  }
  void TearDown() override {
    // The window owns the page, which was built over *state, so the window goes before the base
    // teardown.
    window.reset();
    TxUiTest::TearDown();
    fixed.reset();
  }
  // The layout parents the page to the window, which owns it. Waiting for activation and
  // processing events lets the first load and the layout run before any check reads the page.
  TransactionsPage* openPage() {
    window = std::make_unique<QWidget>();
    window->resize(1000, 700);
    auto* layout = new QVBoxLayout(window.get());
    page = new TransactionsPage(*state, window.get());
    layout->addWidget(page);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QApplication::processEvents();
    return page;
  }
  // The texts of the list as shown: "#" + day label for headers, the row title otherwise.
  QStringList shownItems() {
    // Rows appear as their record id in text form, which the tests match against QString::number
    // of the ids that addTx returned.
    QStringList out;
    for (const TxListItem& item : page->items())
      out << (item.isHeader() ? "#" + QString::fromStdString(dayHeaderLabel(item.day))
                              : QString::fromStdString(std::to_string(item.record->id)));
    return out;
  }
  template <class W>
  W* widgetOf(int index) {
    // The list builds row widgets lazily, so ensureVisible builds the widget at that index and
    // returns it. qobject_cast gives nullptr when the widget is of another type.
    return qobject_cast<W*>(page->list()->ensureVisible(index));
  }
  int indexOfRecord(int64_t id) {
    // Returns -1 when the id is not listed, which a caller passes on to widgetOf unchecked.
    for (int i = 0; i < int(page->items().size()); ++i)
      if (!page->items()[i].isHeader() && page->items()[i].record->id == id) return i;
    return -1;
  }

  // Released in TearDown after the base teardown, not by member destruction order.
  std::unique_ptr<clock::ScopedFixedClock> fixed;
  std::unique_ptr<QWidget> window;
  TransactionsPage* page = nullptr;
  int64_t meals = 0, salary = 0;
};

// The month comes from the fixed clock, and type index 0 is the all-types button.
TEST_F(TransactionsPageTest, EmptyMonthShowsTheHintAndZeroTotals) {
  openPage();
  EXPECT_TRUE(page->showsEmptyHint());
  EXPECT_EQ(page->totalsText(), "收入 0.00　支出 0.00　结余 0.00");
  EXPECT_EQ(page->monthSwitcher()->month(), DateTime::local(2025, 3, 1));
  EXPECT_EQ(page->typeButtons()->selected(), 0);
  EXPECT_EQ(page->searchField()->placeholderText(), "搜索备注 / 交易对象");
  EXPECT_EQ(page->findChild<QLabel*>("pageTitle")->text(), "流水");
  EXPECT_EQ(page->addButton()->text(), "记一笔");
  // The hint is found by text among all of the page's labels, wherever it sits.
  bool hint = false;
  for (auto* l : page->findChildren<QLabel*>())
    hint = hint || l->text() == "这段时间还没有流水，点右上角「记一笔」";
  EXPECT_TRUE(hint);
}

// 23:59 on the 5th and 00:01 on the 6th fall into separate groups, and 28 February falls outside
// the month. Worked totals: income 100.00, expense 30.00 + 5.00 = 35.00, balance 65.00.
TEST_F(TransactionsPageTest, GroupsByLocalDayWithTotals) {
  const int64_t late = addTx(TxType::income, 10000, DateTime::local(2025, 3, 5, 23, 59), card, salary);
  const int64_t lunch = addTx(TxType::expense, 3000, DateTime::local(2025, 3, 5, 12, 0), card, meals);
  const int64_t early = addTx(TxType::expense, 500, DateTime::local(2025, 3, 6, 0, 1), card, meals);
  addTx(TxType::expense, 999, DateTime::local(2025, 2, 28, 23, 59), card, meals);  // other month
  openPage();
  EXPECT_EQ(shownItems(), (QStringList{"#3月6日 周四", QString::number(early), "#3月5日 周三", QString::number(late),
                                       QString::number(lunch)}));
  auto* header = widgetOf<DayHeader>(2);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->label(), "3月5日 周三");
  // A header shows only the sums that are non-zero, so the 6th, with one expense, has a single
  // text.
  EXPECT_EQ(header->amountTexts(), (QStringList{"+100.00", "-30.00"}));
  auto* onlyExpense = widgetOf<DayHeader>(0);
  EXPECT_EQ(onlyExpense->amountTexts(), (QStringList{"-5.00"}));
  EXPECT_EQ(page->totalsText(), "收入 100.00　支出 35.00　结余 65.00");
}

// The transfer is written through the repository with its own draft rather than through addTx. It
// goes to the hidden account, which the row title still names.
TEST_F(TransactionsPageTest, TransfersOnlyDayHasNoAmounts) {
  addTx(TxType::expense, 500, DateTime::local(2025, 3, 6, 9), card, meals);
  TxDraft t;
  t.type = TxType::transfer;
  t.amountMinor = 5000;
  t.occurredAt = DateTime::local(2025, 3, 5, 9);
  t.accountId = card;
  t.toAccountId = hidden;
  TransactionRepository(testing::stateDb(*state)).add(ledgerId, t);
  openPage();
  // Index 2 is the header of the 5th, below the 6th's header and its one row.
  auto* header = widgetOf<DayHeader>(2);
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->amountTexts().isEmpty());
  auto* row = widgetOf<TxRow>(3);
  EXPECT_EQ(row->title(), "转账：招行卡 → 旧钱包");
  EXPECT_EQ(row->subtitle(), "");
}

TEST_F(TransactionsPageTest, DayHeaderConvertsWithThePageRates) {
  // Stores the USD rate before any row exists. Events are processed so the change is handled
  // before the rows are added.
  FxRepository(testing::stateDb(*state)).upsert("USD", "7.1", true);
  QApplication::processEvents();
  addTx(TxType::expense, 1000, DateTime::local(2025, 3, 5, 12), usd, meals, std::nullopt, std::nullopt, "USD");
  addTx(TxType::expense, 1000, DateTime::local(2025, 3, 5, 9), card, meals);
  openPage();
  // Worked: 10.00 USD × 7.1 = 71.00, plus 10.00 CNY gives 81.00.
  EXPECT_EQ(widgetOf<DayHeader>(0)->amountTexts(), (QStringList{"-81.00"}));
  EXPECT_EQ(page->totalsText(), "收入 0.00　支出 81.00　结余 -81.00");
  // The row keeps its own currency.
  EXPECT_NE(widgetOf<TxRow>(1)->findChild<QLabel*>("txAmount")->text().indexOf("US$"), -1);
}

// Three records on one day give one header and three rows, four items in all.
TEST_F(TransactionsPageTest, TypeFilterAndSearch) {
  const int64_t a = addTx(TxType::expense, 5000, DateTime::local(2025, 3, 5, 12), card, meals, "折扣 50% 优惠");
  const int64_t b = addTx(TxType::expense, 5000, DateTime::local(2025, 3, 5, 13), card, meals, "500 元");
  const int64_t c = addTx(TxType::income, 10000, DateTime::local(2025, 3, 5, 14), card, salary, std::nullopt, "公司");
  openPage();
  EXPECT_EQ(page->items().size(), 4u);

  page->typeButtons()->button(3)->click();  // 转账
  EXPECT_TRUE(page->showsEmptyHint());
  EXPECT_EQ(page->totalsText(), "收入 0.00　支出 0.00　结余 0.00");
  page->typeButtons()->button(2)->click();  // 收入
  EXPECT_EQ(shownItems(), (QStringList{"#3月5日 周三", QString::number(c)}));
  page->typeButtons()->button(0)->click();  // 全部

  // "50%" must not match b's note "500 元", which it would if % acted as a wildcard.
  QTest::keyClicks(page->searchField(), "50%");
  EXPECT_EQ(shownItems(), (QStringList{"#3月5日 周三", QString::number(a)}));
  page->searchField()->clear();
  EXPECT_EQ(page->items().size(), 4u);
  // Text of blanks alone filters nothing.
  page->searchField()->setText("   ");
  EXPECT_EQ(page->items().size(), 4u);
  page->searchField()->setText("公司");  // the counterparty
  EXPECT_EQ(shownItems(), (QStringList{"#3月5日 周三", QString::number(c)}));
  page->searchField()->setText("");
  EXPECT_EQ(page->items().size(), 4u);
  (void)b;
}

// Moving a month back keeps the keyword, so only the February row whose note matches stays: one
// header and one row.
TEST_F(TransactionsPageTest, MonthSwitcherMovesTheFilterKeepingTypeAndKeyword) {
  addTx(TxType::expense, 700, DateTime::local(2025, 2, 10, 12), card, meals, "午饭");
  addTx(TxType::expense, 800, DateTime::local(2025, 2, 11, 12), card, meals, "晚饭");
  openPage();
  page->searchField()->setText("午饭");
  page->monthSwitcher()->previousButton()->click();
  // The filter is written through state, so pending writes are settled before txFilter reads it
  // back.
  state->settleWrites();
  EXPECT_EQ(txFilter(*state).from, DateTime::local(2025, 2, 1));
  EXPECT_EQ(txFilter(*state).to, DateTime::local(2025, 3, 1));
  EXPECT_EQ(page->monthSwitcher()->month(), DateTime::local(2025, 2, 1));
  EXPECT_EQ(page->items().size(), 2u);
  EXPECT_EQ(txFilter(*state).keyword.value_or(""), "午饭");
}

// The filter lives in state, so it outlives the page and survives a ledger switch. In the new
// ledger only the income row matches both the income type and the keyword.
TEST_F(TransactionsPageTest, FilterSurvivesLeavingThePageAndSwitchingLedgers) {
  addTx(TxType::income, 10000, DateTime::local(2025, 2, 5, 9), card, salary);
  openPage();
  page->monthSwitcher()->previousButton()->click();
  state->settleWrites();
  page->typeButtons()->button(2)->click();
  page->searchField()->setText("奖");
  window.reset();  // the page goes

  const int64_t travel = LedgerRepository(testing::stateDb(*state)).create("旅行", "CNY");
  LedgerRepository(testing::stateDb(*state)).switchTo(travel);
  QApplication::processEvents();
  // The fixture's helpers add into ledgerId, so it is pointed at the new ledger.
  ledgerId = travel;
  const int64_t wallet = addAccount("旅行钱包", 0, "CNY");
  const int64_t bonus = addTx(TxType::income, 2000, DateTime::local(2025, 2, 6, 9), wallet, categoryId("工资", "income"),
                              "奖金");
  addTx(TxType::expense, 2000, DateTime::local(2025, 2, 6, 10), wallet, categoryId("三餐"), "奖励自己");
  openPage();
  EXPECT_EQ(page->monthSwitcher()->month(), DateTime::local(2025, 2, 1));
  EXPECT_EQ(page->typeButtons()->selected(), 2);
  EXPECT_EQ(page->searchField()->text(), "奖");
  EXPECT_EQ(shownItems(), (QStringList{"#2月6日 周四", QString::number(bonus)}));
}

// The title joins parent and child category. The subtitle joins counterparty, note and account. A
// row with none of these has no subtitle label and takes the one-line height.
TEST_F(TransactionsPageTest, RowsShowTitleSubtitleAndMaskedNames) {
  const int64_t rich = addTx(TxType::income, 10000, DateTime::local(2025, 3, 5, 9), card, salary, "三月", "公司");
  const int64_t bare = addTx(TxType::expense, 500, DateTime::local(2025, 3, 5, 8), std::nullopt, meals);
  openPage();
  auto* r1 = widgetOf<TxRow>(indexOfRecord(rich));
  EXPECT_EQ(r1->title(), "工资 / 工资");
  EXPECT_EQ(r1->subtitle(), "公司 · 三月 · 招行卡");
  EXPECT_EQ(r1->findChild<QLabel*>("txTypeIcon")->property("iconName").toString(), "north_east");
  auto* r2 = widgetOf<TxRow>(indexOfRecord(bare));
  EXPECT_EQ(r2->title(), "餐饮 / 三餐");
  EXPECT_TRUE(r2->subtitle().isEmpty());
  EXPECT_EQ(r2->findChild<QLabel*>("txSubtitle"), nullptr);
  EXPECT_EQ(r2->height(), TxRow::kHeightOneLine);
  EXPECT_EQ(r2->menuButton()->toolTip(), "更多");

  // Hiding names replaces the account name with a masked label, and privacy mode masks the amount.
  setPrivacyHideNames(*state, true);
  setPrivacyMode(*state, true);
  QApplication::processEvents();
  auto* masked = widgetOf<TxRow>(indexOfRecord(rich));
  EXPECT_EQ(masked->subtitle().indexOf("招行卡"), -1);
  EXPECT_NE(masked->subtitle().indexOf("账户 "), -1);
  EXPECT_EQ(masked->findChild<QLabel*>("txAmount")->text(), "+***");
}

// A target missing from the map shows as "?". Masked names replace account names when they are
// given. With no category tree the title is empty, while an empty tree gives the uncategorised
// text.
TEST_F(TransactionsPageTest, RowTextRules) {
  AccountMap accounts;
  Account a;
  a.id = 1;
  a.name = "A";
  accounts[1] = a;
  TxRecord t;
  t.type = TxType::transfer;
  t.accountId = 1;
  t.toAccountId = 99;
  EXPECT_EQ(TxRowText::title(t, nullptr, accounts, std::nullopt), "转账：A → ?");
  MaskedNames names = std::map<int64_t, std::string>{{1, "账户 A"}};
  EXPECT_EQ(TxRowText::title(t, nullptr, accounts, names), "转账：账户 A → ?");
  TxRecord e;
  e.type = TxType::expense;
  e.categoryId = 12345;
  EXPECT_EQ(TxRowText::title(e, nullptr, accounts, std::nullopt), "");
  CategoryTree empty;
  EXPECT_EQ(TxRowText::title(e, &empty, accounts, std::nullopt), "未分类");
  t.note = "";
  t.counterparty = "x";
  EXPECT_EQ(TxRowText::subtitle(t, accounts, std::nullopt), "x");  // transfers name no account
}

// The card starts at 100000, so a 12800 expense leaves 87200. Deleting it must bring the balance
// back to 100000.
TEST_F(TransactionsPageTest, DeleteAsksFirstAndRestoresTheBalance) {
  const int64_t id = addTx(TxType::expense, 12800, DateTime::local(2025, 3, 5, 9), card, meals);
  EXPECT_EQ(balanceOf(card), 87200);
  openPage();
  auto* row = widgetOf<TxRow>(1);
  ASSERT_NE(row, nullptr);
  // Cancelled: nothing happens.
  QString message;
  // The handler is registered before the call that opens the dialog, and it answers that dialog
  // when it appears.
  onModal([&](QWidget* dlg) {
    for (auto* l : dlg->findChildren<QLabel*>()) message += l->text() + "|";
    dlg->findChild<QPushButton*>("cancelButton")->click();
  });
  row->choose("delete");
  EXPECT_EQ(message, "删除流水|确定删除这笔 128.00 的支出？关联账户余额会同步回退。|");
  EXPECT_EQ(countTx(), 1);
  // Confirmed through the row's menu.
  onModal([](QWidget* dlg) {
    auto* ok = dlg->findChild<QPushButton*>("confirmButton");
    EXPECT_EQ(ok->text(), "删除");
    ok->click();
  });
  // The row menu holds exactly two actions, and the second one deletes.
  QMenu* menu = row->menuButton()->menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "编辑");
  EXPECT_EQ(menu->actions()[1]->text(), "删除");
  menu->actions()[1]->trigger();
  QApplication::processEvents();
  state->settleWrites();
  EXPECT_EQ(countTx(), 0);
  EXPECT_EQ(balanceOf(card), 100000);
  EXPECT_TRUE(page->showsEmptyHint());
  EXPECT_EQ(visibleToastText(page).value_or(""), "已删除");
  (void)id;
}

// Another program changes the row while "删除流水" asks about it: "删除" then deletes nothing,
// says so, and asks again over the row as it is now.
TEST_F(TransactionsPageTest, ARowChangedWhileTheDeleteAsksIsNotDeletedAndAskedAgain) {
  // A second connection to the same database file plays the other program. It changes the amount
  // to 5000 after the question is shown and before it is confirmed.
  const int64_t id = addTx(TxType::expense, 3000, DateTime::local(2025, 3, 5, 9), card, meals);
  openPage();
  auto* row = widgetOf<TxRow>(1);
  ASSERT_NE(row, nullptr);
  auto other = AppDatabase::open((dir / "ledger.sqlite").string());
  QString first, second;
  onModal([&](QWidget* dlg) {
    for (auto* l : dlg->findChildren<QLabel*>()) first += l->text() + "|";
    // Reading the record into a draft and writing it back changes only the amount.
    TxDraft d = TxDraft::fromRecord(*TransactionRepository(*other).byId(id));
    d.amountMinor = 5000;
    TransactionRepository(*other).update(id, d);
    // Answers the second question, the one asked over the row's new values, by cancelling it.
    onModal([&](QWidget* again) {
      for (auto* l : again->findChildren<QLabel*>()) second += l->text() + "|";
      again->findChild<QPushButton*>("cancelButton")->click();
    });
    dlg->findChild<QPushButton*>("confirmButton")->click();
  });
  row->choose("delete");
  state->settleWrites();
  QApplication::processEvents();
  EXPECT_EQ(first, "删除流水|确定删除这笔 30.00 的支出？关联账户余额会同步回退。|");
  EXPECT_EQ(countTx(), 1);
  // 100000 - 5000 = 95000 shows the other program's update stands and nothing was deleted.
  EXPECT_EQ(balanceOf(card), 95000);
  EXPECT_EQ(visibleToastText(page).value_or(""), "流水已被其他程序修改，未删除");
  // With the row's values as they are now under the question.
  EXPECT_EQ(second,
            "删除流水|这笔流水已被其他程序修改，现在如下。\n确定删除这笔 50.00 的支出？关联账户余额会同步回退。\n\n"
            "时间：2025-03-05 09:00|");
}

// A left click near the row's left edge at mid-height opens the editor. Changing 128.00 to 100
// moves the balance from 87200 to 90000.
TEST_F(TransactionsPageTest, ClickingARowEditsIt) {
  addTx(TxType::expense, 12800, DateTime::local(2025, 3, 5, 9), card, meals);
  openPage();
  auto* row = widgetOf<TxRow>(1);
  QString title, amount;
  onModal([&](QWidget* dlg) {
    auto* editor = qobject_cast<TxEditorDialog*>(dlg);
    ASSERT_NE(editor, nullptr);
    title = editor->windowTitle();
    amount = editor->amountField()->text();
    editor->amountField()->setText("100");
    editor->save(false);
    state->settleWrites();
  });
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, row->height() / 2));
  // Pushes pending change notifications, so the page rebuilds the row before it is read.
  state->flushChanges();
  EXPECT_EQ(title, "编辑流水");
  EXPECT_EQ(amount, "128.00");
  EXPECT_EQ(balanceOf(card), 90000);
  EXPECT_EQ(widgetOf<TxRow>(1)->findChild<QLabel*>("txAmount")->text(), "-100.00");
}

TEST_F(TransactionsPageTest, TheButtonOpensANewEntry) {
  openPage();
  QString title;
  onModal([&](QWidget* dlg) {
    title = dlg->windowTitle();
    auto* editor = qobject_cast<TxEditorDialog*>(dlg);
    editor->amountField()->setText("12");
    editor->chooseCategory(meals);
    editor->save(false);
    state->settleWrites();
  });
  // One new expense gives one header and one row.
  page->addButton()->click();
  state->settleWrites();
  state->flushChanges();
  EXPECT_EQ(title, "记一笔");
  EXPECT_EQ(page->items().size(), 2u);
}

// The router's "/transactions" entry must build a TransactionsPage.
TEST_F(TransactionsPageTest, ReachedFromTheRouter) {
  EXPECT_TRUE(hasPage(windowPages(), "/transactions"));
  std::unique_ptr<QWidget> w(pageFor(windowPages(), "/transactions", "流水", *state));
  EXPECT_NE(qobject_cast<TransactionsPage*>(w.get()), nullptr);
}

// 300 records over days 1 to 28 (i % 28) give 28 headers + 300 rows = 328 items. Fewer than 40
// widgets are built at first. After jumping to the last item, the first item has no widget.
TEST_F(TransactionsPageTest, ListIsBuiltLazily) {
  for (int i = 0; i < 300; ++i)
    addTx(TxType::expense, 100 + i, DateTime::local(2025, 3, 1 + i % 28, 8 + i % 12), card, meals, "n");
  openPage();
  EXPECT_EQ(page->items().size(), 328u);
  const auto built = page->list()->builtIndices();
  EXPECT_FALSE(built.empty());
  EXPECT_LT(built.size(), 40u);
  EXPECT_NE(page->list()->ensureVisible(327), nullptr);
  EXPECT_EQ(page->list()->widgetAt(0), nullptr);
}

// A ledger of daily meals in a window of 1366 × 768 (the page beside the rail): at least twelve
// rows in view (rows of 60 and headers of 36 showed seven or eight), each with its second line
// (the account), under its day's header.
TEST_F(TransactionsPageTest, ALedgerOfDailyMealsShowsTwelveRowsAtOnce) {
  // Three meals a day at 8, 13 and 18 for 20 days: 60 rows under 20 headers.
  for (int day = 1; day <= 20; ++day)
    for (int meal = 0; meal < 3; ++meal) addTx(TxType::expense, 1500, DateTime::local(2025, 3, day, 8 + 5 * meal), card, meals);
  state->flushChanges();
  window = std::make_unique<QWidget>();
  window->resize(1366 - 89, 768 - 48);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  page = new TransactionsPage(*state, window.get());
  layout->addWidget(page);
  window->show();
  QApplication::processEvents();
  // Counts the visible rows whose whole rectangle lies inside the viewport, and requires each of
  // them to show its account line.
  QWidget* viewport = page->list()->viewport();
  int whole = 0;
  for (auto* row : page->findChildren<TxRow*>()) {
    if (!row->isVisible()) continue;
    const QRect r(row->mapTo(viewport, QPoint(0, 0)), row->size());
    if (viewport->rect().contains(r)) ++whole;
    EXPECT_FALSE(row->subtitle().isEmpty());
  }
  EXPECT_GE(whole, 12);
}

// A window 1000 px wide with the page's reads on workers, as the window runs them: the totals
// arrive after the toolbar is shown (hidden until then) and take a place of their own on its
// second line, never drawn over the month switcher, and keep it when the figures change.
TEST_F(TransactionsPageTest, TotalsThatArriveLateWrapBelowTheSwitcherInANarrowWindow) {
  // Large amounts make the totals text wide. February's income formats as 12,345,678.00, which is
  // distinct from March's 12,345,678.90.
  addTx(TxType::income, 1234567890, DateTime::local(2025, 3, 5, 9), card, salary);
  addTx(TxType::expense, 98765432, DateTime::local(2025, 3, 6, 12), card, meals);
  addTx(TxType::income, 1234567800, DateTime::local(2025, 2, 5, 9), card, salary);
  addTx(TxType::expense, 98765400, DateTime::local(2025, 2, 6, 12), card, meals);
  // Reads run on workers, so the totals arrive after the page is shown instead of during
  // construction.
  state->providers().setReadsOnWorkers(true);
  openPage();
  auto* totals = page->findChild<QLabel*>(QStringLiteral("txTotals"));
  auto* toolbar = page->findChild<QWidget*>(QStringLiteral("txToolbar"));
  ASSERT_NE(totals, nullptr);
  ASSERT_NE(toolbar, nullptr);
  const auto at = [](const QWidget* w) {
    const QRect r = w->geometry();
    return std::string(w->metaObject()->className()) + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) +
           " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
  };
  auto expectPlaced = [&](const char* when) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->totalsText().isEmpty(); }, 10000)) << when;
    QTest::qWait(20);  // the turns the layouts take after the label shows
    EXPECT_TRUE(totals->isVisible()) << when;
    EXPECT_TRUE(totals->text().startsWith(QStringLiteral("收入 "))) << when;
    // The totals must sit inside the toolbar at full width, below the month switcher, and clear of
    // every other visible direct child.
    EXPECT_TRUE(toolbar->rect().contains(totals->geometry())) << when << ": " << at(totals) << " in " << at(toolbar);
    EXPECT_GE(totals->width(), totals->sizeHint().width()) << when;
    // The toolbar is too narrow for all four in a row: the totals stand below the others.
    EXPECT_GT(totals->y(), page->monthSwitcher()->geometry().bottom()) << when;
    QList<QWidget*> shown;
    for (QWidget* w : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisible()) shown << w;
    for (int i = 0; i < shown.size(); ++i)
      for (int j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
            << when << ": " << at(shown[i]) << " over " << at(shown[j]);
  };
  expectPlaced("first figures");
  // Another month: the totals hide while its figures load, then show again.
  page->monthSwitcher()->previousButton()->click();
  // Waits for February's own figures, so the layout check runs on the new totals rather than on
  // March's.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->totalsText().startsWith(QStringLiteral("收入 12,345,678.00")); }, 10000));
  expectPlaced("after a month switch");
}

}  // namespace
}  // namespace vellumar
