#include "shots.h"

#include "features/recurring/ui/recurring_editor.h"
#include "shared/widgets/feedback.h"

namespace shots {

using vellumar::AppState;

const std::vector<DialogShot>& dialogShots() {
  static const std::vector<DialogShot> list = [] {
    std::vector<DialogShot> all = {
      {"dialog-confirm", [](QWidget* w, AppState&) {
         vellumar::confirmDialog(w, "删除流水", "确定删除这笔 128.00 的支出？关联账户余额会同步回退。",
                                 {QStringLiteral("删除"), true});
       }},
      {"dialog-prompt", [](QWidget* w, AppState&) { vellumar::promptText(w, "新建一级分类"); }},
      {"dialog-recurring-editor", [](QWidget* w, AppState& s) { vellumar::showRecurringEditor(w, s); }},
    };
    for (auto& shot : transactionDialogShots()) all.push_back(std::move(shot));
    for (auto& shot : accountDialogShots()) all.push_back(std::move(shot));
    return all;
  }();
  return list;
}

}  // namespace shots
