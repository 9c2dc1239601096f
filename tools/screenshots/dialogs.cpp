/*
 * Builds, once, the list of every dialog shot that main runs in order: each names a picture, opens
 * its dialog over the window, and may carry an arrange step that runs on the open dialog and
 * returns false while it is not yet ready. The shots of this file come first, then each feature's
 * list is moved in after them. The function-local static is filled on the first call only, so
 * later calls return the same list without building the feature lists again.
 */
#include <QComboBox>
#include <QDate>
#include <QScrollArea>

#include "features/ledger/providers/ledger_providers.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/recurring/ui/recurring_editor.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shots.h"
#include "support/state_database.h"


namespace shots {

using vellumar::AppState;

const std::vector<DialogShot>& dialogShots() {
  // The lambda runs while the static is initialised, so the feature lists are asked for only once.
  static const std::vector<DialogShot> list = [] {
    std::vector<DialogShot> all = {
        {"dialog-confirm",
         [](QWidget* w, AppState&) {
           vellumar::confirmDialog(w, "删除流水", "确定删除这笔 128.00 的支出？关联账户余额会同步回退。",
                                   {QStringLiteral("删除"), true});
         }},
        // Asked again after another program changed the row while the first question was open.
        // The row's values as they are now stand under it: what the person deletes now.
        {"dialog-confirm-changed",
         [](QWidget* w, AppState&) {
           vellumar::confirmDialog(w, "删除账户",
                                   "这个账户已被其他程序修改，现在如下。\n确定删除「零钱理财」？\n\n" +
                                       vellumar::valueLines({{QStringLiteral("类型"), QStringLiteral("余额宝")},
                                                             {QStringLiteral("余额"), QStringLiteral("15,174.50 CNY")},
                                                             {QStringLiteral("机构"), QStringLiteral("支付宝")},
                                                             {QStringLiteral("备注"), QStringLiteral("代理人记的备注")}}),
                                   {QStringLiteral("删除"), true});
         }},
        {"dialog-prompt", [](QWidget* w, AppState&) { vellumar::promptText(w, "新建一级分类"); }},
        {"dialog-recurring-editor", [](QWidget* w, AppState& s) { vellumar::showRecurringEditor(w, s); }},
        {"dialog-recurring-editor-transfer-message",
         [](QWidget* w, AppState& s) { vellumar::showRecurringEditor(w, s); },
         [](QWidget* dlg) {
           auto* editor = qobject_cast<vellumar::RecurringEditor*>(dlg);
           editor->setType(vellumar::TxType::transfer);
           // Save runs with the type switched to transfer, so the messages come from the
           // transfer's fields and not from those of the default type.
           editor->save();  // every field says what it misses
           // Returns true at once: the messages save leaves are the picture, so there is nothing
           // to wait for.
           return true;
         }},
        // A rule an earlier build stored on day 31: shown as it is, with the rule's words under it.
        {"dialog-recurring-editor-old-day",
         [](QWidget* w, AppState& s) {
           const int64_t ledger = s.get(vellumar::currentLedgerProvider)->value()->id;
           // The row is written straight into the table with day_of_month 31, bypassing the
           // editor's checks; its category is the expense category with the lowest id in this
           // ledger, and `ledger` is bound twice, once per placeholder.
           vellumar::testing::stateDb(s).run("INSERT INTO recurring_rules (ledger_id, name, type, amount_minor, currency, category_id, "
                            "day_of_month, start_month) VALUES (?, '月底房租', 'expense', 300000, 'CNY', (SELECT min(id) "
                            "FROM categories WHERE ledger_id = ? AND type = 'expense'), 31, '2026-01')",
                            ledger, ledger);
           // The highest id is taken as the row just inserted; when byId finds no rule, no editor
           // opens and runDialogShot reports that no dialog opened.
           const int64_t id = vellumar::testing::stateDb(s).queryInt("SELECT max(id) FROM recurring_rules").value_or(0);
           if (const auto rule = vellumar::RecurringRepository(vellumar::testing::stateDb(s)).byId(id))
             vellumar::showRecurringEditor(w, s, *rule);
           // Runs only after showRecurringEditor returns, so the rule is still stored while the
           // dialog is shown and pictured.
           vellumar::testing::stateDb(s).run("DELETE FROM recurring_rules WHERE id = ?", id);  // the samples as they were
         },
         [](QWidget* dlg) {
           auto* editor = qobject_cast<vellumar::RecurringEditor*>(dlg);
           // The day with its message in view on a small screen too, where the body scrolls.
           editor->scrollArea()->ensureWidgetVisible(editor->dayBox()->parentWidget(), 0, 80);
           // False while the day's message is still empty, so runDialogShot asks again every 20 ms
           // until the shot's patience runs out.
           return !editor->dayMessage().isEmpty();
         }},
        {"picker-date",
         [](QWidget* w, AppState&) {
           const QDate today = QDate::currentDate();
           // Allowed dates run from 2000-01-01 to a year past today, so the picture follows the
           // day the tool runs.
           vellumar::pickDate(w, today, QDate(2000, 1, 1), today.addDays(365));
         }},
    };
    // The order of these appends is the order in which main opens the dialogs.
    for (auto& shot : transactionDialogShots()) all.push_back(std::move(shot));
    for (auto& shot : accountDialogShots()) all.push_back(std::move(shot));
    for (auto& shot : importDialogShots()) all.push_back(std::move(shot));
    for (auto& shot : investDialogShots()) all.push_back(std::move(shot));
    for (auto& shot : overviewDialogShots()) all.push_back(std::move(shot));
    for (auto& shot : settingsDialogShots()) all.push_back(std::move(shot));
    for (auto& shot : advisorDialogShots()) all.push_back(std::move(shot));
    for (auto& shot : reportDialogShots()) all.push_back(std::move(shot));
    for (auto& shot : recordDialogShots()) all.push_back(std::move(shot));
    return all;
  }();
  return list;
}

}  // namespace shots
