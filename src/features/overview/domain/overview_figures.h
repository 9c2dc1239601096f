#pragma once
// The figures and texts of the overview's cards, as pure functions of the providers' values.
//
//   BudgetStatus s = budgetStatusOf({"总预算", 100000, 80000});   // "  接近上限", amber
//   recentTxTitle(tx, tree)                        // "转账", "未分类", "餐饮 / 三餐"
//   recentTransactions(thisMonth)                  // the first 8
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/transactions.h"
#include "features/category/domain/category_tree.h"
#include "features/report/domain/chart_values.h"  // savingRateText
#include "features/report/domain/report_calc.h"

namespace vellumar {

// How many of this month's transactions the recent-transactions card lists.
inline constexpr std::size_t kRecentTxCount = 8;

// The key figures of the page: the net worth and this month's income and expense (with the
// saving rate that savingRateText makes of them).
struct OverviewFigures {
  int64_t netWorthMinor = 0;
  MonthFlow month;
  bool operator==(const OverviewFigures&) const = default;
};

// This month's flow (monthlyFlows of the month key of now); sums beyond int64 fail with
// ArgumentError "金额超出范围".
MonthFlow thisMonthFlow(const std::vector<TxRecord>& thisMonth, FxTable& fx, const std::string& baseCurrency,
                        const DateTime& now);

enum class BudgetTone { Normal, Near, Over };

struct BudgetStatus {
  double ratio = 0.0;  // spent ÷ budget clamped to 0..1 (the bar); 0 for a budget of 0
  std::string text;    // "  已超支", "  接近上限" or ""
  BudgetTone tone = BudgetTone::Normal;
};
// Above 1: over; from 0.8 up to and including 1: near; below, or a budget of 0: nothing. Decided
// on the integers, so a budget spent exactly to its amount is "near", never "over".
BudgetStatus budgetStatusOf(const BudgetProgress& budget);

// The row title of a transaction: "转账" without a category, "" while the tree is not there,
// otherwise the tree's full name ("未分类" for a category the tree does not know).
std::string recentTxTitle(const TxRecord& tx, const std::optional<CategoryTree>& tree);
// The first kRecentTxCount transactions in the given order (newest first).
std::vector<TxRecord> recentTransactions(const std::vector<TxRecord>& thisMonth);

// Whether the stored `reviewed_month` is the month key of now.
bool reviewedThisMonth(const std::optional<std::string>& storedMonth, const std::string& currentMonthKey);

}  // namespace vellumar
