// The accounts page on a real ledger: summary, sections, collapse state, hidden accounts and the
// account actions.
#include "features/account/ui/accounts_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/pages.h"
#include "app/router.h"
#include "core/utils/clock.h"
#include "features/account/ui/account_ui_fixture.h"
#include "features/recurring/recurring_test_support.h"
#include "support/ledger_fixture.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/stat_tile.h"

namespace vellumar {
namespace {

using testing::AccountUiTest;
using testing::onModal;

class AccountsPageTest : public AccountUiTest {
 protected:
  void SetUp() override {
    AccountUiTest::SetUp();
    window = std::make_unique<QWidget>();
    window->resize(1100, 800);
  }
  void TearDown() override {
    window.reset();
    AccountUiTest::TearDown();
  }
  AccountsPage* open() {
    auto* page = new AccountsPage(*state, window.get());
    page->resize(window->size());
    window->show();
    return page;
  }
  std::vector<QString> headers(AccountsPage* page) {
    std::vector<QString> out;
    for (auto* s : page->sections()) out.push_back(s->headerText());
    return out;
  }
  QString tileText(AccountsPage* page, const char* name) {
    auto* tile = page->summaryView()->dataView()->findChild<StatTile*>(QString::fromLatin1(name));
    return tile ? tile->valueText() : QString();
  }
  QString emptyHint(AccountsPage* page) {
    auto* view = page->listView()->dataView();
    auto* l = view ? view->findChild<QLabel*>(QStringLiteral("emptyHintText")) : nullptr;
    return l ? l->text() : QString();
  }
  // Lets the pending flush of the change pipeline (and what it rebuilds) run.
  void drain() {
    state->flushChanges();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  std::unique_ptr<QWidget> window;
};

TEST_F(AccountsPageTest, IsTheStartPage) {
  EXPECT_TRUE(hasPage(windowPages(), QStringLiteral("/accounts")));
  std::unique_ptr<QWidget> page(pageFor(windowPages(), QStringLiteral("/accounts"), QStringLiteral("账户"), *state));
  EXPECT_NE(qobject_cast<AccountsPage*>(page.get()), nullptr);
}

TEST_F(AccountsPageTest, NewAccountFromTheButtonJoinsItsSection) {
  auto* page = open();
  EXPECT_EQ(page->newAccountButton()->text(), QStringLiteral("新建账户"));
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("新建账户"));
    w->findChild<QLineEdit*>(QStringLiteral("typeField"))->setText(QStringLiteral("负债"));
    w->findChild<QWidget*>(QStringLiteral("nameField"))->findChild<QLineEdit*>()->setText(QStringLiteral("花呗"));
    w->findChild<QWidget*>(QStringLiteral("balanceField"))->findChild<QLineEdit*>()->setText(QStringLiteral("88"));
    testing::buttonNamed(w, "saveButton")->click();
  });
  page->newAccountButton()->click();
  QApplication::processEvents();
  EXPECT_EQ(headers(page), std::vector<QString>{QStringLiteral("负债 · 1 个")});
  EXPECT_EQ(tileText(page, "liabilitiesTile"), QStringLiteral("88.00"));
  EXPECT_EQ(tileText(page, "netTile"), QStringLiteral("-88.00"));
}

TEST_F(AccountsPageTest, EmptyHintUntilHiddenAccountsAreShown) {
  auto* page = open();
  EXPECT_EQ(emptyHint(page), QStringLiteral("还没有账户，先建一个储蓄卡或支付宝吧"));
  const int64_t id = add(draft("旧卡", AccountKind::cash, 100));
  AccountRepository(state->database()).setHidden(id, true);
  drain();
  EXPECT_EQ(emptyHint(page), QStringLiteral("还没有账户，先建一个储蓄卡或支付宝吧"));
  page->showHiddenChip()->click();
  ASSERT_EQ(page->sections().size(), 1u);
  auto* tile = page->tileOf(id);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->subtitle(), QStringLiteral("已隐藏"));
  EXPECT_EQ(page->sections()[0]->subtotalText(), QStringLiteral("0.00"));
  // The switch outlives the page.
  auto* again = open();
  EXPECT_TRUE(again->showHiddenChip()->isChecked());
  EXPECT_EQ(again->sections().size(), 1u);
}

TEST_F(AccountsPageTest, SummaryLeavesOutHiddenAndExcludedAndNamesMissingRates) {
  add(draft("工资卡", AccountKind::cash, 1000000));
  const int64_t hidden = add(draft("旧卡", AccountKind::cash, 500000));
  AccountRepository(state->database()).setHidden(hidden, true);
  AccountDraft excluded = draft("代管", AccountKind::cash, 300000);
  excluded.includeInStats = false;
  add(excluded);
  add(draft("美元户", AccountKind::cash, 10000, "USD"));
  add(draft("信用卡", AccountKind::liability, 250000));
  auto* page = open();
  EXPECT_EQ(tileText(page, "assetsTile"), QStringLiteral("10,100.00"));
  EXPECT_EQ(tileText(page, "liabilitiesTile"), QStringLiteral("2,500.00"));
  EXPECT_EQ(tileText(page, "netTile"), QStringLiteral("7,600.00"));
  auto labels = page->summaryView()->dataView()->findChildren<QLabel*>();
  QStringList texts;
  for (auto* l : labels) texts << l->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("总资产（CNY）")));
  EXPECT_TRUE(texts.contains(QStringLiteral("缺少汇率：USD（按 1:1 计）"))) << texts.join("|").toStdString();

  FxRepository(state->database()).upsert("USD", "7", true);
  drain();
  EXPECT_EQ(tileText(page, "assetsTile"), QStringLiteral("10,700.00"));
  EXPECT_EQ(headers(page), (std::vector<QString>{"流动资金 · 3 个", "负债 · 1 个"}));
  EXPECT_EQ(page->sections()[0]->subtotalText(), QStringLiteral("10,700.00"));
  EXPECT_EQ(page->sections()[1]->subtotalText(), QStringLiteral("2,500.00"));
}

TEST_F(AccountsPageTest, SectionsInKindThenGroupOrder) {
  const int64_t reserve = AccountGroupRepository(state->database()).add(AccountKind::cash, ledger, "备用金");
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
  EXPECT_EQ(headers(page), (std::vector<QString>{"流动资金 · 1 个", "备用金 · 1 个", "权益投资 · 1 个"}));
  EXPECT_EQ(page->tileOf(fundId)->subtitle(), QStringLiteral("指数基金 · 持有 10 · 浮动盈亏 +5.00"));
}

TEST_F(AccountsPageTest, CollapsingWritesTheLabelAndTappingAgainRemovesIt) {
  add(draft("钱包", AccountKind::cash, 200));
  add(draft("信用卡", AccountKind::liability, 100));
  writeSetting(*state, "collapsed_account_groups", "{not json");
  auto* page = open();
  ASSERT_EQ(page->sections().size(), 2u);
  EXPECT_FALSE(page->sections()[0]->collapsed());
  QTest::mouseClick(page->sections()[1]->header(), Qt::LeftButton);
  drain();
  EXPECT_EQ(SettingsRepository(state->database()).get("collapsed_account_groups").value_or(""), R"(["负债"])");
  EXPECT_TRUE(page->sections()[1]->collapsed());
  EXPECT_TRUE(page->sections()[1]->tiles().empty());
  QTest::mouseClick(page->sections()[1]->header(), Qt::LeftButton);
  drain();
  EXPECT_EQ(SettingsRepository(state->database()).get("collapsed_account_groups").value_or(""), "[]");
  EXPECT_FALSE(page->sections()[1]->collapsed());
  // A stored value that is no array behaves as nothing collapsed; the next toggle overwrites it.
  writeSetting(*state, "collapsed_account_groups", R"({"负债":true})");
  drain();
  EXPECT_FALSE(page->sections()[1]->collapsed());
  QTest::mouseClick(page->sections()[0]->header(), Qt::LeftButton);
  EXPECT_EQ(SettingsRepository(state->database()).get("collapsed_account_groups").value_or(""), R"(["流动资金"])");
}

TEST_F(AccountsPageTest, HideAndUnhideFromTheMenu) {
  const int64_t id = add(draft("钱包", AccountKind::cash, 200));
  auto* page = open();
  QStringList entries;
  for (QAction* a : page->tileOf(id)->menu()->actions()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{"盘点 / 更新市值", "编辑", "隐藏", "删除"}));
  page->tileOf(id)->trigger(QStringLiteral("隐藏"));
  EXPECT_NE(page->tileOf(id), nullptr);  // nothing is rebuilt inside the write
  drain();
  EXPECT_TRUE(row(id).hidden);
  EXPECT_EQ(page->tileOf(id), nullptr);
  page->showHiddenChip()->click();
  page->tileOf(id)->trigger(QStringLiteral("取消隐藏"));
  drain();
  EXPECT_FALSE(row(id).hidden);
}

TEST_F(AccountsPageTest, DeleteIsRefusedForAnAccountInUse) {
  const int64_t used = add(draft("工资卡", AccountKind::cash, 200));
  const int64_t unused = add(draft("空卡", AccountKind::cash, 0));
  state->database().exec("INSERT INTO recurring_rules (ledger_id, name, type, amount_minor, currency, day_of_month, "
                         "start_month, account_id) VALUES (" + std::to_string(ledger) + ", '房租', 'expense', 100, "
                         "'CNY', 1, '2024-01', " + std::to_string(used) + ")");
  auto* page = open();
  QString asked;
  onModal([&](QWidget* w) {
    asked = w->findChildren<QLabel*>().size() > 1 ? w->findChildren<QLabel*>()[1]->text() : QString();
    testing::buttonNamed(w, "confirmButton")->click();
  });
  page->tileOf(used)->trigger(QStringLiteral("删除"));
  drain();
  EXPECT_EQ(asked, QStringLiteral("确定删除「工资卡」？"));
  EXPECT_TRUE(AccountRepository(state->database()).byId(used).has_value());
  EXPECT_EQ(visibleToastText(page).value_or(""), QStringLiteral("该账户已有流水或周期规则，不能删除，可以改为隐藏"));

  onModal([](QWidget* w) { testing::buttonNamed(w, "cancelButton")->click(); });
  page->tileOf(unused)->trigger(QStringLiteral("删除"));
  drain();
  EXPECT_TRUE(AccountRepository(state->database()).byId(unused).has_value());
  onModal([](QWidget* w) { testing::buttonNamed(w, "confirmButton")->click(); });
  page->tileOf(unused)->trigger(QStringLiteral("删除"));
  drain();
  EXPECT_FALSE(AccountRepository(state->database()).byId(unused).has_value());
  EXPECT_EQ(visibleToastText(page).value_or(""), QStringLiteral("已删除"));
  EXPECT_EQ(page->tileOf(unused), nullptr);
}

TEST_F(AccountsPageTest, EditFromTheMenuKeepsAHiddenAccountHidden) {
  const int64_t id = add(draft("旧卡", AccountKind::cash, 100));
  AccountRepository(state->database()).setHidden(id, true);
  state->get(showHiddenAccountsProvider)->set(true);
  auto* page = open();
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("编辑账户"));
    auto* name = w->findChild<QWidget*>(QStringLiteral("nameField"))->findChild<QLineEdit*>();
    name->setText(QStringLiteral("旧卡（停用）"));
    testing::buttonNamed(w, "saveButton")->click();
  });
  page->tileOf(id)->trigger(QStringLiteral("编辑"));
  drain();
  EXPECT_EQ(row(id).name, "旧卡（停用）");
  EXPECT_TRUE(row(id).hidden);
  ASSERT_NE(page->tileOf(id), nullptr);
}

TEST_F(AccountsPageTest, ATapOnATileOpensTheEditorAndStockTakeFollows) {
  AccountDraft d = draft("黄金", AccountKind::other, 10000);
  d.quantity = "200";
  const int64_t id = add(d);
  auto* page = open();
  QString title;
  onModal([&](QWidget* w) {
    title = w->windowTitle();
    testing::buttonNamed(w, "cancelButton")->click();
  });
  QTest::mouseClick(page->tileOf(id), Qt::LeftButton);
  drain();
  EXPECT_EQ(title, QStringLiteral("编辑账户"));

  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("盘点：黄金"));
    auto* price = w->findChild<QWidget*>(QStringLiteral("priceField"))->findChild<QLineEdit*>();
    price->setText(QStringLiteral("1.25"));
    testing::buttonNamed(w, "saveButton")->click();
  });
  page->tileOf(id)->trigger(QStringLiteral("盘点 / 更新市值"));
  drain();
  EXPECT_EQ(row(id).balanceMinor, 25000);
  EXPECT_EQ(page->tileOf(id)->findChild<QLabel*>(QStringLiteral("accountBalance"))->text(), QStringLiteral("¥250.00"));
}

// Chooses a menu entry with the keyboard, through the real popup of the tile's "更多" button.
void chooseFromMenu(AccountTile* tile, const QString& entry) {
  QTimer::singleShot(0, [entry] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
      if (a->text() == entry) {
        menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
    menu->close();
  });
  QTest::mouseClick(tile->findChild<QToolButton*>(QStringLiteral("accountMenuButton")), Qt::LeftButton);
}

TEST_F(AccountsPageTest, TheRealMenuSurvivesTheListBeingRebuilt) {
  const int64_t id = add(draft("钱包", AccountKind::cash, 200));
  auto* page = open();
  onModal([](QWidget* w) {
    w->findChild<QWidget*>(QStringLiteral("noteField"))->findChild<QLineEdit*>()->setText(QStringLiteral("零花"));
    testing::buttonNamed(w, "saveButton")->click();
  });
  chooseFromMenu(page->tileOf(id), QStringLiteral("编辑"));
  drain();
  EXPECT_EQ(row(id).note, std::optional<std::string>("零花"));
  chooseFromMenu(page->tileOf(id), QStringLiteral("隐藏"));
  drain();
  EXPECT_TRUE(row(id).hidden);
  EXPECT_EQ(page->tileOf(id), nullptr);
}

TEST_F(AccountsPageTest, PrivacyMasksNamesAndInstitutions) {
  AccountDraft d = draft("招行卡", AccountKind::cash, 100);
  d.institution = "招商银行";
  const int64_t id = add(d);
  setPrivacyMode(*state, true);
  setPrivacyHideNames(*state, true);
  auto* page = open();
  auto* tile = page->tileOf(id);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("accountTitle"))->text(), QStringLiteral("账户 A"));
  EXPECT_EQ(tile->subtitle(), QString());
  EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("accountBalance"))->text(), QStringLiteral("¥***"));
}

// Catching up 72 recurring months (three rules, 24 months each) commits 72 times; the page and
// the totals follow once, after the bookings, in one flush.
TEST_F(AccountsPageTest, SeventyTwoRecurringMonthsRebuildThePageOnceAndComputeTheTotalsOnce) {
  testing::ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  const int64_t card = add(draft("工资卡", AccountKind::cash, 1000000));
  const int64_t meals = testing::categoryIdByName(state->database(), ledger, "三餐");
  for (const char* name : {"房租", "饭卡", "会员"})
    RecurringRepository(state->database()).add(ledger, testing::expenseRule(name, 100, 1, "2020-01", meals, card));
  auto* page = open();
  drain();
  auto* summary = state->get(balanceSummaryProvider);
  const int lists = page->listBuilds(), summaries = page->summaryBuilds(), totals = summary->computeCount();

  EXPECT_EQ(RecurringRepository(state->database()).runDue(), 72);
  // Nothing was rebuilt or computed inside the 72 bookings.
  EXPECT_EQ(page->listBuilds(), lists);
  EXPECT_EQ(summary->computeCount(), totals);
  QApplication::processEvents();  // the one queued flush
  EXPECT_EQ(page->listBuilds(), lists + 1);
  EXPECT_EQ(page->summaryBuilds(), summaries + 1);
  EXPECT_EQ(summary->computeCount(), totals + 1);
  EXPECT_EQ(tileText(page, "assetsTile"), QStringLiteral("9,928.00"));
  EXPECT_EQ(page->tileOf(card)->findChild<QLabel*>(QStringLiteral("accountBalance"))->text(), QStringLiteral("¥9,928.00"));
}

}  // namespace
}  // namespace vellumar
