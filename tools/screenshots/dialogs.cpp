#include <QDate>

#include "features/recurring/ui/recurring_editor.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/feedback.h"
#include "shots.h"


namespace shots {

using vellumar::AppState;

const std::vector<DialogShot>& dialogShots() {
  static const std::vector<DialogShot> list = [] {
    std::vector<DialogShot> all = {
        {"dialog-confirm",
         [](QWidget* w, AppState&) {
           vellumar::confirmDialog(w, "删除流水", "确定删除这笔 128.00 的支出？关联账户余额会同步回退。",
                                   {QStringLiteral("删除"), true});
         }},
        {"dialog-prompt", [](QWidget* w, AppState&) { vellumar::promptText(w, "新建一级分类"); }},
        {"dialog-recurring-editor", [](QWidget* w, AppState& s) { vellumar::showRecurringEditor(w, s); }},
        {"dialog-recurring-editor-transfer-message",
         [](QWidget* w, AppState& s) { vellumar::showRecurringEditor(w, s); },
         [](QWidget* dlg) {
           auto* editor = qobject_cast<vellumar::RecurringEditor*>(dlg);
           editor->setType(vellumar::TxType::transfer);
           editor->save();  // every field says what it misses
           return true;
         }},
        {"picker-date",
         [](QWidget* w, AppState&) {
           const QDate today = QDate::currentDate();
           vellumar::pickDate(w, today, QDate(2000, 1, 1), today.addDays(365));
         }},
    };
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
