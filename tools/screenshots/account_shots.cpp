// The accounts screens' part of the sample data and of the dialog shots.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <string>

#include "window_state.h"
#include "features/account/ui/account_editor_dialog.h"
#include "features/account/ui/account_group_dialogs.h"
#include "features/account/ui/balance_update_dialog.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shots.h"
#include "support/state_database.h"

namespace shots {

using namespace vellumar;

namespace {

AccountDraft account(const std::string& name, AccountKind kind, int64_t balance, const std::string& currency = "CNY") {
  AccountDraft d;
  d.name = name;
  d.kind = kind;
  d.balanceMinor = balance;
  d.currency = currency;
  return d;
}

std::optional<Account> accountNamed(AppState& state, const std::string& name) {
  if (const auto& list = state.get(accountsProvider)->value())
    for (const auto& a : *list)
      if (a.name == name) return a;
  return std::nullopt;
}

// The editor over 零钱理财 as the page showed it, while another program changes it as `set` says
// (and the balance, as an expense booked would); the samples are as they were afterwards.
void editAccountChangedMeanwhile(QWidget* w, AppState& s, const char* set) {
  const auto shown = accountNamed(s, "零钱理财");
  if (!shown) return;
  AppDatabase& db = testing::stateDb(s);
  db.transaction([&] {
    db.run(std::string("UPDATE accounts SET ") + set + " WHERE id = ?", shown->id);
    db.setAccountBalance(shown->id, shown->balanceMinor - 2550);
  });
  showAccountEditor(w, s, shown);
  db.transaction([&] {
    db.run("UPDATE accounts SET name = ?, note = ? WHERE id = ?", shown->name, shown->note, shown->id);
    db.setAccountBalance(shown->id, shown->balanceMinor);
  });
}

}  // namespace

bool pressSaveOnce(QWidget* dialog) {
  if (!dialog->property("savePressed").toBool()) {
    dialog->setProperty("savePressed", true);
    if (auto* save = dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))) save->click();
  }
  return visibleToastText(dialog).has_value();
}

bool changeThenSaveOnce(QWidget* dialog, const std::function<void()>& change) {
  if (!dialog->property("savePressed").toBool()) {
    change();
    if (auto* save = dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))) save->setFocus(Qt::TabFocusReason);
  }
  return pressSaveOnce(dialog);
}

void fillAccountSamples(AppState& state) {
  const int64_t ledger = state.get(currentLedgerProvider)->value()->id;
  AccountRepository accounts(testing::stateDb(state));
  auto yeb = account("零钱理财", AccountKind::cash, 1520000);
  yeb.kindLabel = "余额宝";
  yeb.institution = "支付宝";
  yeb.rate = "1.8";
  accounts.add(ledger, yeb);
  const int64_t reserve = AccountGroupRepository(testing::stateDb(state)).add(AccountKind::cash, ledger, "备用金");
  auto emergency = account("应急卡", AccountKind::cash, 5000000);
  emergency.groupId = reserve;
  accounts.add(ledger, emergency);
  auto deposit = account("三年定期", AccountKind::fixedIncome, 10000000);
  deposit.kindLabel = "定期存款";
  deposit.rate = "2.6";
  deposit.maturityDate = DateTime::local(2027, 6, 30);
  accounts.add(ledger, deposit);
  auto fund = account("沪深300", AccountKind::equity, 0);
  fund.kindLabel = "指数基金";
  fund.quantity = "12000";
  fund.costPrice = "3.85";
  fund.latestPrice = "4.12";
  fund.balanceMinor = 4944000;
  accounts.add(ledger, fund);
  auto hkd = account("港股账户", AccountKind::equity, 1250000, "HKD");
  hkd.kindLabel = "海外券商";
  accounts.add(ledger, hkd);  // no HKD rate: the totals name it
  auto coin = account("稳定币", AccountKind::crypto, 300000, "USDT");
  coin.kindLabel = "USDT";
  coin.includeInStats = false;
  accounts.add(ledger, coin);
  auto card = account("白金信用卡", AccountKind::liability, 456700);
  card.billDay = 5;
  card.repayDay = 23;
  accounts.add(ledger, card);
  auto mortgage = account("房贷", AccountKind::liability, 85000000);
  mortgage.rate = "3.95";
  accounts.add(ledger, mortgage);
  const int64_t old = accounts.add(ledger, account("旧工资卡", AccountKind::cash, 1200));
  accounts.setHidden(old, true);
}

std::vector<DialogShot> accountDialogShots() {
  return {
      {"dialog-account-new", [](QWidget* w, AppState& s) { showAccountEditor(w, s); }},
      {"dialog-account-edit-fund", [](QWidget* w, AppState& s) { showAccountEditor(w, s, accountNamed(s, "沪深300")); }},
      {"dialog-account-edit-card", [](QWidget* w, AppState& s) { showAccountEditor(w, s, accountNamed(s, "白金信用卡")); }},
      // A name past the column's 50 characters, told at its field.
      {"dialog-account-messages", [](QWidget* w, AppState& s) { showAccountEditor(w, s); },
       [](QWidget* dlg) {
         auto* e = qobject_cast<AccountEditorDialog*>(dlg);
         e->nameField()->setText(QString(51, QChar(u'账')));
         e->save();
         return true;
       }},
      {"dialog-balance-update", [](QWidget* w, AppState& s) {
         if (auto a = accountNamed(s, "沪深300")) showBalanceUpdate(w, s, *a);
       }},
      {"dialog-balance-update-card", [](QWidget* w, AppState& s) {
         if (auto a = accountNamed(s, "白金信用卡")) showBalanceUpdate(w, s, *a);
       }},
      {"dialog-account-group-new", [](QWidget* w, AppState& s) { showNewAccountGroupDialog(w, s); }},
      // A custom type lists every kind and group, and the entry that makes a new group.
      {"menu-account-group",
       [](QWidget* w, AppState& s) {
         AccountEditorDialog dlg(s, std::nullopt, w ? w->window() : nullptr);
         dlg.typeEdit()->setText(QStringLiteral("我的小金库"));
         dlg.exec();
       },
       [](QWidget* dlg) {
         openMenuOf(need(need(qobject_cast<AccountEditorDialog*>(dlg), "account editor")->groupField(), "group field")->combo());
         return true;
       }},
      {"dialog-account-kind-picker", [](QWidget* w, AppState&) { pickAccountKind(w, AccountKind::equity); }},
      // The account changed while its editor was open (an expense booked, the name changed), and
      // the person wrote a note and left it out of the statistics: "保存" writes nothing, shows the
      // account as it is now with the note and the switch as the person left them, no line under
      // the note (the other program never touched it), the focus back on "保存".
      {"dialog-account-changed-meanwhile",
       [](QWidget* w, AppState& s) { editAccountChangedMeanwhile(w, s, "name = '零钱理财（支付宝）'"); },
       [](QWidget* dlg) {
         auto* editor = need(qobject_cast<AccountEditorDialog*>(dlg), "account editor");
         return changeThenSaveOnce(dlg, [editor] {
           editor->noteField()->setText(QStringLiteral("每月 5 日转入"));
           editor->includeInStatsSwitch()->setChecked(false);
         });
       }},
      // Both wrote the note: the person's stays, the other program's under it, scrolled into view.
      {"dialog-account-changed-same-field",
       [](QWidget* w, AppState& s) { editAccountChangedMeanwhile(w, s, "note = '代理人记的备注'"); },
       [](QWidget* dlg) {
         auto* editor = need(qobject_cast<AccountEditorDialog*>(dlg), "account editor");
         return changeThenSaveOnce(dlg, [editor] { editor->noteField()->setText(QStringLiteral("每月 5 日转入")); });
       }},
  };
}

std::vector<PageShot> accountPageShots() {
  // Hidden accounts listed, the first sections collapsed, so the debts and the hidden card show.
  auto collapse = [](AppState& s) {
    for (const char* label : {"流动资金", "日常", "备用金", "固定收益"}) toggleAccountSection(s, label);
  };
  return {{"page-accounts-hidden-collapsed", "/accounts",
           [collapse](AppState& s) {
             s.get(showHiddenAccountsProvider)->set(true);
             collapse(s);
           },
           [collapse](AppState& s) {
             collapse(s);
             s.get(showHiddenAccountsProvider)->set(false);
           }}};
}

}  // namespace shots
