#pragma once
// The four report calculations: income and expense per month, month-end assets and liabilities,
// this month's spending against each budget, and one month's split by top-level category. Pure
// functions over the rows they are given (no database); every amount is converted into the base
// currency with the given FxTable, whose missing set is the only state they touch.
//
//   auto flows = monthlyFlows(txs, {"2026-01", "2026-02"}, fx, "CNY");   // one per key, in order
//   auto points = netWorthSeries(balanceRows, accounts, keys, fx, "CNY"); // carries values forward
//   auto progress = budgetProgress(budgetEntriesOf(budgets), monthTxs, tree, fx, "CNY");
//   auto shares = categoryShares(monthTxs, tree, TxType::expense, fx, "CNY");  // largest first
//
// Sums are checked: a total beyond int64 fails with ArgumentError "金额超出范围". Ratios (the saving
// rate, a share) are formed from the exact integers and only then become a double.
#include <cstdint>
#include <map>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "core/money/fx_table.h"
#include "core/money/minor_units.h"
#include "features/category/domain/category_tree.h"

namespace vellumar {

struct MonthFlow {
  std::string month;  // "YYYY-MM"
  int64_t incomeMinor = 0;
  int64_t expenseMinor = 0;

  // (income − expense) ÷ income; nothing when there is no income. May be negative.
  std::optional<double> savingRate() const;
  // income − expense (checked: ArgumentError "金额超出范围" beyond int64).
  int64_t surplusMinor() const;
  bool operator==(const MonthFlow&) const = default;
};

struct NetWorthPoint {
  std::string month;  // "YYYY-MM"
  int64_t assetsMinor = 0;
  int64_t liabilitiesMinor = 0;  // a positive value is debt

  // assets − liabilities (checked).
  int64_t netMinor() const;
  bool operator==(const NetWorthPoint&) const = default;
};

struct BudgetProgress {
  std::string label;
  int64_t budgetMinor = 0;  // the budget's own amount, not converted
  int64_t spentMinor = 0;   // matching expenses, converted
  bool operator==(const BudgetProgress&) const = default;
};

struct CategoryShare {
  std::string label;
  int64_t amountMinor = 0;
  double share = 0.0;  // amount ÷ the total of all groups; 0.0 when that total is 0
  bool operator==(const CategoryShare&) const = default;
};

// What budgetProgress needs of a budget: no category means all expenses.
struct BudgetEntry {
  int64_t id = 0;
  std::optional<int64_t> categoryId;
  int64_t amountMinor = 0;
  bool operator==(const BudgetEntry&) const = default;
};

// What the sums read of one transaction, as a row streamed from the database gives it.
struct TxAmount {
  TxType type = TxType::expense;
  int64_t amountMinor = 0;
  std::string currency;
  std::optional<int64_t> categoryId;
  int64_t occurredAtMs = 0;

  static TxAmount of(const TxRecord& tx) {
    return {tx.type, tx.amountMinor, tx.currency, tx.categoryId, tx.occurredAt.ms};
  }
};

// The order in which rows are fed, for "first appearance": a smaller key appeared first. A list
// is keyed by position; a stream read without ORDER BY by (−occurred_at, −id), which is the place
// the row would have in the newest-first list.
using FeedOrder = std::pair<int64_t, int64_t>;

// monthlyFlows, one row at a time. The tallies keep references to the FxTable and the category
// tree they are given, which must outlive them.
class MonthFlowTally {
 public:
  MonthFlowTally(const std::vector<std::string>& monthKeys, FxTable& fx, const std::string& baseCurrency);
  void add(const TxAmount& tx);
  std::vector<MonthFlow> result() const;

 private:
  struct Bound {
    int64_t fromMs, toMs;
    std::size_t slot;
  };
  std::vector<std::string> keys_;
  std::vector<std::size_t> slotOfKey_;  // per key, its slot (repeated keys share one)
  std::vector<Bound> bounds_;           // by start
  std::vector<std::pair<MinorSum, MinorSum>> sums_;  // income, expense per slot
  FxTable& fx_;
  std::string base_;
};

// categoryShares, one row at a time.
class CategoryShareTally {
 public:
  CategoryShareTally(const CategoryTree& tree, TxType type, FxTable& fx, const std::string& baseCurrency);
  void add(const TxAmount& tx, FeedOrder order);
  std::vector<CategoryShare> result() const;

 private:
  struct Group {
    std::optional<int64_t> id;
    MinorSum sum;
    FeedOrder first;
  };
  const CategoryTree& tree_;
  TxType type_;
  FxTable& fx_;
  std::string base_;
  std::vector<Group> groups_;
  std::map<std::optional<int64_t>, std::size_t> indexOf_;
};

// budgetProgress, one row at a time; the caller feeds the period's transactions.
class BudgetTally {
 public:
  BudgetTally(const std::vector<BudgetEntry>& budgets, const CategoryTree& tree, FxTable& fx,
              const std::string& baseCurrency);
  void add(const TxAmount& tx);
  std::vector<BudgetProgress> result() const;

 private:
  std::vector<BudgetEntry> budgets_;
  const CategoryTree& tree_;
  FxTable& fx_;
  std::string base_;
  std::vector<MinorSum> spent_;
};

// The label of the budget that covers all expenses.
inline constexpr const char* kTotalBudgetLabel = "总支出";

// The entries of the budget rows, in their order.
std::vector<BudgetEntry> budgetEntriesOf(const std::vector<Budget>& budgets);

// One MonthFlow per month key, in the given order. Transfers count in neither sum, but every
// transaction is converted, so a transfer's currency joins the missing set too. Transactions of
// months that are not given are dropped.
std::vector<MonthFlow> monthlyFlows(const std::vector<TxRecord>& transactions, const std::vector<std::string>& monthKeys,
                                    FxTable& fx, const std::string& baseCurrency);

// One point per month key, in the given order: for each account counted in statistics (hidden or
// not), the value of its latest balance row at or before the month, converted; liabilities apart.
std::vector<NetWorthPoint> netWorthSeries(const std::vector<BalanceRecord>& balances,
                                          const std::vector<Account>& accounts,
                                          const std::vector<std::string>& monthKeys, FxTable& fx,
                                          const std::string& baseCurrency);

// One entry per budget, in order. A budget without category takes every expense; one on a
// top-level category takes it and its children; one on a child takes that child only.
std::vector<BudgetProgress> budgetProgress(const std::vector<BudgetEntry>& budgets,
                                           const std::vector<TxRecord>& transactions, const CategoryTree& tree,
                                           FxTable& fx, const std::string& baseCurrency);

// The transactions of the type grouped by top-level category ("未分类" without a known category),
// largest amount first; equal amounts keep the order in which their groups first appeared.
std::vector<CategoryShare> categoryShares(const std::vector<TxRecord>& transactions, const CategoryTree& tree,
                                          TxType type, FxTable& fx, const std::string& baseCurrency);

}  // namespace vellumar
