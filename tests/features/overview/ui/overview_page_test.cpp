// The overview page over a real ledger file: the four figures, the review card, the budgets and
// the recent transactions, and where its buttons lead.
#include "features/overview/ui/overview_page.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/ui/account_ui_fixture.h"
#include "features/overview/providers/overview_providers.h"
#include "features/overview/ui/goal_progress_card.h"
#include "features/overview/ui/overview_cards.h"
#include "shared/widgets/navigation.h"
#include "shared/widgets/stat_tile.h"
#include "support/ledger_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::AccountUiTest;

class OverviewPageTest : public AccountUiTest {
 protected:
  void SetUp() override {
    AccountUiTest::SetUp();
    // The pages are children of this window. The handler records each navigation path, so a click
    // can be checked without moving anywhere.
    window = std::make_unique<QWidget>();
    window->resize(1200, 900);
    setNavigationHandler(window.get(), [this](const QString& path) { visited.push_back(path); });
    // Category ids are looked up by name in the ledger the fixture seeds.
    food = testing::categoryIdByName(testing::stateDb(*state), ledger, "三餐");
    salary = testing::categoryIdByName(testing::stateDb(*state), ledger, "工资");
  }
  void TearDown() override {
    // The window, and every page in it, goes before the base fixture's teardown.
    window.reset();
    AccountUiTest::TearDown();
  }
  // The window owns the page, so the test never deletes it.
  OverviewPage* open() {
    auto* page = new OverviewPage(*state, window.get());
    page->resize(1200, 900);
    return page;
  }
  // The order matters. Worker writes settle first, then the providers see the changes, then the
  // page rebuilds. Deleting the deferred widgets last keeps findChildren from also counting the
  // old ones.
  void refresh() {
    state->settleWrites();  // a click's write is stored on a worker
    state->flushChanges();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A transfer uses the from and to account ids, which a test must set first. The new
  // transaction's id is returned.
  int64_t tx(TxType type, int64_t minor, const DateTime& at, std::optional<int64_t> category,
             std::optional<std::string> note = std::nullopt) {
    TxDraft d;
    d.type = type;
    d.amountMinor = minor;
    d.occurredAt = at;
    d.categoryId = category;
    d.note = std::move(note);
    if (type == TxType::transfer) {
      d.accountId = from;
      d.toAccountId = to;
    }
    return TransactionRepository(testing::stateDb(*state)).add(ledger, d);
  }
  QString tileValue(OverviewPage* page, const char* name) {
    auto* t = page->findChild<StatTile*>(QString::fromLatin1(name));
    return t ? t->valueText() : QStringLiteral("<none>");
  }
  QStringList texts(OverviewPage* page, const char* name) {
    QStringList out;
    for (auto* l : page->findChildren<QLabel*>(QString::fromLatin1(name))) out << l->text();
    return out;
  }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock clock{DateTime::local(2026, 3, 20, 12, 0)};
  std::unique_ptr<QWidget> window;
  std::vector<QString> visited;
  int64_t food = 0, salary = 0, from = 0, to = 0;
};

TEST_F(OverviewPageTest, FiguresOfTheMonth) {
  add(draft("工资卡", AccountKind::cash, 500000));
  add(draft("信用卡", AccountKind::liability, 20000));
  auto* page = open();
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("总览 · 日常"));
  EXPECT_EQ(page->findChild<StatTile*>(QStringLiteral("netWorthTile"))->findChild<QLabel*>()->text(),
            QStringLiteral("净资产（CNY）"));
  // 5,000.00 in cash less 200.00 owed gives 4,800.00.
  EXPECT_EQ(tileValue(page, "netWorthTile"), QStringLiteral("4,800.00"));
  EXPECT_EQ(tileValue(page, "savingRateTile"), QStringLiteral("—"));  // no income yet

  tx(TxType::income, 100000, DateTime::local(2026, 3, 2), salary);
  tx(TxType::expense, 150000, DateTime::local(2026, 3, 3), food);
  tx(TxType::expense, 99900, DateTime::local(2026, 2, 28), food);  // last month: not counted
  refresh();
  EXPECT_EQ(tileValue(page, "incomeTile"), QStringLiteral("1,000.00"));
  EXPECT_EQ(tileValue(page, "expenseTile"), QStringLiteral("1,500.00"));
  // 1,000 in and 1,500 out gives −50.0%, and the 28 February expense is not counted.
  EXPECT_EQ(tileValue(page, "savingRateTile"), QStringLiteral("-50.0%"));

  privacyModeOn = true;
  auto* masked = open();
  // A page opened with privacy on masks the amounts, but not the saving rate.
  EXPECT_EQ(tileValue(masked, "incomeTile"), QStringLiteral("***"));
  EXPECT_EQ(tileValue(masked, "savingRateTile"), QStringLiteral("-50.0%"));
}

TEST_F(OverviewPageTest, ReviewCardFlipsAndComesBackNextMonth) {
  auto* page = open();
  auto card = [page] { return page->findChild<MonthlyReviewCard*>(); };
  ASSERT_TRUE(card());
  EXPECT_FALSE(card()->reviewed());
  // A month not yet reviewed shows the prompt in the secondary tone.
  EXPECT_EQ(card()->property("tone").toString(), QStringLiteral("secondary"));
  QTest::mouseClick(card()->findChild<QPushButton*>(QStringLiteral("goReviewButton")), Qt::LeftButton);
  QTest::mouseClick(card()->findChild<QPushButton*>(QStringLiteral("openAdvisorButton")), Qt::LeftButton);
  // The two buttons navigate to the accounts and advisor pages, in click order.
  EXPECT_EQ(visited, (std::vector<QString>{"/accounts", "/advisor"}));

  // Marking the month stores it on a worker, and refresh waits for that write. Afterwards the card
  // hides the mark button and keeps the advisor button.
  QTest::mouseClick(card()->findChild<QPushButton*>(QStringLiteral("markReviewedButton")), Qt::LeftButton);
  refresh();
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("reviewed_month"), std::optional<std::string>("2026-03"));
  ASSERT_TRUE(card()->reviewed());
  EXPECT_EQ(card()->text(), QStringLiteral("本月（2026-03）已完成盘点。可以去「AI 顾问」生成快照、听听建议。"));
  EXPECT_FALSE(card()->findChild<QPushButton*>(QStringLiteral("markReviewedButton")));
  EXPECT_TRUE(card()->findChild<QPushButton*>(QStringLiteral("openAdvisorButton")));

  // The first day of the next month: the prompt is back, nothing was written.
  clock.set(DateTime::local(2026, 4, 1, 0, 5).ms);
  auto* next = open();
  auto* again = next->findChild<MonthlyReviewCard*>();
  EXPECT_FALSE(again->reviewed());
  EXPECT_TRUE(again->text().startsWith(QStringLiteral("月度复盘：① 到「账户」核对余额")));
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("reviewed_month"), std::optional<std::string>("2026-03"));
}

TEST_F(OverviewPageTest, BudgetsShowStatusAndBar) {
  BudgetRepository budgets(testing::stateDb(*state));
  // A nullopt category makes this the overall budget of 1,000.00.
  budgets.upsert(ledger, std::nullopt, 100000);
  // A budget of 0, as an older version stored it (the repository refuses one now).
  testing::insertAsFound(testing::stateDb(*state), BudgetsCompanion()
                                    .set(&Budget::ledgerId, ledger)
                                    .set(&Budget::categoryId, std::optional<int64_t>(food))
                                    .set(&Budget::amountMinor, int64_t{0}));
  // 800 spent counts against both budgets. Against 1,000 that is 80%, so the status is Near, with
  // an amber bar at 800. The zero budget shows no status, no tone and a bar at 0.
  tx(TxType::expense, 80000, DateTime::local(2026, 3, 5), food);
  auto* page = open();
  auto figures = texts(page, "budgetFigures");
  ASSERT_EQ(figures.size(), 2);
  EXPECT_TRUE(figures.contains(QStringLiteral("800.00 / 1,000.00  接近上限")));
  EXPECT_TRUE(figures.contains(QStringLiteral("800.00 / 0.00")));
  auto bars = page->findChildren<QProgressBar*>(QStringLiteral("budgetBar"));
  ASSERT_EQ(bars.size(), 2);
  int amber = 0, empty = 0;
  for (auto* b : bars) {
    if (b->property("tone").toString() == QStringLiteral("amber") && b->value() == 800) ++amber;
    if (!b->property("tone").isValid() && b->value() == 0) ++empty;
  }
  EXPECT_EQ(amber, 1);
  EXPECT_EQ(empty, 1);

  // 200.01 more brings the spend to 1,000.01, above 1,000. The status becomes Over, shown by a
  // full bar in the error tone.
  tx(TxType::expense, 20001, DateTime::local(2026, 3, 6), food);
  refresh();
  figures = texts(page, "budgetFigures");
  EXPECT_TRUE(figures.contains(QStringLiteral("1,000.01 / 1,000.00  已超支")));
  bool over = false;
  for (auto* b : page->findChildren<QProgressBar*>(QStringLiteral("budgetBar")))
    over |= b->property("tone").toString() == QStringLiteral("error") && b->value() == b->maximum();
  EXPECT_TRUE(over);
  QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("setBudgetsButton")), Qt::LeftButton);
  EXPECT_EQ(visited.back(), QStringLiteral("/settings"));
}

TEST_F(OverviewPageTest, EmptyCards) {
  // With no budgets, transactions or goals, each card shows its empty label.
  auto* page = open();
  EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("budgetEmpty")));
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("recentTxEmpty"))->text(), QStringLiteral("本月还没有流水"));
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("goalInvitation"))->text(),
            QStringLiteral("在 AI 顾问 → 理财偏好 里填写带金额和年限的财务目标，这里会显示进度"));
}

TEST_F(OverviewPageTest, RecentTransactionsNewestEight) {
  from = add(draft("工资卡", AccountKind::cash, 500000));
  to = add(draft("余额宝", AccountKind::cash, 0));
  // Expenses on days 1 to 9, with a note only on day 9, then a transfer on day 10.
  for (int day = 1; day <= 9; ++day)
    tx(TxType::expense, 1000 * day, DateTime::local(2026, 3, day, 9), food, day == 9 ? std::optional<std::string>("午饭") : std::nullopt);
  tx(TxType::transfer, 50000, DateTime::local(2026, 3, 10, 9), std::nullopt);
  auto* page = open();
  const QStringList titles = texts(page, "recentTxTitle");
  // The newest come first and eight are shown, so the transfer leads and days 1 and 2 drop out.
  ASSERT_EQ(titles.size(), 8);
  EXPECT_EQ(titles.front(), QStringLiteral("转账"));
  EXPECT_EQ(titles[1], QStringLiteral("餐饮 / 三餐"));
  const QStringList subs = texts(page, "recentTxSubtitle");
  EXPECT_EQ(subs.front(), QStringLiteral("2026-03-10"));
  // The subtitle is the date, with " · note" added only when there is a note.
  EXPECT_EQ(subs[1], QStringLiteral("2026-03-09 · 午饭"));
  EXPECT_EQ(subs.back(), QStringLiteral("2026-03-03"));  // the 1st and 2nd are left out
  QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("allTxButton")), Qt::LeftButton);
  EXPECT_EQ(visited.back(), QStringLiteral("/transactions"));
}

// A transfer an earlier build stored with a category (餐饮 / 三餐) reads as a transfer here as it
// does on 流水.
TEST_F(OverviewPageTest, AnOldTransferThatStoresACategoryIsATransfer) {
  from = add(draft("工资卡", AccountKind::cash, 500000));
  to = add(draft("余额宝", AccountKind::cash, 0));
  // The row is inserted directly so that it can store a category on a transfer. occurred_at is
  // written in seconds.
  testing::stateDb(*state).run("INSERT INTO transactions (ledger_id, type, amount_minor, currency, category_id, account_id, "
                        "to_account_id, occurred_at) VALUES (?, 'transfer', 50000, 'CNY', ?, ?, ?, ?)",
                        ledger, food, from, to, DateTime::local(2026, 3, 10, 9).seconds());
  auto* page = open();
  EXPECT_EQ(texts(page, "recentTxTitle"), QStringList{QStringLiteral("转账")});
}

TEST_F(OverviewPageTest, UnknownCategoryIsUncategorised) {
  TxRecord gone;
  gone.id = 7;
  gone.categoryId = 424242;
  gone.amountMinor = 100;
  gone.occurredAt = DateTime::local(2026, 3, 1);
  // The tree has no id 424242.
  CategoryTree tree({LedgerCategory{1, ledger, CategoryType::expense, std::nullopt, "餐饮", 0, false}});
  RecentTxCard card({gone}, tree, nullptr, nullptr);
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("recentTxTitle"))->text(), QStringLiteral("未分类"));
}

// The page must be shown for its dialogs to open.
TEST_F(OverviewPageTest, RowAndAddButtonOpenTheEditor) {
  tx(TxType::expense, 1234, DateTime::local(2026, 3, 1, 9), food);
  auto* page = open();
  window->show();
  QString title;
  // The handler is set before each click so it is in place when the dialog opens. It takes the
  // dialog's first label as its title and closes the dialog.
  testing::onModal([&title](QWidget* dlg) {
    if (auto* t = dlg->findChild<QLabel*>()) title = t->text();
    dlg->close();
  });
  auto* row = page->findChild<QWidget*>(QStringLiteral("recentTxRow"));
  ASSERT_TRUE(row);
  QTest::mouseClick(row, Qt::LeftButton);
  // The wait ends once the handler has run, or after 5 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !title.isEmpty(); }, 5000));
  EXPECT_EQ(title, QStringLiteral("编辑流水"));

  QString added;
  testing::onModal([&added](QWidget* dlg) {
    if (auto* t = dlg->findChild<QLabel*>()) added = t->text();
    dlg->close();
  });
  // The add button opens the same editor with the title for a new entry.
  QTest::mouseClick(page->addButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !added.isEmpty(); }, 5000));
  EXPECT_EQ(added, QStringLiteral("记一笔"));
}

}  // namespace
}  // namespace vellumar
