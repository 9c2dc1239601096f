#include "features/overview/domain/overview_figures.h"

#include <algorithm>

#include "core/utils/month.h"

namespace vellumar {

MonthFlow thisMonthFlow(const std::vector<TxRecord>& thisMonth, FxTable& fx, const std::string& baseCurrency,
                        const DateTime& now) {
  const std::string key = monthKey(now);
  const auto flows = monthlyFlows(thisMonth, {key}, fx, baseCurrency);
  return flows.empty() ? MonthFlow{key, 0, 0} : flows.front();
}

BudgetStatus budgetStatusOf(const BudgetProgress& budget) {
  BudgetStatus s;
  if (budget.budgetMinor == 0) return s;
  const __int128 spent = budget.spentMinor;
  const __int128 limit = budget.budgetMinor;
  s.ratio = std::clamp(static_cast<double>(budget.spentMinor) / static_cast<double>(budget.budgetMinor), 0.0, 1.0);
  // The ratio is compared on the integers: spent > budget is over, spent ≥ 0.8 × budget is near
  // (for a negative budget the quotient's sign flips the comparisons, as a real division would).
  const bool positive = limit > 0;
  const bool over = positive ? spent > limit : spent < limit;
  const bool near = positive ? spent * 10 >= limit * 8 : spent * 10 <= limit * 8;
  if (over) {
    s.text = "  已超支";
    s.tone = BudgetTone::Over;
  } else if (near) {
    s.text = "  接近上限";
    s.tone = BudgetTone::Near;
  }
  return s;
}

std::string recentTxTitle(const TxRecord& tx, const std::optional<CategoryTree>& tree) {
  // By its type: a transfer an earlier build stored with a category is still a transfer, and an
  // expense whose category was deleted is no transfer.
  if (tx.type == TxType::transfer) return "转账";
  if (!tree) return "";
  return tree->fullName(tx.categoryId);
}

std::vector<TxRecord> recentTransactions(const std::vector<TxRecord>& thisMonth) {
  const std::size_t n = std::min(thisMonth.size(), kRecentTxCount);
  return {thisMonth.begin(), thisMonth.begin() + static_cast<std::ptrdiff_t>(n)};
}

bool reviewedThisMonth(const std::optional<std::string>& storedMonth, const std::string& currentMonthKey) {
  return storedMonth && *storedMonth == currentMonthKey;
}

}  // namespace vellumar
