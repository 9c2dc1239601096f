#pragma once
// The accounts page ("/accounts", where the window starts): the ledger's totals at the top and
// every account below in collapsible sections, one per account group and one per built-in kind
// for the accounts without a group. The list is model/view (account_list.h); the totals and the
// list are filled after the window's first frame.
#include <QModelIndex>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "features/account/domain/balance_summary.h"

class QListView;
class QPushButton;

namespace vellumar {

class AppState;
class AsyncView;
class AccountListModel;
class AccountListView;

// The three totals: assets (with the base currency), liabilities and net worth with the note of
// currencies counted 1:1.
class SummaryRow : public QWidget {
  Q_OBJECT
 public:
  SummaryRow(const BalanceSummary& summary, const std::string& baseCurrency, QWidget* parent = nullptr);
};

class AccountsPage : public QWidget {
  Q_OBJECT
 public:
  explicit AccountsPage(AppState& state, QWidget* parent = nullptr);

  QPushButton* showHiddenChip() const { return chip_; }
  QPushButton* newAccountButton() const { return add_; }
  AsyncView* summaryView() const { return summary_; }
  AsyncView* listView() const { return list_; }
  // The list of sections and accounts while there are accounts to list, else null.
  QListView* accountList() const;
  AccountListModel* model() const { return model_; }

  // Rows of the list (indexes of model()): the section headers in order, the accounts listed
  // under a section (none while it is collapsed), an account's row (invalid when not listed).
  std::vector<QModelIndex> sections() const;
  std::vector<QModelIndex> tilesOf(const QModelIndex& section) const;
  QModelIndex tileOf(int64_t accountId) const;
  // The entries of an account's menu: "盘点 / 更新市值", "编辑", "隐藏" or "取消隐藏", "删除".
  QStringList menuEntries(const QModelIndex& tile) const;
  // Runs a menu entry by its text, as choosing it does (once control is back in the event loop).
  void trigger(const QModelIndex& tile, const QString& entry);
  // Collapses or opens a section (stored across runs; the list follows through the setting).
  void toggle(const QModelIndex& section);
  // Opens an account's menu at `globalPos`.
  void openMenu(const QModelIndex& tile, const QPoint& globalPos);

  // How often the list and the summary were built (for tests and diagnostics).
  int listBuilds() const { return listBuilds_; }
  int summaryBuilds() const { return summaryBuilds_; }

 private:
  enum class Action { UpdateBalance, Edit, ToggleHidden, Delete };
  void fill();
  void rebuildSummary();
  void rebuildList();
  AccountListView* ensureList();
  void post(const Account& account, Action action);
  void run(const Account& account, Action action);

  AppState& state_;
  QPushButton* chip_;
  QPushButton* add_;
  AsyncView* summary_;
  AsyncView* list_;
  AccountListModel* model_;
  QPointer<AccountListView> view_;
  bool filled_ = false;  // the content waits for the window's first frame
  int listBuilds_ = 0;
  int summaryBuilds_ = 0;
};

}  // namespace vellumar
