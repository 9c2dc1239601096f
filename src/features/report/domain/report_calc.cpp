/*
 * Computes the report figures from rows held in memory, converting every amount into the base
 * currency through FxTable::convert. Each of the three tallies takes one TxAmount per add() call
 * and builds its output in result(). monthlyFlows, budgetProgress and categoryShares only feed a
 * vector through them, so rows streamed from elsewhere can be fed the same way. Sums are kept in
 * MinorSum, and ratios go through exactRatio from the integers. netWorthSeries works alone: it
 * sorts each account's balance rows and converts each row at most once per call.
 */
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
  // The difference is widened to __int128 so that income − expense cannot overflow before the
  // division. For example, income 10000 and expense 12500 give −2500 ÷ 10000 = −0.25.
  return exactRatio(static_cast<__int128>(incomeMinor) - expenseMinor, incomeMinor);
}

int64_t MonthFlow::surplusMinor() const { return subMinor(incomeMinor, expenseMinor); }

int64_t NetWorthPoint::netMinor() const { return subMinor(assetsMinor, liabilitiesMinor); }

std::vector<BudgetEntry> budgetEntriesOf(const std::vector<Budget>& budgets) {
  std::vector<BudgetEntry> out;
  out.reserve(budgets.size());
  // The entries keep the budgets' order, which the tally and its output follow.
  for (const auto& b : budgets) out.push_back({b.id, b.categoryId, b.amountMinor});
  return out;
}

MonthFlowTally::MonthFlowTally(const std::vector<std::string>& monthKeys, FxTable& fx,
                               const std::string& baseCurrency)
    : keys_(monthKeys), fx_(fx), base_(baseCurrency) {
  // Only the given months are summed; the local month of a transaction is found from the months'
  // bounds, which is the same as its month key without a calendar look-up per row.
  std::map<std::string, std::size_t> slotOf;
  slotOfKey_.reserve(keys_.size());
  for (const auto& key : keys_) {
    // slotOf.size() is read before the insert, so a new key gets the next free slot and a repeated
    // key finds its earlier one. For example, keys "2026-01", "2026-02", "2026-01" get slots 0, 1,
    // 0.
    const auto [it, added] = slotOf.emplace(key, slotOf.size());
    slotOfKey_.push_back(it->second);
    // A repeated key adds no second bound, so each transaction is counted once and both copies of
    // the key read the same sums.
    if (!added) continue;
    // A key that does not read back as itself ("2026-1", "") names no month of any transaction.
    DateTime start;
    try {
      start = parseMonthKey(key);
    } catch (const ArgumentError&) {
      continue;
    }
    // A key that gets no bound still keeps its slot, so result() reports it with 0 income and 0
    // expense.
    if (monthKey(start) != key) continue;
    bounds_.push_back({start.ms, nextMonthStart(start).ms, it->second});
  }
  // Sorting by start lets add() binary-search. Distinct valid months never overlap, so at most one
  // bound can contain a given time.
  std::sort(bounds_.begin(), bounds_.end(), [](const Bound& a, const Bound& b) { return a.fromMs < b.fromMs; });
  // There is one pair of sums per distinct key, including keys that have no bound.
  sums_.resize(slotOf.size());
}

void MonthFlowTally::add(const TxAmount& tx) {
  // Every transaction is converted, so a transfer's currency joins the missing set too.
  const int64_t amount = toBase(fx_, tx.amountMinor, tx.currency, base_);
  if (tx.type == TxType::transfer) return;
  const int64_t at = tx.occurredAtMs;
  // upper_bound finds the first month that starts after the time, and the one before it is the
  // only candidate. For example, with January, February and March, a time in February lands on
  // March and then steps back.
  auto it = std::upper_bound(bounds_.begin(), bounds_.end(), at, [](int64_t v, const Bound& b) { return v < b.fromMs; });
  // Times before the first month are dropped.
  if (it == bounds_.begin()) return;
  --it;
  // Times in a gap between the given months, or after the last month, fall past the candidate's
  // end and are dropped.
  if (at >= it->toMs) return;
  auto& [income, expense] = sums_[it->slot];
  // Transfers have already returned, so every other type that is not income counts as expense.
  if (tx.type == TxType::income) {
    income += amount;
  } else {
    expense += amount;
  }
}

std::vector<MonthFlow> MonthFlowTally::result() const {
  std::vector<MonthFlow> out;
  out.reserve(keys_.size());
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    // Every key, repeated or not, reads its slot, so the output has one entry per key in the given
    // order.
    const auto& [income, expense] = sums_[slotOfKey_[i]];
    out.push_back({keys_[i], income.value(), expense.value()});
  }
  return out;
}

std::vector<MonthFlow> monthlyFlows(const std::vector<TxRecord>& transactions, const std::vector<std::string>& monthKeys,
                                    FxTable& fx, const std::string& baseCurrency) {
  MonthFlowTally tally(monthKeys, fx, baseCurrency);
  for (const auto& tx : transactions) tally.add(TxAmount::of(tx));
  return tally.result();
}

std::vector<NetWorthPoint> netWorthSeries(const std::vector<BalanceRecord>& balances,
                                          const std::vector<Account>& accounts,
                                          const std::vector<std::string>& monthKeys, FxTable& fx,
                                          const std::string& baseCurrency) {
  std::unordered_map<int64_t, std::vector<const BalanceRecord*>> rowsOf;
  for (const auto& row : balances) rowsOf[row.accountId].push_back(&row);
  // "YYYY-MM" texts sort chronologically. stable_sort keeps the given order of rows with the same
  // month, so the upper_bound below picks the last of them.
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
    // Accounts left out of statistics, and accounts without any balance row, add nothing to any
    // month.
    if (!a.includeInStats) continue;
    const auto it = rowsOf.find(a.id);
    if (it == rowsOf.end()) continue;
    // The cache starts empty for every row, so a row is converted only when some month uses it,
    // and only once across all months.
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
      // When no row falls at or before the month, the account adds nothing. For example, with rows
      // "2026-03" and "2026-05", month "2026-02" takes nothing and "2026-04" takes the "2026-03"
      // row.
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

BudgetTally::BudgetTally(const std::vector<BudgetEntry>& budgets, const CategoryTree& tree, FxTable& fx,
                         const std::string& baseCurrency)
    : budgets_(budgets), tree_(tree), fx_(fx), base_(baseCurrency), spent_(budgets.size()) {}

void BudgetTally::add(const TxAmount& tx) {
  // Only expenses count against budgets; other types return before any category look-up.
  if (tx.type != TxType::expense) return;
  // The root id is compared with each budget's category, which is how a budget on a top-level
  // category also takes its children's expenses.
  const std::optional<int64_t> rootId = tree_.rootIdOf(tx.categoryId);
  std::optional<int64_t> converted;  // on first match, so only counted rows look up rates
  for (std::size_t i = 0; i < budgets_.size(); ++i) {
    const BudgetEntry& b = budgets_[i];
    // A budget without a category matches every expense. One transaction can match several
    // budgets, such as the total budget and its category's budget, and is added to each of them.
    const bool matches = !b.categoryId || tx.categoryId == b.categoryId || (rootId && rootId == b.categoryId);
    if (!matches) continue;
    if (!converted) converted = toBase(fx_, tx.amountMinor, tx.currency, base_);
    spent_[i] += *converted;
  }
}

std::vector<BudgetProgress> BudgetTally::result() const {
  std::vector<BudgetProgress> out;
  out.reserve(budgets_.size());
  for (std::size_t i = 0; i < budgets_.size(); ++i) {
    const BudgetEntry& b = budgets_[i];
    // A budget on a category is labelled with the tree's full name, and one without a category
    // with kTotalBudgetLabel. budgetMinor is copied unconverted.
    out.push_back({b.categoryId ? tree_.fullName(b.categoryId) : std::string(kTotalBudgetLabel), b.amountMinor,
                   spent_[i].value()});
  }
  return out;
}

std::vector<BudgetProgress> budgetProgress(const std::vector<BudgetEntry>& budgets,
                                           const std::vector<TxRecord>& transactions, const CategoryTree& tree,
                                           FxTable& fx, const std::string& baseCurrency) {
  BudgetTally tally(budgets, tree, fx, baseCurrency);
  for (const auto& tx : transactions) tally.add(TxAmount::of(tx));
  return tally.result();
}

CategoryShareTally::CategoryShareTally(const CategoryTree& tree, TxType type, FxTable& fx,
                                       const std::string& baseCurrency)
    : tree_(tree), type_(type), fx_(fx), base_(baseCurrency) {}

void CategoryShareTally::add(const TxAmount& tx, FeedOrder order) {
  if (tx.type != type_) return;
  std::optional<int64_t> groupId;
  // A known category groups under its parent, or under itself when it has none. An unknown or
  // absent category leaves groupId empty, and that forms one group of its own.
  if (const auto* c = tree_.byId(tx.categoryId)) groupId = c->parentId ? *c->parentId : c->id;
  const int64_t amount = toBase(fx_, tx.amountMinor, tx.currency, base_);
  // indexOf_ maps a group id to its position in groups_. A new group starts with the order of the
  // row that created it.
  auto [it, added] = indexOf_.emplace(groupId, groups_.size());
  if (added) groups_.push_back({groupId, MinorSum(), order});
  Group& g = groups_[it->second];
  g.sum += amount;
  // Streamed rows need not arrive in key order, so the smallest key seen is kept.
  g.first = std::min(g.first, order);
}

std::vector<CategoryShare> CategoryShareTally::result() const {
  // Groups in order of first appearance.
  std::vector<const Group*> groups;
  groups.reserve(groups_.size());
  for (const auto& g : groups_) groups.push_back(&g);
  // Sorting by first appearance before the stable sort below is what lets equal amounts keep that
  // appearance order.
  std::sort(groups.begin(), groups.end(), [](const Group* a, const Group* b) { return a->first < b->first; });

  MinorSum total;
  for (const auto* g : groups) total += g->sum.value();

  std::vector<CategoryShare> out;
  out.reserve(groups.size());
  for (const auto* g : groups) {
    // A zero total gives every share 0.0 instead of a division by zero.
    const double share = total.value() == 0 ? 0.0 : exactRatio(g->sum.value(), total.value());
    out.push_back({tree_.fullName(g->id), g->sum.value(), share});
  }
  // Largest amount first; the sort is stable, so ties keep the appearance order set above.
  std::stable_sort(out.begin(), out.end(),
                   [](const CategoryShare& a, const CategoryShare& b) { return a.amountMinor > b.amountMinor; });
  return out;
}

std::vector<CategoryShare> categoryShares(const std::vector<TxRecord>& transactions, const CategoryTree& tree,
                                          TxType type, FxTable& fx, const std::string& baseCurrency) {
  CategoryShareTally tally(tree, type, fx, baseCurrency);
  int64_t position = 0;
  // Each transaction's index is its key, with 0 as the second part, so the earliest transaction of
  // a group decides that group's place.
  for (const auto& tx : transactions) tally.add(TxAmount::of(tx), {position++, 0});
  return tally.result();
}

}  // namespace vellumar
