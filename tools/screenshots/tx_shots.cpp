// Sample transactions of this month and the transaction editor's shots.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <exception>
#include <functional>
#include <memory>

#include "window_state.h"
#include "core/utils/clock.h"
#include "features/transaction/data/transaction_repository.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "features/transaction/ui/tx_form_fields.h"
#include "support/held_ledger.h"

#include <QComboBox>
#include "shots.h"
#include "support/state_database.h"

namespace shots {

using namespace vellumar;

namespace {

int64_t idOf(AppState& s, const char* sql, const std::string& name) { return testing::stateDb(s).queryInt(sql, name).value_or(0); }

// The ledger whose write lock a shot holds, as another program would.
std::string& heldLedgerPath() {
  static std::string path;
  return path;
}

// An arrange step: `send` runs once while another program holds the ledger's write lock; true
// once every save it started has been refused (the lock is free again then). The other program
// takes the lock once nobody else holds it: a write of the window still finishing (a shot before)
// makes it try again at the next step.
bool sendWhileHeld(TxEditorDialog* editor, const std::function<void()>& send) {
  static std::unique_ptr<testing::HeldLedger> lock;
  if (!editor->property("sent").toBool()) {
    try {
      lock = std::make_unique<testing::HeldLedger>(heldLedgerPath());
    } catch (const std::exception&) {
      return false;
    }
    editor->setProperty("sent", true);
    send();
    return false;
  }
  if (editor->savesInFlight() > 0) return false;
  lock.reset();
  return true;
}

}  // namespace

int64_t accountId(AppState& s, const std::string& name) { return idOf(s, "SELECT id FROM accounts WHERE name = ?", name); }
int64_t categoryId(AppState& s, const std::string& name) {
  return idOf(s, "SELECT id FROM categories WHERE name = ? ORDER BY parent_id IS NULL, id LIMIT 1", name);
}

void fillTransactionSamples(AppState& state) {
  const int64_t ledger = state.get(currentLedgerProvider)->value()->id;
  const DateTime now = clock::now();
  // Days counted back from today, kept inside this month so the page shows them all.
  auto at = [&](int daysBack, int hour, int minute) {
    const int day = std::max(1, now.day() - daysBack);
    return DateTime::local(now.year(), now.month(), day, hour, minute);
  };
  const int64_t card = accountId(state, "招商银行储蓄卡");
  const int64_t wechat = accountId(state, "微信零钱");
  const int64_t usd = accountId(state, "美元账户");
  const int64_t credit = accountId(state, "信用卡");
  struct Row {
    TxType type;
    int64_t minor;
    DateTime at;
    int64_t account;
    const char* category;
    const char* note;
    const char* counterparty;
    int64_t toAccount = 0;
    int64_t toMinor = 0;
  };
  const Row rows[] = {
      {TxType::expense, 2350, at(0, 12, 10), wechat, "三餐", "午饭", "沙县小吃"},
      {TxType::expense, 3800, at(0, 9, 5), card, "外卖", "", "美团"},
      {TxType::transfer, 10000, at(0, 8, 30), usd, nullptr, "换汇", "", card, 71200},
      {TxType::income, 1850000, at(1, 10, 0), card, "工资", "三月工资", "公司"},
      {TxType::expense, 12800, at(1, 19, 40), credit, "三餐", "聚餐", "海底捞"},
      {TxType::transfer, 200000, at(2, 20, 0), card, nullptr, "还信用卡", "", credit},
      {TxType::expense, 650, at(2, 7, 45), 0, "三餐", "早餐", ""},
  };
  TransactionRepository repo(testing::stateDb(state));
  for (const Row& r : rows) {
    TxDraft d;
    d.type = r.type;
    d.amountMinor = r.minor;
    d.occurredAt = r.at;
    d.accountId = r.account ? std::optional<int64_t>(r.account) : std::nullopt;
    d.currency = r.account == usd ? "USD" : "CNY";
    if (r.category) d.categoryId = categoryId(state, r.category);
    if (r.toAccount) d.toAccountId = r.toAccount;
    if (r.toMinor) d.toAmountMinor = r.toMinor;
    d.note = r.note;
    d.counterparty = r.counterparty;
    repo.add(ledger, d);
  }
}

std::vector<DialogShot> transactionDialogShots() {
  auto expense = [](QWidget* w, AppState& s) {
    TxEditorDialog dlg(s, std::nullopt, w);
    dlg.chooseCategory(categoryId(s, "三餐"));
    dlg.chooseAccount(accountId(s, "微信零钱"));
    dlg.amountField()->setText("23.50");
    dlg.counterpartyEdit()->setText("沙县小吃");
    dlg.noteEdit()->setText("午饭");
    dlg.exec();
  };
  auto crossCurrency = [](QWidget* w, AppState& s) {
    TxEditorDialog dlg(s, std::nullopt, w);
    dlg.selectType(TxType::transfer);
    dlg.chooseAccount(accountId(s, "美元账户"));
    dlg.chooseTargetAccount(accountId(s, "招商银行储蓄卡"));
    dlg.amountField()->setText("100.00");
    if (dlg.targetAmountField()) dlg.targetAmountField()->setText("712.00");
    dlg.noteEdit()->setText("换汇");
    dlg.exec();
  };
  auto expenseOfHeldLedger = [expense](QWidget* w, AppState& s) {
    heldLedgerPath() = s.databasePath();
    expense(w, s);
  };
  return {
      {"dialog-tx-expense", expense},
      // The category menu open: roots bold, children indented, each name once, at most 420 pixels.
      {"menu-tx-category", expense,
       [](QWidget* dlg) {
         auto* editor = need(qobject_cast<TxEditorDialog*>(dlg), "transaction editor");
         openMenuOf(need(editor->categoryField(), "category field")->combo());
         return true;
       }},
      {"menu-tx-account", expense,
       [](QWidget* dlg) {
         openMenuOf(need(need(qobject_cast<TxEditorDialog*>(dlg), "transaction editor")->accountField(), "account field")->combo());
         return true;
       }},
      // "保存并再记一笔" toasts above the buttons, never over them.
      {"dialog-tx-expense-toast", expense,
       [](QWidget* dlg) {
         need(qobject_cast<TxEditorDialog*>(dlg), "transaction editor")->save(true);
         return true;
       }},
      // The keyboard's focus on the filled "保存": its ring shows around it.
      {"dialog-tx-focus-save", expense,
       [](QWidget* dlg) {
         auto* editor = need(qobject_cast<TxEditorDialog*>(dlg), "transaction editor");
         QWidget* save = need(editor->findChild<QPushButton*>(QStringLiteral("saveButton")), "保存");
         QWidget* before = save->previousInFocusChain();
         before->setFocus(Qt::TabFocusReason);
         QTest::keyClick(before, Qt::Key_Tab);
         return QApplication::focusWidget() == save;
       }},
      // A new transfer: its two account pickers read as hints until something is chosen.
      {"dialog-tx-transfer-empty",
       [](QWidget* w, AppState& s) {
         TxEditorDialog dlg(s, std::nullopt, w);
         dlg.selectType(TxType::transfer);
         dlg.exec();
       }},
      {"dialog-tx-transfer-cross-currency", crossCurrency},
      // Another program holds the ledger's lock: an entry sent waits, is refused and waits on its
      // line ("未保存：…", with why); taken back, what the fields held, never sent, waits there
      // in its place ("未发送：…").
      {"dialog-tx-returned-entries", expenseOfHeldLedger,
       [](QWidget* dlg) {
         auto* editor = need(qobject_cast<TxEditorDialog*>(dlg), "transaction editor");
         const bool refused = sendWhileHeld(editor, [editor] {
           editor->amountField()->setText(QStringLiteral("36.00"));
           editor->save(true);
           editor->amountField()->setText(QStringLiteral("12.50"));
           editor->noteEdit()->setText(QStringLiteral("咖啡"));
         });
         if (!refused || editor->returnedCount() == 0) return false;
         if (!dlg->property("takenBack").toBool()) {
           dlg->setProperty("takenBack", true);
           editor->takeBackButton()->click();
         }
         return true;
       },
       12000},
      // Escape while the save waited, and the save refused: the dialog stays and says why on its
      // own line until the person's next key or click (the toast goes after 4 seconds).
      {"dialog-tx-close-refused", expenseOfHeldLedger,
       [](QWidget* dlg) {
         auto* editor = need(qobject_cast<TxEditorDialog*>(dlg), "transaction editor");
         return sendWhileHeld(editor, [editor] {
           editor->save(false);
           editor->reject();
         });
       },
       12000},
      // The transaction changed while its editor was open: "保存" writes nothing, shows it as it is
      // now and says so.
      {"dialog-tx-changed-meanwhile",
       [](QWidget* w, AppState& s) {
         const auto id = testing::stateDb(s).queryInt("SELECT id FROM transactions WHERE note = '午饭' LIMIT 1");
         if (!id) return;
         TransactionRepository repo(testing::stateDb(s));
         const TxRecord shown = *repo.byId(*id);
         TxDraft changed = TxDraft::fromRecord(shown);
         changed.amountMinor = 2850;
         changed.note = "午饭加饮料";
         repo.update(*id, changed);
         showTxEditor(w, s, shown);
         repo.update(*id, TxDraft::fromRecord(shown));  // the pictures after this one see the samples as they were
       },
       pressSaveOnce},
      // A transfer within one currency that an earlier build stored with an arriving amount of its
      // own: shown as stored, not to be typed over, with a line saying when it goes.
      {"dialog-tx-transfer-stored-arriving",
       [](QWidget* w, AppState& s) {
         const int64_t ledger = s.get(currentLedgerProvider)->value()->id;
         testing::stateDb(s).run("INSERT INTO transactions (ledger_id, type, amount_minor, currency, account_id, "
                          "to_account_id, to_amount_minor, occurred_at, note) VALUES (?, 'transfer', 20000, 'CNY', ?, "
                          "?, 19900, ?, '转到微信（手续费 1 元）')",
                          ledger, accountId(s, "招商银行储蓄卡"), accountId(s, "微信零钱"), clock::now().seconds());
         const int64_t id = testing::stateDb(s).queryInt("SELECT max(id) FROM transactions").value_or(0);
         const auto row = TransactionRepository(testing::stateDb(s)).byId(id);
         if (row) showTxEditor(w, s, *row);
         testing::stateDb(s).run("DELETE FROM transactions WHERE id = ?", id);  // the samples as they were
       },
       [](QWidget* dlg) {
         auto* editor = need(qobject_cast<TxEditorDialog*>(dlg), "transaction editor");
         // In view on a small screen too, where the body scrolls.
         editor->scrollArea()->ensureWidgetVisible(need(editor->storedArrivingNote(), "stored arriving amount's note"));
         return true;
       }},
      // The arriving amount left empty: its message shows and the dialog grows, 备注 stays in view.
      {"dialog-tx-transfer-cross-currency-message", crossCurrency,
       [](QWidget* dlg) {
         auto* editor = need(qobject_cast<TxEditorDialog*>(dlg), "transaction editor");
         need(editor->targetAmountField(), "arriving amount field (转入金额)")->setText(QString());
         editor->save(false);
         return true;
       }},
  };
}

}  // namespace shots
