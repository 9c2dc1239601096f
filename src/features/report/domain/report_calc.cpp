#include "features/report/domain/report_calc.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "core/utils/month.h"

namespace vellumar {

namespace {

// num ÷ den from the exact integers: long double holds every int64 exactly, so the only rounding
// is the division's and the final narrowing to double.
double exactRatio(__int128 num, __int128 den) {
  return static_cast<double>(static_cast<long double>(num) / static_cast<long double>(den));
}

int64_t toBase(FxTable& fx, int64_t minor, const std::string& currency, const std::string& base) {
  return fx.convert(minor, currency, base);
}

}  // namespace

std::optional<double> MonthFlow::savingRate() const {
  if (incomeMinor == 0) return std::nullopt;
  return exactRatio(static_cast<__int128>(incomeMinor) - expenseMinor, incomeMinor);
}

int64_t MonthFlow::surplusMinor() const { return subMinor(incomeMinor, expenseMinor); }

int64_t NetWorthPoint::netMinor() const { return subMinor(assetsMinor, liabilitiesMinor); }

std::vector<BudgetEntry> budgetEntriesOf(const std::vector<Budget>& budgets) {
  std::vector<BudgetEntry> out;
  out.reserve(budgets.size());
  for (const auto& b : budgets) out.push_back({b.id, b.categoryId, b.amountMinor});
  return out;
}

std::vector<MonthFlow> monthlyFlows(const std::vector<TxRecord>& transactions, const std::vector<std::string>& monthKeys,
                                    FxTable& fx, const std::string& baseCurrency) {
  struct Sums {
    MinorSum income, expense;
  };
  // Only the given months are summed; the local month of a transaction is found from the months'
  // bounds, which is the same as its month key without a calendar look-up per row.
  struct Bound {
    int64_t fromMs, toMs;
    std::size_t slot;
  };
  std::map<std::string, std::size_t> slotOf;
  std::vector<Bound> bounds;
  for (const auto& key : monthKeys) {
    if (slotOf.count(key)) continue;
    const std::size_t slot = slotOf.size();
    slotOf.emplace(key, slot);
    // A key that does not read back as itself ("2026-1", "") names no month of any transaction.
    DateTime start;
    try {
      start = parseMonthKey(key);
    } catch (const ArgumentError&) {
      continue;
    }
    if (monthKey(start) != key) continue;
    bounds.push_back({start.ms, nextMonthStart(start).ms, slot});
  }
  std::sort(bounds.begin(), bounds.end(), [](const Bound& a, const Bound& b) { return a.fromMs < b.fromMs; });
  std::vector<Sums> sums(slotOf.size());

  for (const auto& tx : transactions) {
    const int64_t amount = toBase(fx, tx.amountMinor, tx.currency, baseCurrency);
    if (tx.type == TxType::transfer) continue;
    const int64_t at = tx.occurredAt.ms;
    auto it = std::upper_bound(bounds.begin(), bounds.end(), at,
                               [](int64_t v, const Bound& b) { return v < b.fromMs; });
    if (it == bounds.begin()) continue;
    --it;
    if (at >= it->toMs) continue;
    Sums& s = sums[it->slot];
    if (tx.type == TxType::income) {
      s.income += amount;
    } else {
      s.expense += amount;
    }
  }

  std::vector<MonthFlow> out;
  out.reserve(monthKeys.size());
  for (const auto& key : monthKeys) {
    const Sums& s = sums[slotOf.at(key)];
    out.push_back({key, s.income.value(), s.expense.value()});
  }
  return out;
}

std::vector<NetWorthPoint> netWorthSeries(const std::vector<BalanceRecord>& balances,
                                          const std::vector<Account>& accounts,
                                          const std::vector<std::string>& monthKeys, FxTable& fx,
                                          const std::string& baseCurrency) {
  std::unordered_map<int64_t, std::vector<const BalanceRecord*>> rowsOf;
  for (const auto& row : balances) rowsOf[row.accountId].push_back(&row);
  for (auto& [id, rows] : rowsOf) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const BalanceRecord* a, const BalanceRecord* b) { return a->month < b->month; });
  }

  struct Kept {
    const Account* account;
    const std::vector<const BalanceRecord*>* rows;
    std::vector<std::optional<int64_t>> converted;  // per row, converted on first use
  };
  std::vector<Kept> kept;
  for (const auto& a : accounts) {
    if (!a.includeInStats) continue;
    const auto it = rowsOf.find(a.id);
    if (it == rowsOf.end()) continue;
    kept.push_back({&a, &it->second, std::vector<std::optional<int64_t>>(it->second.size())});
  }

  std::vector<NetWorthPoint> out;
  out.reserve(monthKeys.size());
  for (const auto& month : monthKeys) {
    MinorSum assets, liabilities;
    for (auto& k : kept) {
      // The last row whose month is not after this one: rows are sorted, so the first row beyond
      // it ends the walk.
      const auto& rows = *k.rows;
      const auto beyond = std::upper_bound(rows.begin(), rows.end(), month,
                                           [](const std::string& m, const BalanceRecord* r) { return m < r->month; });
      if (beyond == rows.begin()) continue;
      const std::size_t idx = static_cast<std::size_t>(beyond - rows.begin()) - 1;
      auto& value = k.converted[idx];
      if (!value) value = toBase(fx, rows[idx]->valueMinor, k.account->currency, baseCurrency);
      if (k.account->kind == AccountKind::liability) {
        liabilities += *value;
      } else {
        assets += *value;
      }
    }
    out.push_back({month, assets.value(), liabilities.value()});
  }
  return out;
}

std::vector<BudgetProgress> budgetProgress(const std::vector<BudgetEntry>& budgets,
                                           const std::vector<TxRecord>& transactions, const CategoryTree& tree,
                                           FxTable& fx, const std::string& baseCurrency) {
  struct Expense {
    const TxRecord* tx;
    std::optional<int64_t> rootId;
    std::optional<int64_t> converted;  // on first match, so only counted rows look up rates
  };
  std::vector<Expense> expenses;
  for (const auto& tx : transactions) {
    if (tx.type == TxType::expense) expenses.push_back({&tx, tree.rootIdOf(tx.categoryId), std::nullopt});
  }

  std::vector<BudgetProgress> out;
  out.reserve(budgets.size());
  for (const auto& b : budgets) {
    MinorSum spent;
    for (auto& e : expenses) {
      const bool matches =
          !b.categoryId || e.tx->categoryId == b.categoryId || (e.rootId && e.rootId == b.categoryId);
      if (!matches) continue;
      if (!e.converted) e.converted = toBase(fx, e.tx->amountMinor, e.tx->currency, baseCurrency);
      spent += *e.converted;
    }
    out.push_back({b.categoryId ? tree.fullName(b.categoryId) : std::string(kTotalBudgetLabel), b.amountMinor,
                   spent.value()});
  }
  return out;
}

std::vector<CategoryShare> categoryShares(const std::vector<TxRecord>& transactions, const CategoryTree& tree,
                                          TxType type, FxTable& fx, const std::string& baseCurrency) {
  struct Group {
    std::optional<int64_t> id;
    MinorSum sum;
  };
  std::vector<Group> groups;  // in order of first appearance
  std::map<std::optional<int64_t>, std::size_t> indexOf;
  for (const auto& tx : transactions) {
    if (tx.type != type) continue;
    std::optional<int64_t> groupId;
    if (const auto* c = tree.byId(tx.categoryId)) groupId = c->parentId ? *c->parentId : c->id;
    const int64_t amount = toBase(fx, tx.amountMinor, tx.currency, baseCurrency);
    auto [it, added] = indexOf.emplace(groupId, groups.size());
    if (added) groups.push_back({groupId, MinorSum()});
    groups[it->second].sum += amount;
  }

  MinorSum total;
  for (const auto& g : groups) total += g.sum.value();

  std::vector<CategoryShare> out;
  out.reserve(groups.size());
  for (const auto& g : groups) {
    const double share = total.value() == 0 ? 0.0 : exactRatio(g.sum.value(), total.value());
    out.push_back({tree.fullName(g.id), g.sum.value(), share});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const CategoryShare& a, const CategoryShare& b) { return a.amountMinor > b.amountMinor; });
  return out;
}

}  // namespace vellumar
