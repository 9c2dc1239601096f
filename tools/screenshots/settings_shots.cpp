// The settings page's part of the shots: every tab, its dialogs and open menus, and the update
// dialogs (the progress one as during a download).
#include <QComboBox>
#include <QLineEdit>

#include "features/account/ui/account_group_dialogs.h"
#include "features/settings/ui/account_groups_tab.h"
#include "features/settings/ui/data_tab.h"
#include "features/settings/ui/fx_tab.h"
#include "features/settings/ui/ledgers_tab.h"
#include "features/update_check/ui/update_dialogs.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"
#include "shots.h"
#include "window_state.h"

namespace shots {

using namespace vellumar;

// Each entry pairs a picture's file name with a tab label of the settings page. Per the header, a
// label the page does not have is skipped rather than failing.
std::vector<SettingsTabShot> settingsTabShots() {
  return {{"page-settings-ledgers", "账本"},     {"page-settings-categories", "分类"},
          {"page-settings-groups", "账户归类"},  {"page-settings-budgets", "预算"},
          {"page-settings-recurring", "周期记账"}, {"page-settings-fx", "汇率"},
          {"page-settings-data", "数据"},         {"page-settings-agent", "AI Agent"},
          {"page-settings-reminders", "提醒"},    {"page-settings-about", "关于"}};
}

std::vector<DialogShot> settingsDialogShots() {
  // One found update is shared by the update shots and captured by copy in each lambda. Its asset
  // size of 1048576 bytes is also the total that the progress shot reports.
  const UpdateInfo found{"v1.0.6", "https://github.com/norrowen/vellumar/releases/tag/v1.0.6",
                         "http://203.0.113.10/vellumar/",
                         UpdateAsset{"Vellumar-v1.0.6-linux-x86_64.tar.gz", 1048576, std::string(64, 'a'), ""}};
  return {
      {"dialog-ledger-new", [](QWidget* w, AppState&) { showLedgerDialog(w, QStringLiteral("新建账本")); }},
      {"menu-ledger-currency",
       [](QWidget* w, AppState& s) {
         // This ledger is made up in memory rather than read from the database. It has id 1 and
         // base currency AUD, and the editor is shown modally over it.
         Ledger ledger;
         ledger.id = 1;
         ledger.name = "日常";
         ledger.baseCurrency = "AUD";
         LedgerEditor editor(s, ledger, w);
         editor.exec();
       },
       [](QWidget* dlg) {
         // The drop-down is found by its object name. If the editor has no child named
         // currencyField, need throws MissingWidget and the tool reports the shot as failed.
         openMenuOf(need(dlg->findChild<QComboBox*>(QStringLiteral("currencyField")), "currency field"));
         return true;
       }},
      {"dialog-fx-rate-new", [](QWidget* w, AppState&) { showFxRateDialog(w, std::nullopt); }},
      // The file chooser as the data tab opens it: its title and size column whole.
      {"dialog-export-csv-chooser",
       [](QWidget* w, AppState&) { defaultDataTabChoosers().exportFile(w, QStringLiteral("日常-流水.csv")); }},
      {"dialog-fx-rate-edit", [](QWidget* w, AppState&) { showFxRateDialog(w, QStringLiteral("USD"), QStringLiteral("7.1")); }},
      {"dialog-group-kind-change",
       [](QWidget* w, AppState&) {
         // Asks about changing a group from cash to liability with a count of 2. The title,
         // message and danger flag go to the confirm dialog along with its own button label.
         const auto q = kindChangeQuestion(AccountKind::cash, AccountKind::liability, 2);
         confirmDialog(w, q.title, q.message, ConfirmOptions{QStringLiteral("确定修改"), q.danger});
       }},
      {"dialog-update-found",
       [found](QWidget* w, AppState& s) { showUpdateDialog(w, s, found, false, [] {}); }},
      {"dialog-update-mirror-only",
       [found](QWidget* w, AppState& s) {
         // This copy of the found update has a newer version and no asset, so the dialog is shown
         // update details with nothing to download.
         UpdateInfo mirror = found;
         mirror.version = "v1.0.7";
         mirror.asset.reset();
         showUpdateDialog(w, s, mirror);
       }},
      {"dialog-update-download-failed",
       [found](QWidget* w, AppState& s) {
         showUpdateDialog(w, s, found, true, {},
                          QStringLiteral("download-failed: 203.0.113.10 connectionTimeout; github.com 过慢"));
       }},
      {"dialog-update-progress",
       [](QWidget* w, AppState&) {
         // The dialog is created with w as its parent. Progress is set to 420000 of 1048576 bytes,
         // about 40%, so the bar is caught partway through a download.
         auto* dlg = new UpdateProgressDialog(w, QStringLiteral("v1.0.6"));
         dlg->setProgress(420000, 1048576);
         dlg->exec();
       }},
  };
}

}  // namespace shots
