// The accounts page on a real ledger: summary, sections, collapse state, hidden accounts and the
// account actions.
#include "features/account/ui/accounts_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "app/pages.h"
#include "app/router.h"
#include "core/utils/clock.h"
#include "features/account/ui/account_list.h"
#include "features/account/ui/account_ui_fixture.h"
#include "features/recurring/recurring_test_support.h"
#include "support/ledger_fixture.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/first_frame.h"
#include "shared/widgets/stat_tile.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::AccountUiTest;
using testing::onModal;

// Adds a 1100×800 host window. Pages parented to it are destroyed with it, before the base fixture
// resets the state.
class AccountsPageTest : public AccountUiTest {
 protected:
  void SetUp() override {
    AccountUiTest::SetUp();
    window = std::make_unique<QWidget>();
    window->resize(1100, 800);
  }
  void TearDown() override {
    // The window goes first, so every page it owns is gone before the AppState it was built on.
    window.reset();
    AccountUiTest::TearDown();
  }
  // Each call makes a new page on the same window; earlier pages stay alive as siblings until
  // teardown.
  AccountsPage* open() {
    auto* page = new AccountsPage(*state, window.get());
    page->resize(window->size());
    window->show();
    return page;
  }
  // Header texts in list order, taken from the display role, e.g. "负债 · 1 个" for one liability
  // account.
  std::vector<QString> headers(AccountsPage* page) {
    std::vector<QString> out;
    for (const QModelIndex& s : page->sections()) out.push_back(s.data(Qt::DisplayRole).toString());
    return out;
  }
  static QString subtitle(const QModelIndex& tile) { return tile.data(kListSubtitleRole).toString(); }
  static QString trailing(const QModelIndex& row) { return row.data(kListTrailingTextRole).toString(); }
  static bool collapsed(const QModelIndex& section) { return section.data(kSectionCollapsedRole).toBool(); }
  // A click on a row (a section's header or an account's tile, away from its menu button).
  static void click(AccountsPage* page, const QModelIndex& row) {
    QListView* list = page->accountList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
  }
  // The delegate's own geometry gives the menu button's centre, so a click there opens the menu
  // instead of choosing the tile.
  static QPoint menuButton(AccountsPage* page, const QModelIndex& tile) {
    QListView* list = page->accountList();
    auto* delegate = qobject_cast<AccountListDelegate*>(list->itemDelegate());
    return delegate->menuButtonOf(list->visualRect(tile), tile).center();
  }
  // Returns an empty string while the summary has no data view yet or the named tile is absent.
  QString tileText(AccountsPage* page, const char* name) {
    auto* tile = page->summaryView()->dataView()->findChild<StatTile*>(QString::fromLatin1(name));
    return tile ? tile->valueText() : QString();
  }
  // Returns an empty string when the list has no data view or shows no empty hint.
  QString emptyHint(AccountsPage* page) {
    auto* view = page->listView()->dataView();
    auto* l = view ? view->findChild<QLabel*>(QStringLiteral("emptyHintText")) : nullptr;
    return l ? l->text() : QString();
  }
  // Lets the pending flush of the change pipeline (and what it rebuilds) run.
  void drain() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();  // the menu's entry runs in a later turn
    // Settling writes only after the events run lets the menu handler's write start first.
    state->settleWrites();  // what it wrote runs on a worker
    state->flushChanges();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  std::unique_ptr<QWidget> window;
};

TEST_F(AccountsPageTest, IsTheStartPage) {
  EXPECT_TRUE(hasPage(windowPages(), QStringLiteral("/accounts")));
  // pageFor builds the widget for the route, and the unique_ptr takes ownership of it.
  std::unique_ptr<QWidget> page(pageFor(windowPages(), QStringLiteral("/accounts"), QStringLiteral("账户"), *state));
  EXPECT_NE(qobject_cast<AccountsPage*>(page.get()), nullptr);
}

TEST_F(AccountsPageTest, NewAccountFromTheButtonJoinsItsSection) {
  auto* page = open();
  EXPECT_EQ(page->newAccountButton()->text(), QStringLiteral("新建账户"));
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("新建账户"));
    // The type field is given the liability label, so the new account lands in that section.
    w->findChild<QWidget*>(QStringLiteral("typeField"))->findChild<QLineEdit*>()->setText(QStringLiteral("负债"));
    w->findChild<QWidget*>(QStringLiteral("nameField"))->findChild<QLineEdit*>()->setText(QStringLiteral("花呗"));
    w->findChild<QWidget*>(QStringLiteral("balanceField"))->findChild<QLineEdit*>()->setText(QStringLiteral("88"));
    testing::buttonNamed(w, "saveButton")->click();
  });
  page->newAccountButton()->click();
  state->settleWrites();
  QApplication::processEvents();
  // Only one header appears, because kinds with no accounts get no section.
  EXPECT_EQ(headers(page), std::vector<QString>{QStringLiteral("负债 · 1 个")});
  EXPECT_EQ(tileText(page, "liabilitiesTile"), QStringLiteral("88.00"));
  // The 88 balance counts as 88.00 of liabilities and nothing of assets, so net is 0 − 88 =
  // −88.00.
  EXPECT_EQ(tileText(page, "netTile"), QStringLiteral("-88.00"));
}

TEST_F(AccountsPageTest, EmptyHintUntilHiddenAccountsAreShown) {
  auto* page = open();
  EXPECT_EQ(emptyHint(page), QStringLiteral("还没有账户，先建一个储蓄卡或支付宝吧"));
  const int64_t id = add(draft("旧卡", AccountKind::cash, 100));
  AccountRepository(testing::stateDb(*state)).setHidden(id, true);
  // A hidden account alone still leaves the list empty, so the hint stays.
  drain();
  EXPECT_EQ(emptyHint(page), QStringLiteral("还没有账户，先建一个储蓄卡或支付宝吧"));
  page->showHiddenChip()->click();
  state->settleWrites();
  ASSERT_EQ(page->sections().size(), 1u);
  const QModelIndex tile = page->tileOf(id);
  ASSERT_TRUE(tile.isValid());
  EXPECT_EQ(subtitle(tile), QStringLiteral("已隐藏"));
  // The balance of 100 minor units (1.00) is left out of the section total because the account is
  // hidden, so the total is 0.00.
  EXPECT_EQ(trailing(page->sections()[0]), QStringLiteral("0.00"));
  // The switch outlives the page.
  auto* again = open();
  // The chip's state is read back by a fresh page, so the switch is stored outside the page.
  EXPECT_TRUE(again->showHiddenChip()->isChecked());
  EXPECT_EQ(again->sections().size(), 1u);
}

TEST_F(AccountsPageTest, SummaryLeavesOutHiddenAndExcludedAndNamesMissingRates) {
  add(draft("工资卡", AccountKind::cash, 1000000));
  const int64_t hidden = add(draft("旧卡", AccountKind::cash, 500000));
  AccountRepository(testing::stateDb(*state)).setHidden(hidden, true);
  AccountDraft excluded = draft("代管", AccountKind::cash, 300000);
  excluded.includeInStats = false;
  add(excluded);
  add(draft("美元户", AccountKind::cash, 10000, "USD"));
  add(draft("信用卡", AccountKind::liability, 250000));
  auto* page = open();
  // Assets: 10,000.00 from the salary card plus USD 100.00 counted 1:1 for lack of a rate gives
  // 10,100.00. The hidden 5,000 and the excluded 3,000 are left out. Net is 10,100 − 2,500 =
  // 7,600.00.
  EXPECT_EQ(tileText(page, "assetsTile"), QStringLiteral("10,100.00"));
  EXPECT_EQ(tileText(page, "liabilitiesTile"), QStringLiteral("2,500.00"));
  EXPECT_EQ(tileText(page, "netTile"), QStringLiteral("7,600.00"));
  auto labels = page->summaryView()->dataView()->findChildren<QLabel*>();
  QStringList texts;
  for (auto* l : labels) texts << l->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("总资产（CNY）")));
  EXPECT_TRUE(texts.contains(QStringLiteral("缺少汇率：USD（按 1:1 计）"))) << texts.join("|").toStdString();

  // With a USD rate of 7, drain lets the change pipeline rebuild, and the 100 USD now counts as
  // 700.00.
  FxRepository(testing::stateDb(*state)).upsert("USD", "7", true);
  drain();
  EXPECT_EQ(tileText(page, "assetsTile"), QStringLiteral("10,700.00"));
  // The cash header counts three accounts (the salary card, the excluded one and the USD one); the
  // hidden card is not counted.
  EXPECT_EQ(headers(page), (std::vector<QString>{"流动资金 · 3 个", "负债 · 1 个"}));
  // The section total leaves out the excluded account as well: 10,000 + 700 = 10,700.00.
  EXPECT_EQ(trailing(page->sections()[0]), QStringLiteral("10,700.00"));
  EXPECT_EQ(trailing(page->sections()[1]), QStringLiteral("2,500.00"));
}

TEST_F(AccountsPageTest, SectionsInKindThenGroupOrder) {
  const int64_t reserve = AccountGroupRepository(testing::stateDb(*state)).add(AccountKind::cash, ledger, "备用金");
  AccountDraft inGroup = draft("应急卡", AccountKind::cash, 100);
  inGroup.groupId = reserve;
  add(inGroup);
  add(draft("钱包", AccountKind::cash, 200));
  AccountDraft fund = draft("沪深300", AccountKind::equity, 35000);
  fund.kindLabel = "指数基金";
  fund.quantity = "10";
  fund.costPrice = "1.5";
  fund.latestPrice = "2";
  const int64_t fundId = add(fund);
  auto* page = open();
  // Ungrouped cash accounts come before the cash group's own section, and the equity kind follows.
  EXPECT_EQ(headers(page), (std::vector<QString>{"流动资金 · 1 个", "备用金 · 1 个", "权益投资 · 1 个"}));
  // The subtitle holds the kind label, the quantity and the floating gain, 10 × (2 − 1.5) = +5.00.
  EXPECT_EQ(subtitle(page->tileOf(fundId)), QStringLiteral("指数基金 · 持有 10 · 浮动盈亏 +5.00"));
}

TEST_F(AccountsPageTest, CollapsingWritesTheLabelAndTappingAgainRemovesIt) {
  add(draft("钱包", AccountKind::cash, 200));
  add(draft("信用卡", AccountKind::liability, 100));
  // A stored value that is not valid JSON is read as nothing collapsed, and the page still opens.
  writeSettingAsFound(*state, "collapsed_account_groups", "{not json");
  auto* page = open();
  ASSERT_EQ(page->sections().size(), 2u);
  EXPECT_FALSE(collapsed(page->sections()[0]));
  EXPECT_EQ(page->tilesOf(page->sections()[1]).size(), 1u);
  click(page, page->sections()[1]);
  drain();
  // The setting holds a JSON array of the collapsed section labels.
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("collapsed_account_groups").value_or(""), R"(["负债"])");
  EXPECT_TRUE(collapsed(page->sections()[1]));
  // A collapsed section lists no tiles but keeps its header.
  EXPECT_TRUE(page->tilesOf(page->sections()[1]).empty());
  EXPECT_EQ(headers(page)[1], QStringLiteral("负债 · 1 个"));  // the count stays in the header
  click(page, page->sections()[1]);
  drain();
  // Expanding writes an empty array back; the setting is not deleted.
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("collapsed_account_groups").value_or(""), "[]");
  EXPECT_FALSE(collapsed(page->sections()[1]));
  // A stored value that is no array behaves as nothing collapsed; the next toggle overwrites it.
  writeSettingAsFound(*state, "collapsed_account_groups", R"({"负债":true})");
  drain();
  EXPECT_FALSE(collapsed(page->sections()[1]));
  click(page, page->sections()[0]);
  EXPECT_TRUE(collapsed(page->sections()[0]));  // shown at once, before it is stored
  drain();
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("collapsed_account_groups").value_or(""), R"(["流动资金"])");
}

TEST_F(AccountsPageTest, HideAndUnhideFromTheMenu) {
  const int64_t id = add(draft("钱包", AccountKind::cash, 200));
  auto* page = open();
  // Entry order is fixed, and the third entry toggles between hide and unhide.
  EXPECT_EQ(page->menuEntries(page->tileOf(id)), (QStringList{"盘点 / 更新市值", "编辑", "隐藏", "删除"}));
  page->trigger(page->tileOf(id), QStringLiteral("隐藏"));
  EXPECT_TRUE(page->tileOf(id).isValid());  // nothing is rebuilt inside the write
  drain();
  EXPECT_TRUE(row(id).hidden);
  // Once hidden, the account leaves the list while the hidden chip is off.
  EXPECT_FALSE(page->tileOf(id).isValid());
  page->showHiddenChip()->click();
  state->settleWrites();
  // With hidden accounts shown, the third entry becomes unhide.
  EXPECT_EQ(page->menuEntries(page->tileOf(id))[2], QStringLiteral("取消隐藏"));
  page->trigger(page->tileOf(id), QStringLiteral("取消隐藏"));
  drain();
  EXPECT_FALSE(row(id).hidden);
}

TEST_F(AccountsPageTest, DeleteIsRefusedForAnAccountInUse) {
  const int64_t used = add(draft("工资卡", AccountKind::cash, 200));
  const int64_t unused = add(draft("空卡", AccountKind::cash, 0));
  // A recurring rule that points at the used account is inserted directly, so the delete check
  // sees it.
  testing::stateDb(*state).exec("INSERT INTO recurring_rules (ledger_id, name, type, amount_minor, currency, day_of_month, "
                         "start_month, account_id) VALUES (" + std::to_string(ledger) + ", '房租', 'expense', 100, "
                         "'CNY', 1, '2024-01', " + std::to_string(used) + ")");
  auto* page = open();
  QString asked;
  onModal([&](QWidget* w) {
    // The confirmation's second label holds the question; an empty string means it had fewer
    // labels.
    asked = w->findChildren<QLabel*>().size() > 1 ? w->findChildren<QLabel*>()[1]->text() : QString();
    testing::buttonNamed(w, "confirmButton")->click();
    // Settles inside the dialog so the refused delete finishes before the page is drained.
    state->settleWrites();
  });
  page->trigger(page->tileOf(used), QStringLiteral("删除"));
  drain();
  EXPECT_EQ(asked, QStringLiteral("确定删除「工资卡」？"));
  EXPECT_TRUE(AccountRepository(testing::stateDb(*state)).byId(used).has_value());
  // The delete is refused after confirmation, and the toast suggests hiding instead.
  EXPECT_EQ(visibleToastText(page).value_or(""), QStringLiteral("该账户已有流水或周期规则，不能删除，可以改为隐藏"));

  onModal([](QWidget* w) { testing::buttonNamed(w, "cancelButton")->click(); });
  page->trigger(page->tileOf(unused), QStringLiteral("删除"));
  drain();
  // A cancelled confirmation deletes nothing.
  EXPECT_TRUE(AccountRepository(testing::stateDb(*state)).byId(unused).has_value());
  onModal([](QWidget* w) { testing::buttonNamed(w, "confirmButton")->click(); });
  page->trigger(page->tileOf(unused), QStringLiteral("删除"));
  drain();
  EXPECT_FALSE(AccountRepository(testing::stateDb(*state)).byId(unused).has_value());
  EXPECT_EQ(visibleToastText(page).value_or(""), QStringLiteral("已删除"));
  EXPECT_FALSE(page->tileOf(unused).isValid());
}

TEST_F(AccountsPageTest, EditFromTheMenuKeepsAHiddenAccountHidden) {
  const int64_t id = add(draft("旧卡", AccountKind::cash, 100));
  AccountRepository(testing::stateDb(*state)).setHidden(id, true);
  // Hidden accounts are shown through the provider directly, so the hidden tile is listed for the
  // edit.
  state->get(showHiddenAccountsProvider)->set(true);
  auto* page = open();
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("编辑账户"));
    auto* name = w->findChild<QWidget*>(QStringLiteral("nameField"))->findChild<QLineEdit*>();
    name->setText(QStringLiteral("旧卡（停用）"));
    testing::buttonNamed(w, "saveButton")->click();
  });
  page->trigger(page->tileOf(id), QStringLiteral("编辑"));
  drain();
  EXPECT_EQ(row(id).name, "旧卡（停用）");
  // Saving the edit keeps the hidden flag as it was.
  EXPECT_TRUE(row(id).hidden);
  ASSERT_TRUE(page->tileOf(id).isValid());
  EXPECT_EQ(page->tileOf(id).data(Qt::DisplayRole).toString(), QStringLiteral("旧卡（停用）"));
}

TEST_F(AccountsPageTest, ATapOnATileOpensTheEditorAndStockTakeFollows) {
  AccountDraft d = draft("黄金", AccountKind::equity, 10000);  // a gold fund: a kind with holdings
  d.quantity = "200";
  const int64_t id = add(d);
  auto* page = open();
  QString title;
  onModal([&](QWidget* w) {
    title = w->windowTitle();
    testing::buttonNamed(w, "cancelButton")->click();
  });
  // A click on the tile body, away from the menu button, opens the editor.
  click(page, page->tileOf(id));
  drain();
  EXPECT_EQ(title, QStringLiteral("编辑账户"));

  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("盘点：黄金"));
    auto* price = w->findChild<QWidget*>(QStringLiteral("priceField"))->findChild<QLineEdit*>();
    price->setText(QStringLiteral("1.25"));
    testing::buttonNamed(w, "saveButton")->click();
  });
  page->trigger(page->tileOf(id), QStringLiteral("盘点 / 更新市值"));
  drain();
  // Price 1.25 × quantity 200 = 250.00, stored as 25000 minor units and shown with the currency
  // sign.
  EXPECT_EQ(row(id).balanceMinor, 25000);
  EXPECT_EQ(trailing(page->tileOf(id)), QStringLiteral("¥250.00"));
}

// Chooses a menu entry with the keyboard, through the real popup of the tile's "更多" button.
void chooseFromMenu(AccountsPage* page, const QModelIndex& tile, const QString& entry, Qt::MouseButton button) {
  // The timer is queued before the click. It runs in a later event-loop turn, once the popup is
  // the active popup widget, and picks the entry by its text.
  QTimer::singleShot(0, [entry] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
      if (a->text() == entry) {
        menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
    // When no entry matches, the menu is closed so the test cannot hang on it.
    menu->close();
  });
  QListView* list = page->accountList();
  auto* delegate = qobject_cast<AccountListDelegate*>(list->itemDelegate());
  // A left click aims at the menu button; a right click aims at the tile's centre.
  const QPoint at = button == Qt::LeftButton ? delegate->menuButtonOf(list->visualRect(tile), tile).center()
                                             : list->visualRect(tile).center();
  if (button == Qt::LeftButton) {
    QTest::mouseClick(list->viewport(), button, {}, at);
  } else {
    // A synthetic context-menu event stands for a right click, with the viewport point mapped to
    // global coordinates.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &menu);
  }
  // Several turns let the chosen action's handler run, since it runs in a later turn.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST_F(AccountsPageTest, TheRealMenuSurvivesTheListBeingRebuilt) {
  const int64_t id = add(draft("钱包", AccountKind::cash, 200));
  auto* page = open();
  onModal([](QWidget* w) {
    w->findChild<QWidget*>(QStringLiteral("noteField"))->findChild<QLineEdit*>()->setText(QStringLiteral("零花"));
    testing::buttonNamed(w, "saveButton")->click();
  });
  chooseFromMenu(page, page->tileOf(id), QStringLiteral("编辑"), Qt::LeftButton);
  drain();
  // The edit chosen from the popup reached the right account, although saving rebuilt the list.
  EXPECT_EQ(row(id).note, std::optional<std::string>("零花"));
  // A right click on the tile opens the same menu.
  chooseFromMenu(page, page->tileOf(id), QStringLiteral("隐藏"), Qt::RightButton);
  drain();
  EXPECT_TRUE(row(id).hidden);
  EXPECT_FALSE(page->tileOf(id).isValid());
}

TEST_F(AccountsPageTest, PrivacyMasksNamesAndInstitutions) {
  AccountDraft d = draft("招行卡", AccountKind::cash, 100);
  d.institution = "招商银行";
  const int64_t id = add(d);
  setPrivacyMode(*state, true);
  setPrivacyHideNames(*state, true);
  auto* page = open();
  const QModelIndex tile = page->tileOf(id);
  ASSERT_TRUE(tile.isValid());
  // With names hidden, the account is shown under a generic lettered label, its institution is
  // dropped from the subtitle and the amount is masked.
  EXPECT_EQ(tile.data(Qt::DisplayRole).toString(), QStringLiteral("账户 A"));
  EXPECT_EQ(subtitle(tile), QString());
  EXPECT_EQ(trailing(tile), QStringLiteral("¥***"));
}

// Catching up 72 recurring months (three rules, 24 months each) commits 72 times; the page and
// the totals follow once, after the bookings, in one flush.
TEST_F(AccountsPageTest, SeventyTwoRecurringMonthsRebuildThePageOnceAndComputeTheTotalsOnce) {
  // A fixed timezone and clock keep the number of due months the same on every run.
  testing::ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  const int64_t card = add(draft("工资卡", AccountKind::cash, 1000000));
  const int64_t meals = testing::categoryIdByName(testing::stateDb(*state), ledger, "三餐");
  for (const char* name : {"房租", "饭卡", "会员"})
    RecurringRepository(testing::stateDb(*state)).add(ledger, testing::expenseRule(name, 100, 1, "2020-01", meals, card));
  auto* page = open();
  drain();
  auto* summary = state->get(balanceSummaryProvider);
  // Baselines are taken after the initial drain, so only the catch-up's work is counted.
  const int lists = page->listBuilds(), summaries = page->summaryBuilds(), totals = summary->computeCount();

  EXPECT_EQ(RecurringRepository(testing::stateDb(*state)).runDue(), 72);
  // Nothing was rebuilt or computed inside the 72 bookings.
  EXPECT_EQ(page->listBuilds(), lists);
  EXPECT_EQ(summary->computeCount(), totals);
  QApplication::processEvents();  // the one queued flush
  EXPECT_EQ(page->listBuilds(), lists + 1);
  EXPECT_EQ(page->summaryBuilds(), summaries + 1);
  EXPECT_EQ(summary->computeCount(), totals + 1);
  EXPECT_EQ(tileText(page, "assetsTile"), QStringLiteral("9,928.00"));
  // Seventy-two bookings of 100 minor units each: 10,000.00 − 72.00 = 9,928.00.
  EXPECT_EQ(trailing(page->tileOf(card)), QStringLiteral("¥9,928.00"));
}

// The list is one view refilled in place: a rebuild keeps the view, its reading position and the
// chosen row.
TEST_F(AccountsPageTest, ARebuildKeepsTheViewItsScrollPositionAndTheChosenRow) {
  std::vector<int64_t> ids;
  // Forty accounts with balances of 100 × i minor units make the list tall enough to scroll past
  // 300.
  for (int i = 0; i < 40; ++i) ids.push_back(add(draft("卡 " + std::to_string(i), AccountKind::cash, 100 * i)));
  auto* page = open();
  drain();
  QListView* list = page->accountList();
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->verticalScrollBar()->maximum(), 300);
  list->setCurrentIndex(page->tileOf(ids[30]));
  list->verticalScrollBar()->setValue(300);  // the chosen row out of view
  const int builds = page->listBuilds();

  AccountRepository(testing::stateDb(*state)).setHidden(ids[39], true);  // the last one leaves the list
  drain();
  EXPECT_EQ(page->listBuilds(), builds + 1);
  // The list view pointer is the same object, so the rebuild refilled it instead of replacing it.
  EXPECT_EQ(page->accountList(), list);
  EXPECT_EQ(list->verticalScrollBar()->value(), 300);
  EXPECT_EQ(list->currentIndex(), page->tileOf(ids[30]));
  // The chosen row is still current and selected, although it was out of view during the rebuild.
  EXPECT_TRUE(list->selectionModel()->isSelected(page->tileOf(ids[30])));
  EXPECT_EQ(headers(page), std::vector<QString>{QStringLiteral("流动资金 · 39 个")});
}

// Enter on a tile edits it; Space on a header collapses the section.
TEST_F(AccountsPageTest, TheKeyboardChoosesRows) {
  const int64_t id = add(draft("钱包", AccountKind::cash, 200));
  auto* page = open();
  QListView* list = page->accountList();
  QString title;
  onModal([&](QWidget* w) {
    title = w->windowTitle();
    testing::buttonNamed(w, "cancelButton")->click();
  });
  list->setFocus();
  list->setCurrentIndex(page->tileOf(id));
  // Return on a tile opens the editor, which the callback cancels.
  QTest::keyClick(list, Qt::Key_Return);
  state->settleWrites();
  drain();
  EXPECT_EQ(title, QStringLiteral("编辑账户"));
  list->setCurrentIndex(page->sections()[0]);
  // Space on a header collapses its section and stores the collapsed label.
  QTest::keyClick(list, Qt::Key_Space);
  drain();
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("collapsed_account_groups").value_or(""), R"(["流动资金"])");
  EXPECT_TRUE(collapsed(page->sections()[0]));
  EXPECT_EQ(list->currentIndex(), page->sections()[0]);  // the chosen header stays chosen
}

// In a window that is starting, the page's first frame shows the totals and the list loading; both
// are filled once that frame has been painted.
TEST_F(AccountsPageTest, AStartingWindowPaintsThePageLoadingAndFillsItAfter) {
  add(draft("钱包", AccountKind::cash, 200));
  // The page's fill is held back until the window paints its first frame.
  holdUntilFirstFrame(window.get());
  auto* page = new AccountsPage(*state, window.get());
  page->resize(window->size());
  // Before the window is shown, neither view has data and no list has been built.
  EXPECT_EQ(page->listView()->dataView(), nullptr);
  EXPECT_EQ(page->summaryView()->dataView(), nullptr);
  EXPECT_EQ(page->listBuilds(), 0);
  bool loadingAtFirstPaint = false, painted = false;
  // At the first paint, both views must still be loading.
  QObject::connect(FirstFrame::of(window.get()), &FirstFrame::painted, window.get(), [&] {
    painted = true;
    loadingAtFirstPaint = page->listView()->dataView() == nullptr && page->summaryView()->dataView() == nullptr;
  });
  window->show();
  // Waits up to five seconds for the list built after the first frame.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->accountList() != nullptr; }, 5000));
  EXPECT_TRUE(painted);
  EXPECT_TRUE(loadingAtFirstPaint);
  EXPECT_EQ(headers(page), std::vector<QString>{QStringLiteral("流动资金 · 1 个")});
  EXPECT_EQ(tileText(page, "assetsTile"), QStringLiteral("2.00"));
  // The held page builds its list exactly once after the first frame.
  EXPECT_EQ(page->listBuilds(), 1);
  // Pages made after that frame are filled at once.
  auto* again = new AccountsPage(*state, window.get());
  EXPECT_EQ(headers(again), std::vector<QString>{QStringLiteral("流动资金 · 1 个")});
}

}  // namespace
}  // namespace vellumar
