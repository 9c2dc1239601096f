#pragma once
// The reports page's tab "资产历史": the current ledger's captured days of the report range as a
// net-worth line and a table, newest first, each row compared with the one before; a click on a
// row opens that day's accounts.
#include <QWidget>

#include <functional>

#include "core/db/tables/history.h"
#include "features/report/domain/asset_history_rows.h"
#include "features/account/providers/account_providers.h"
#include "shared/widgets/form_dialog.h"

class QTableWidget;

namespace vellumar {

class AppState;
class AsyncView;

class AssetHistoryTab : public QWidget {
  Q_OBJECT
 public:
  explicit AssetHistoryTab(AppState& state, QWidget* parent = nullptr);
  AsyncView* view() const { return view_; }
  // The table of days shown, or null.
  QTableWidget* table() const;
  // Opens the day's dialog (modal); the hook lets tests see the call instead.
  std::function<void(const AssetDay&)> openDay;

 private:
  QWidget* build(const std::vector<AssetDay>& days, const std::vector<AssetHistoryRow>& rows);

  AppState& state_;
  AsyncView* view_;
};

// One day's accounts as captured: name (masked while privacy mode hides names), kind, balance in
// its currency and in the base currency; the missing-rate line under them; "关闭".
class AssetDayDialog : public FormDialog {
  Q_OBJECT
 public:
  // names: the masked names by account id while names are hidden, else nothing.
  AssetDayDialog(const AssetDay& day, const AccountNames& names, QWidget* parent = nullptr);
  QTableWidget* table() const { return table_; }
  // The missing-rate line's text; empty when it is not shown.
  QString missingRateText() const;

 private:
  QTableWidget* table_;
  QString missing_;
};

}  // namespace vellumar
