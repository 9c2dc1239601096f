#pragma once
// The accounts page ("/accounts", where the window starts): the ledger's totals at the top and
// every account below in collapsible sections, one per account group and one per built-in kind
// for the accounts without a group.
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "features/account/domain/balance_summary.h"

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vellumar {

class AppState;
class AsyncView;

// The three totals: assets (with the base currency), liabilities and net worth with the note of
// currencies counted 1:1.
class SummaryRow : public QWidget {
  Q_OBJECT
 public:
  SummaryRow(const BalanceSummary& summary, const std::string& baseCurrency, QWidget* parent = nullptr);
};

// One account: display name, subtitle, balance and its menu ("盘点 / 更新市值", "编辑", "隐藏" or
// "取消隐藏", "删除"). A click edits.
class AccountTile : public QFrame {
  Q_OBJECT
 public:
  AccountTile(AppState& state, const Account& account, const QString& title, const QString& subtitle,
              QWidget* parent = nullptr);
  const Account& account() const { return account_; }
  QString subtitle() const;
  QMenu* menu() const { return menu_; }
  // Runs a menu entry by its text, as choosing it does (once control is back in the event loop).
  void trigger(const QString& entry);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  enum class Action { UpdateBalance, Edit, ToggleHidden, Delete };
  void post(Action action);
  static void run(QWidget* host, AppState& state, const Account& account, Action action);

  AppState& state_;
  Account account_;
  QLabel* subtitle_;
  QMenu* menu_;
  // A tap is a press and a release on the tile itself (a release left over from the menu button
  // is not one).
  bool pressed_ = false;
};

// A section card: header "label · N 个", subtotal and chevron; a click on the header collapses or
// opens it (stored across runs).
class AccountSectionCard : public QFrame {
  Q_OBJECT
 public:
  AccountSectionCard(AppState& state, const QString& label, int count, const QString& subtotal, bool collapsed,
                     QWidget* parent = nullptr);
  QString label() const { return label_; }
  bool collapsed() const { return collapsed_; }
  QWidget* header() const { return header_; }
  QString headerText() const;
  QString subtotalText() const;
  void addTile(AccountTile* tile);
  std::vector<AccountTile*> tiles() const;
  void toggle();

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  AppState& state_;
  QString label_;
  bool collapsed_;
  QWidget* header_;
  QLabel* title_;
  QLabel* subtotal_;
  QWidget* body_;
};

class AccountsPage : public QWidget {
  Q_OBJECT
 public:
  explicit AccountsPage(AppState& state, QWidget* parent = nullptr);

  QPushButton* showHiddenChip() const { return chip_; }
  QPushButton* newAccountButton() const { return add_; }
  AsyncView* summaryView() const { return summary_; }
  AsyncView* listView() const { return list_; }
  std::vector<AccountSectionCard*> sections() const;
  AccountTile* tileOf(int64_t accountId) const;
  // How often the list and the summary were built (for tests and diagnostics).
  int listBuilds() const { return listBuilds_; }
  int summaryBuilds() const { return summaryBuilds_; }

 private:
  void rebuildSummary();
  void rebuildList();

  AppState& state_;
  QPushButton* chip_;
  QPushButton* add_;
  AsyncView* summary_;
  AsyncView* list_;
  int scrollValue_ = 0;
  int listBuilds_ = 0;
  int summaryBuilds_ = 0;
};

}  // namespace vellumar
