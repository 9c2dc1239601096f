#pragma once
// The reports page's tab "投资盈亏": the current ledger's yearly P&L records as two summary tiles
// ("累计盈亏", "盈利年份"), one card per year (its total, its principal-weighted rate and a table of
// its records) and a closing note; "新增" and each row's edit button open InvestmentPnlDialog.
#include <QFrame>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "core/db/tables/all.h"
#include "features/report/domain/investment_pnl_calc.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace vellumar {

class AppState;
class AsyncView;
class StatTile;

// One year: "2025 年", "合计 +1,200.00", "收益率 +1.2%" (or "收益率 —" with a tooltip), then the
// table 渠道 · 类别 · 本金 · 盈亏 · 收益率 · 决策说明 · edit.
class PnlYearCard : public QFrame {
  Q_OBJECT
 public:
  PnlYearCard(const PnlYear& year, std::function<void(const InvestmentPnl&)> onEdit, QWidget* parent = nullptr);
  int64_t year() const { return year_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* rateLabel() const { return rate_; }
  // The table's rows as shown: channel, class, principal, P&L, rate, note (whole, as the tooltip
  // gives it; "—" when none).
  const std::vector<QStringList>& rows() const { return rows_; }
  // The coloured P&L label of a row.
  QLabel* pnlCell(int row) const;
  QToolButton* editButton(int row) const;

 private:
  int64_t year_;
  QLabel* total_;
  QLabel* rate_;
  std::vector<QStringList> rows_;
};

class InvestmentPnlsTab : public QWidget {
  Q_OBJECT
 public:
  explicit InvestmentPnlsTab(AppState& state, QWidget* parent = nullptr);

  // Opens the dialog (modal) for a new record or that one; tests put their own hook here.
  std::function<void(std::optional<InvestmentPnl>)> openRecord;

  AsyncView* view() const { return view_; }
  // What the view shows now (null / empty while loading).
  QPushButton* addButton() const;
  StatTile* totalTile() const;
  StatTile* profitableYearsTile() const;
  std::vector<PnlYearCard*> yearCards() const;
  QLabel* closingNote() const;

 private:
  void rebuild();
  QWidget* pnlView(const PnlOverview& overview);
  QPushButton* makeAddButton(QWidget* parent);
  void openLater(std::optional<InvestmentPnl> record);

  AppState& state_;
  AsyncView* view_;
};

}  // namespace vellumar
