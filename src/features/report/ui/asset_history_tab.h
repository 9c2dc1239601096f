#pragma once
// The reports page's tab "资产历史": the current ledger's captured days of the report range as a
// net-worth line and a table, newest first, each row compared with the one before; a click on a
// row opens that day's accounts. Hidden (another tab shown), it builds nothing: what it shows is
// built when it is shown, or asked for, and only when its data changed since.
#include <QWidget>

#include <functional>

#include "core/db/tables/history.h"
#include "features/report/domain/asset_history_rows.h"
#include "features/account/providers/account_providers.h"
#include "features/report/providers/report_providers.h"
#include "shared/widgets/form_dialog.h"

class QTableWidget;

namespace vellumar {

class AppState;
class AsyncView;

class AssetHistoryTab : public QWidget {
  Q_OBJECT
 public:
  explicit AssetHistoryTab(AppState& state, QWidget* parent = nullptr);
  // The view, brought up to date first.
  AsyncView* view();
  // The table of days shown (brought up to date first), or null.
  QTableWidget* table();
  // Opens the day's dialog (modal); the hook lets tests see the call instead.
  std::function<void(const AssetDay&)> openDay;
  // How many times the view was built from the provider's state (for tests).
  int builds() const { return builds_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void update();
  QWidget* build(const AssetHistoryTable& table);

  AppState& state_;
  Provider<AssetHistoryTable>* provider_;
  AsyncView* view_;
  bool stale_ = true;  // the provider changed since the view was built
  int builds_ = 0;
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
