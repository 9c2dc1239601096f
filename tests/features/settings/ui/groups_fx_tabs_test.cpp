// The account-groups and exchange-rate tabs over a real ledger file; the rate refresh against a
// local stand-in of the rate service.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>

#include "core/money/fx_rate_rule.h"
#include "core/utils/clock.h"
#include "features/settings/data/fx_repository.h"
#include "features/settings/ui/account_groups_tab.h"
#include "features/settings/ui/fx_tab.h"
#include "features/settings/data/fx_service_fake.h"
#include "shared/widgets/empty_hint.h"
#include "settings_ui_fixture.h"
#include "support/ledger_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::buttonNamed;
using testing::onModal;

// Fixture for the groups tab. Its helpers write groups and accounts straight through the
// repositories on the state database, so a test can build data before or after showing the tab and
// then read back what the tab's clicks stored.
class AccountGroupsTabTest : public testing::SettingsUiTest {
 protected:
  // Adds a group of the given kind to the fixture's ledger and returns the new id; the kind
  // defaults to cash.
  int64_t group(const char* name, AccountKind kind = AccountKind::cash) {
    return AccountGroupRepository(testing::stateDb(*state)).add(kind, ledger, name);
  }
  // Adds an account with the given name and kind to the fixture's ledger; passing std::nullopt as
  // groupId leaves the account outside every group.
  int64_t account(const char* name, std::optional<int64_t> groupId, AccountKind kind = AccountKind::cash) {
    AccountDraft d;
    d.name = name;
    d.kind = kind;
    d.groupId = groupId;
    return AccountRepository(testing::stateDb(*state)).add(ledger, d);
  }
  std::vector<AccountGroup> groups() { return AccountGroupRepository(testing::stateDb(*state)).listAll(ledger); }
  // Scans listAll for the id. If it is absent, this records a non-fatal failure and returns a
  // default group, so the remaining checks in the test still run.
  AccountGroup groupById(int64_t id) {
    for (const auto& g : groups())
      if (g.id == id) return g;
    ADD_FAILURE() << "no group " << id;
    return {};
  }
  // Matches on the "groupId" property each group row carries and returns nullptr when the tab
  // shows no row for that id.
  SettingsRow* rowOf(QWidget* tab, int64_t id) {
    for (SettingsRow* r : rows(tab, "groupRow"))
      if (r->property("groupId").toLongLong() == id) return r;
    return nullptr;
  }
};

// The tab is shown before any group exists, so the later checks prove that it refreshes by itself
// once settle() lets the repository writes reach it.
TEST_F(AccountGroupsTabTest, EmptyHintWithoutGroupsAndSixCardsWithOne) {
  auto* tab = show(new AccountGroupsTab(*state));
  EXPECT_TRUE(tab->findChild<EmptyHint*>("noGroupsHint"));
  EXPECT_TRUE(tab->findChildren<QFrame*>("kindSection").isEmpty());

  const int64_t reserve = group("备用金");
  account("应急卡", reserve);
  account("零钱", reserve);
  settle();
  EXPECT_FALSE(tab->findChild<EmptyHint*>("noGroupsHint"));
  QStringList titles;
  // isVisibleTo skips titles that exist but are hidden, so only shown kind sections are counted.
  for (QLabel* l : tab->findChildren<QLabel*>("kindTitle"))
    if (l->isVisibleTo(tab)) titles << l->text();
  ASSERT_EQ(titles.size(), 6);
  EXPECT_EQ(titles[0], QStringLiteral("流动资金：计入资产，随时可用的钱"));
  EXPECT_EQ(titles[5], QStringLiteral("负债：计入欠款"));
  // Six visible kinds, one of which now holds the group, leave five kinds that show a "noGroupRow"
  // row.
  EXPECT_EQ(rows(tab, "noGroupRow").size(), 5);
  SettingsRow* row = rowOf(tab, reserve);
  ASSERT_TRUE(row);
  EXPECT_EQ(title(row), QStringLiteral("备用金"));
  EXPECT_EQ(row->subtitleLabel()->text(), QStringLiteral("2 个账户"));
  // The only group of its kind is both first and last, so both move buttons are disabled.
  EXPECT_FALSE(tool(row, "moveUp")->isEnabled());
  EXPECT_FALSE(tool(row, "moveDown")->isEnabled());
  QStringList tips;
  for (const char* n : {"moveUp", "moveDown", "renameGroup", "changeKind", "deleteGroup"}) tips << tool(row, n)->toolTip();
  EXPECT_EQ(tips.join(','), QStringLiteral("上移,下移,改名,改性质,删除"));
}

// The three cash groups are numbered in one sequence and the equity group in its own. Moving b up
// swaps it with a, giving b 0, a 1, c 2, while the equity group keeps 0.
TEST_F(AccountGroupsTabTest, MovingTheSecondUpRenumbersTheKindZeroToTwo) {
  const int64_t a = group("甲"), b = group("乙"), c = group("丙");
  const int64_t other = group("外币", AccountKind::equity);
  settle();
  auto* tab = show(new AccountGroupsTab(*state));
  tool(rowOf(tab, b), "moveUp")->click();
  settle();
  EXPECT_EQ(groupById(b).sortOrder, 0);
  EXPECT_EQ(groupById(a).sortOrder, 1);
  EXPECT_EQ(groupById(c).sortOrder, 2);
  EXPECT_EQ(groupById(other).sortOrder, 0);
  // Shown in the new order; the first's up and the last's down are off.
  QList<int64_t> order;
  // The rows are read in layout order, so this checks the displayed order: the cash groups in
  // their new order, then the equity group.
  for (SettingsRow* r : rows(tab, "groupRow")) order << r->property("groupId").toLongLong();
  EXPECT_EQ(order, (QList<int64_t>{b, a, c, other}));
  EXPECT_FALSE(tool(rowOf(tab, b), "moveUp")->isEnabled());
  EXPECT_FALSE(tool(rowOf(tab, c), "moveDown")->isEnabled());
  // Moving b back down swaps it with a again, so the renumbering works in both directions.
  tool(rowOf(tab, b), "moveDown")->click();
  settle();
  EXPECT_EQ(groupById(a).sortOrder, 0);
  EXPECT_EQ(groupById(b).sortOrder, 1);
}

TEST_F(AccountGroupsTabTest, RenameToItsOwnNameSucceedsAndADuplicateIsRefused) {
  const int64_t reserve = group("备用金");
  group("养老金");
  settle();
  auto* tab = show(new AccountGroupsTab(*state));
  // Each call registers the modal handler before it clicks. The click opens the prompt modally and
  // returns only after the handler has pressed confirm.
  auto rename = [&](const QString& text) {
    onModal([text](QWidget* w) {
      EXPECT_EQ(w->windowTitle(), QStringLiteral("归类改名"));
      auto* field = w->findChild<QLineEdit*>("promptField");
      EXPECT_EQ(field->maxLength(), 30);
      field->setText(text);
      buttonNamed(w, "confirmButton")->click();
    });
    tool(rowOf(tab, reserve), "renameGroup")->click();
    settle();
  };
  // The padded text trims to the group's own name. Matching itself is not a duplicate, so no toast
  // appears and the name is unchanged.
  rename(QStringLiteral(" 备用金 "));
  EXPECT_TRUE(toast().isEmpty());
  EXPECT_EQ(groupById(reserve).name, "备用金");
  // A sibling group's name is refused with the toast, and the stored name stays as it was.
  rename(QStringLiteral("养老金"));
  EXPECT_EQ(toast(), QStringLiteral("名称重复或与内置大类同名"));
  EXPECT_EQ(groupById(reserve).name, "备用金");
  // A built-in kind's name is refused with the same toast, even though no group has that name.
  rename(QStringLiteral("负债"));
  EXPECT_EQ(toast(), QStringLiteral("名称重复或与内置大类同名"));
  // A fresh name passes both checks and is stored.
  rename(QStringLiteral("应急金"));
  EXPECT_EQ(groupById(reserve).name, "应急金");
}

TEST_F(AccountGroupsTabTest, KindChangeQuestionTexts) {
  // kindChangeQuestion is called directly, with no dialog. Moving cash to liability crosses
  // between assets and debts, so the result is marked danger and the message starts with a warning
  // line and contains the account count, 2.
  const auto crossing = kindChangeQuestion(AccountKind::cash, AccountKind::liability, 2);
  EXPECT_EQ(crossing.title, QStringLiteral("改性质：资产 ↔ 负债"));
  EXPECT_TRUE(crossing.danger);
  EXPECT_EQ(crossing.message,
            QStringLiteral("【注意】这些账户将在资产与负债之间切换，净资产会随之明显变化。\n将把 2 个账户改为计入〈负债〉；"
                           "资产 / 负债会随之变化，确定？\n历史余额与流水不重算。"));
  // Cash to equity stays on the asset side, so the question has the plain title and no danger
  // flag.
  const auto plain = kindChangeQuestion(AccountKind::cash, AccountKind::equity, 1);
  EXPECT_EQ(plain.title, QStringLiteral("改性质"));
  EXPECT_FALSE(plain.danger);
  EXPECT_EQ(plain.message, QStringLiteral("将把 1 个账户改为计入〈权益投资〉；资产 / 负债会随之变化，确定？\n历史余额与流水不重算。"));
  // Liability to other also crosses sides, so it is marked danger too.
  EXPECT_TRUE(kindChangeQuestion(AccountKind::liability, AccountKind::other, 1).danger);
}

TEST_F(AccountGroupsTabTest, ChangingTheKindAsksInTheDangerStyleWhenCrossing) {
  const int64_t reserve = group("备用金");
  const int64_t x = account("应急卡", reserve), y = account("零钱", reserve);
  const int64_t empty = group("空的");
  settle();
  auto* tab = show(new AccountGroupsTab(*state));

  // Cash to liability with two accounts: the crossing question, in the danger style.
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("改为哪个大类"));
    // Option index 5 is the choice that ends in liability, as the checks after the click confirm.
    w->findChildren<QPushButton*>("kindOption")[5]->click();
  });
  // The second handler answers the confirmation that comes after the kind choice. A single
  // changeKind click below drives both dialogs one after the other.
  onModal(
      [](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("改性质：资产 ↔ 负债"));
        auto* confirm = buttonNamed(w, "confirmButton");
        EXPECT_EQ(confirm->text(), QStringLiteral("确定修改"));
        EXPECT_EQ(confirm->property("variant").toString(), QStringLiteral("danger"));
        confirm->click();
      },
      100);
  tool(rowOf(tab, reserve), "changeKind")->click();
  settle();
  // The group and both of its accounts move to liability together.
  EXPECT_EQ(groupById(reserve).baseKind, AccountKind::liability);
  EXPECT_EQ(AccountRepository(testing::stateDb(*state)).byId(x)->kind, AccountKind::liability);
  EXPECT_EQ(AccountRepository(testing::stateDb(*state)).byId(y)->kind, AccountKind::liability);

  // Liability to other, cancelled: nothing changes.
  onModal([](QWidget* w) { w->findChildren<QPushButton*>("kindOption")[4]->click(); });
  // Cancelling the confirmation keeps liability, even though option 4 had already been picked.
  onModal([](QWidget* w) { buttonNamed(w, "cancelButton")->click(); }, 100);
  tool(rowOf(tab, reserve), "changeKind")->click();
  settle();
  EXPECT_EQ(groupById(reserve).baseKind, AccountKind::liability);

  // A group without accounts changes at once: no confirmation.
  onModal([](QWidget* w) { w->findChildren<QPushButton*>("kindOption")[2]->click(); });
  tool(rowOf(tab, empty), "changeKind")->click();
  settle();
  EXPECT_EQ(groupById(empty).baseKind, AccountKind::equity);
  // No modal is left open, which shows that the empty group changed kind without a confirmation.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Deleting a group lists how many accounts fall back to the group's kind. After confirming, the
// accounts keep the kind equity and lose their groupId.
TEST_F(AccountGroupsTabTest, DeleteNamesTheAccountsThatGoBackToTheirKind) {
  const int64_t fund = group("养老", AccountKind::equity);
  const int64_t a = account("一", fund), b = account("二", fund), c = account("三", fund);
  settle();
  auto* tab = show(new AccountGroupsTab(*state));
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("删除归类「养老」"));
    EXPECT_EQ(w->findChild<QLabel*>("confirmMessage")->text(),
              QStringLiteral("3 个账户将回到内置大类〈权益投资〉，账户与余额不受影响"));
    EXPECT_EQ(buttonNamed(w, "confirmButton")->property("variant").toString(), QStringLiteral("danger"));
    buttonNamed(w, "confirmButton")->click();
  });
  tool(rowOf(tab, fund), "deleteGroup")->click();
  settle();
  EXPECT_TRUE(groups().empty());
  for (int64_t id : {a, b, c}) {
    const auto acc = AccountRepository(testing::stateDb(*state)).byId(id);
    EXPECT_EQ(acc->kind, AccountKind::equity);
    EXPECT_FALSE(acc->groupId);
  }
  // With the last group gone, the empty hint is shown again.
  EXPECT_TRUE(tab->findChild<EmptyHint*>("noGroupsHint"));
}

// The question states how many accounts go back to the kind. Another program moves one more into
// the group while it is open: "删除" deletes nothing, says so, and asks again with the new number;
// the list behind shows it too. "删除" then deletes what the question said.
TEST_F(AccountGroupsTabTest, DeleteIsAskedAgainWhenTheNumberOfAccountsChanged) {
  const int64_t fund = group("养老", AccountKind::equity);
  account("一", fund);
  const int64_t other = account("二", std::nullopt, AccountKind::equity);
  settle();
  auto* tab = show(new AccountGroupsTab(*state));
  QString again;
  onModal([&](QWidget* w) {
    EXPECT_EQ(w->findChild<QLabel*>("confirmMessage")->text(),
              QStringLiteral("1 个账户将回到内置大类〈权益投资〉，账户与余额不受影响"));
    // The UPDATE runs on its own connection to the ledger file while the first question is still
    // open. The tab's repositories see the change only when they read again.
    testing::visitLedger((dir / "ledger.sqlite").string(),
                         "UPDATE accounts SET group_id = " + std::to_string(fund) + " WHERE id = " + std::to_string(other));
    // The handler for the second question is registered before confirm is pressed, because
    // pressing confirm is what raises that question inside this handler.
    onModal([&](QWidget* second) {
      again = second->findChild<QLabel*>("confirmMessage")->text();
      buttonNamed(second, "cancelButton")->click();
    });
    buttonNamed(w, "confirmButton")->click();
  });
  tool(rowOf(tab, fund), "deleteGroup")->click();
  settle();
  // The first confirm deleted nothing and reported it in the toast.
  EXPECT_EQ(toast(), QStringLiteral("归类已被其他程序修改，未删除"));
  EXPECT_EQ(again, QStringLiteral("这个归类已被其他程序修改，现在如下。\n"
                                  "2 个账户将回到内置大类〈权益投资〉，账户与余额不受影响"));
  // A further settle() lets the list behind the dialogs refresh and show the new count of 2.
  settle();
  ASSERT_EQ(groups().size(), 1u);
  EXPECT_EQ(rowOf(tab, fund)->subtitleLabel()->text(), QStringLiteral("2 个账户"));
  // This time the count in the question matches the stored one, so confirm deletes the group, and
  // the moved account loses its groupId as well.
  onModal([](QWidget* w) { buttonNamed(w, "confirmButton")->click(); });
  tool(rowOf(tab, fund), "deleteGroup")->click();
  settle();
  EXPECT_TRUE(groups().empty());
  EXPECT_FALSE(AccountRepository(testing::stateDb(*state)).byId(other)->groupId);
}

// Fixture for the exchange-rate tab. It adds FxServiceFake, whose requests_ counter and status_
// and body_ fields the tests read or set.
class FxTabTest : public testing::SettingsUiTest, protected testing::FxServiceFake {
 protected:
  void SetUp() override {
    SettingsUiTest::SetUp();
    // body_ is set before startFxService(), so the service starts with these CNY-based rates.
    body_ = R"({"result":"success","base_code":"CNY","rates":{"CNY":1,"USD":0.14,"EUR":0.125}})";
    startFxService();
  }
  std::vector<FxRate> rates() { return FxRepository(testing::stateDb(*state)).listAll(); }
  // Runs the event loop until the tab's refresh is over.
  void waitIdle(FxTab* tab) {
    // Polls in 10 ms steps for at most 500 steps, which is 5 s, while the tab is busy or
    // background work is running. It then settles the UI.
    for (int i = 0; i < 500 && (tab->busy() || state->background().running()); ++i) QTest::qWait(10);
    settle();
  }
  // The time zone is fixed so that local times such as 09:30 format the same on every machine.
  testing::ScopedTz tz{"Asia/Shanghai"};
};

// The ledger has no foreign-currency account, so a refresh reports 0 currencies, sends no request
// and stores no source key.
TEST_F(FxTabTest, NothingSetYetAndZeroCurrenciesMakeNoRequest) {
  auto* tab = show(new FxTab(*state));
  EXPECT_EQ(tab->recentLabel()->text(), QStringLiteral("最近更新：尚未设置"));
  ASSERT_TRUE(tab->findChild<EmptyHint*>("noRatesHint"));
  EXPECT_EQ(tab->findChild<EmptyHint*>("noRatesHint")->text(), QStringLiteral("暂无汇率；只用人民币可以忽略"));
  EXPECT_TRUE(tab->autoSwitch()->isChecked());
  tab->refreshButton()->click();
  waitIdle(tab);
  EXPECT_EQ(toast(), QStringLiteral("已更新 0 个币种"));
  EXPECT_EQ(requests_.load(), 0);
  EXPECT_FALSE(SettingsRepository(testing::stateDb(*state)).get(kFxSourceKey));
}

TEST_F(FxTabTest, AutomaticAfterARefreshManualAfterASave) {
  AccountDraft d;
  // One USD account gives the refresh exactly one currency to fetch.
  d.name = "美元卡";
  d.currency = "USD";
  AccountRepository(testing::stateDb(*state)).add(ledger, d);
  settle();
  auto* tab = show(new FxTab(*state));
  {
    // The fixed clock lives only inside this block. The wait is inside too, so the refresh is
    // stamped with this time.
    clock::ScopedFixedClock at(DateTime::local(2026, 3, 5, 9, 30));
    tab->refreshButton()->click();
    // While the refresh runs, the button shows its busy text and is disabled. Afterwards both are
    // restored.
    EXPECT_EQ(tab->refreshButton()->text(), QStringLiteral("更新中"));
    EXPECT_FALSE(tab->refreshButton()->isEnabled());
    waitIdle(tab);
  }
  EXPECT_EQ(toast(), QStringLiteral("已更新 1 个币种"));
  EXPECT_EQ(requests_.load(), 1);
  EXPECT_EQ(tab->refreshButton()->text(), QStringLiteral("立即更新"));
  EXPECT_TRUE(tab->refreshButton()->isEnabled());
  EXPECT_TRUE(tab->recentLabel()->text().endsWith(QStringLiteral("（自动）"))) << qPrintable(tab->recentLabel()->text());
  ASSERT_EQ(rows(tab, "settingsRow").size(), 1);

  {
    clock::ScopedFixedClock at(DateTime::local(2026, 3, 6, 8, 5));
    onModal([](QWidget* w) {
      EXPECT_EQ(w->windowTitle(), QStringLiteral("汇率"));
      auto* currency = w->findChild<QComboBox*>("currencyField");
      // The currency list here has 6 entries, and USD is preselected.
      EXPECT_EQ(currency->count(), 6);
      EXPECT_EQ(currency->currentText(), QStringLiteral("USD"));
      EXPECT_TRUE(currency->isEnabled());
      currency->setCurrentText(QStringLiteral("EUR"));
      // The padded text " 7.120 " is trimmed and stored as "7.12", without the trailing zero.
      w->findChild<QLineEdit*>("rateField")->setText(QStringLiteral(" 7.120 "));
      buttonNamed(w, "saveButton")->click();
    });
    buttonNamed(tab, "addFxRateButton")->click();
    settle();
  }
  // The manual save replaces the automatic stamp with the fixed clock's time and the manual mark.
  EXPECT_EQ(tab->recentLabel()->text(), QStringLiteral("最近更新：2026-03-06 08:05（手动）"));
  const auto all = rates();
  ASSERT_EQ(all.size(), 2u);
  // The EUR rate comes first both in the repository list and in the tab's rows.
  EXPECT_EQ(all[0].currency, "EUR");
  EXPECT_EQ(all[0].cnyPerUnit, "7.12");
  QStringList titles;
  for (SettingsRow* r : rows(tab, "settingsRow")) titles << title(r);
  EXPECT_EQ(titles.first(), QStringLiteral("1 EUR = 7.12 CNY"));
  EXPECT_EQ(rows(tab, "settingsRow").first()->subtitleLabel()->text(), QStringLiteral("更新于 2026-03-06"));
}

TEST_F(FxTabTest, AFailedRefreshSaysTheNetworkIsUnavailable) {
  FxRepository(testing::stateDb(*state)).upsert("USD", "7.1", true);
  // With status 500 the refresh fails; the toast reports the failure and the stored USD rate stays
  // at 7.1.
  status_ = 500;
  settle();
  auto* tab = show(new FxTab(*state));
  // refresh() is called directly instead of clicking the button.
  tab->refresh();
  waitIdle(tab);
  EXPECT_EQ(toast(), QStringLiteral("更新失败：网络不可用"));
  EXPECT_EQ(rates()[0].cnyPerUnit, "7.1");
}

TEST_F(FxTabTest, EditingKeepsTheCurrencyAndInvalidInputToasts) {
  FxRepository(testing::stateDb(*state)).upsert("EUR", "7.9", true);
  settle();
  auto* tab = show(new FxTab(*state));
  ASSERT_EQ(rows(tab, "settingsRow").size(), 1);
  onModal([](QWidget* w) {
    auto* currency = w->findChild<QComboBox*>("currencyField");
    EXPECT_EQ(currency->currentText(), QStringLiteral("EUR"));
    // When editing, the currency is prefilled and locked, so only the rate can change.
    EXPECT_FALSE(currency->isEnabled());
    EXPECT_EQ(w->findChild<QLineEdit*>("rateField")->text(), QStringLiteral("7.9"));
    w->findChild<QLineEdit*>("rateField")->setText(QStringLiteral("7.106"));
    buttonNamed(w, "saveButton")->click();
  });
  tab->edit(QStringLiteral("EUR"), QStringLiteral("7.9"));
  settle();
  // The value is stored exactly as typed, with no rounding.
  EXPECT_EQ(rates()[0].cnyPerUnit, "7.106");  // kept exactly, never rounded to 7.12

  // Each value is refused with the same toast and leaves 7.106 stored: zero, negative,
  // non-numeric, empty, exponent form and comma decimal.
  for (const char* bad : {"0", "-1", "abc", "", "1e3", "7,1"}) {
    tab->saveRate(QStringLiteral("EUR"), QString::fromUtf8(bad));
    settle();
    EXPECT_EQ(toast(), QStringLiteral("汇率必须是大于 0 的数字")) << bad;
    EXPECT_EQ(rates()[0].cnyPerUnit, "7.106") << bad;
    // The toast is reset to empty so the next pass checks a fresh message.
    showToast(window.get(), QString());
  }
  // Delete at once, without a question.
  tool(rows(tab, "settingsRow")[0], "deleteFxRate")->click();
  settle();
  EXPECT_TRUE(rates().empty());
  EXPECT_TRUE(tab->findChild<EmptyHint*>("noRatesHint"));
}

// Another program changes the rate after the list showed it: the click on its delete button
// deletes nothing and says so; the list then shows the rate as it is.
TEST_F(FxTabTest, DeletingARateChangedSinceItWasShownIsRefused) {
  FxRepository(testing::stateDb(*state)).upsert("USD", "7.1", true);
  settle();
  auto* tab = show(new FxTab(*state));
  // This write changes the stored rate behind the tab, so the row still shows 7.1 when its delete
  // button is clicked.
  testing::visitLedger((dir / "ledger.sqlite").string(), "UPDATE fx_rates SET cny_per_unit = '7.3'");
  tool(rows(tab, "settingsRow")[0], "deleteFxRate")->click();
  // The toast and the stored row are checked after settleWrites() and before settle(). The
  // settle() that follows lets the list show 7.3.
  state->settleWrites();
  EXPECT_EQ(toast(), QStringLiteral("汇率已被其他程序修改，未删除"));
  ASSERT_EQ(rates().size(), 1u);
  EXPECT_EQ(rates()[0].cnyPerUnit, "7.3");
  settle();
  EXPECT_EQ(title(rows(tab, "settingsRow")[0]), QStringLiteral("1 USD = 7.3 CNY"));
  // The row now matches what is stored, so the second click deletes it.
  tool(rows(tab, "settingsRow")[0], "deleteFxRate")->click();
  settle();
  EXPECT_TRUE(rates().empty());
}

// A rate past the bound (10^24 was taken before) is named in the dialog, which stays open with
// what was typed; a rate within it is then saved.
TEST_F(FxTabTest, ARatePastTheBoundIsNamedAndTheDialogKeepsWhatWasTyped) {
  auto* tab = show(new FxTab(*state));
  onModal([](QWidget* w) {
    auto* field = w->findChild<QLineEdit*>("rateField");
    const QString huge = QStringLiteral("1000000000000000000000000");
    field->setText(huge);
    buttonNamed(w, "saveButton")->click();
    // The dialog stays open, shows the too-large message inside itself and keeps the typed digits.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(visibleToastText(w).value_or(QString()), QString::fromUtf8(kFxRateTooLarge));
    EXPECT_EQ(field->text(), huge);
    field->setText(QStringLiteral("7.2"));
    buttonNamed(w, "saveButton")->click();
  });
  // Passing std::nullopt opens the dialog for a new rate. Since its currency is left as it is, the
  // saved rate is USD.
  tab->edit(std::nullopt, QString());
  settle();
  ASSERT_EQ(rates().size(), 1u);
  EXPECT_EQ(rates()[0].currency, "USD");
  EXPECT_EQ(rates()[0].cnyPerUnit, "7.2");
}

TEST_F(FxTabTest, TheAutoSwitchStoresTheSetting) {
  auto* tab = show(new FxTab(*state));
  // Each click flips the switch and stores the new state, first "off" and then "on".
  tab->autoSwitch()->click();
  settle();
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get(kFxAutoKey), std::optional<std::string>("off"));
  EXPECT_FALSE(tab->autoSwitch()->isChecked());
  tab->autoSwitch()->click();
  settle();
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get(kFxAutoKey), std::optional<std::string>("on"));
}

}  // namespace
}  // namespace vellumar
