/*
 * Wires the report's derived values to their sources. ReportWatchers owns the user's choices and
 * the ledger-scoped lists. Each derived watcher follows the current ledger and the inputs it
 * reads, recomputes on their emissions and stays loading until every input belongs to that ledger.
 * Transaction lists come from rangeTx, which hands out one shared list per (from, to) through a
 * weak-pointer cache. TxRangeSlot keeps a watcher's current list alive and subscribed, swapping it
 * when the computed range changes. Members are built in declaration order, so whatever a derived
 * watcher follows in its constructor must already exist.
 */
#include "features/report/data/report_watchers.h"

#include <algorithm>

#include "core/utils/clock.h"
#include "core/utils/month.h"

namespace vellumar {

namespace {

// The current ledger, when there is one.
const Ledger* ledgerOf(const db::QueryWatcher<Ledger>& current) {
  // A ledger that is loading or failed reads as no ledger, so dependents show loading rather than
  // its error.
  const auto& r = current.current();
  return r.ok() ? &*r.value : nullptr;
}

// The value of a list of the current ledger; nothing while it is loading or still scoped to
// another ledger.
template <class T>
const T* scopedValue(const LedgerScopedWatcher<T>& list, int64_t ledgerId) {
  // A list still holding the previous ledger's rows after a switch counts as loading, so no value
  // mixes two ledgers.
  if (list.ledgerId() != ledgerId) return nullptr;
  const auto& r = list.current();
  return r.ok() ? &*r.value : nullptr;
}

}  // namespace

std::vector<BalanceRecord> balanceHistoryOf(db::Database& db, int64_t ledgerId) {
  return db::query<BalanceRecord>(db, kBalanceHistorySql, ledgerId);
}

// ---- TxRangeSlot ----------------------------------------------------------------------------------

CurrentTxListWatcher& TxRangeSlot::at(ReportWatchers& hub, const DateRange& range, std::function<void()> onChange) {
  // The subscription is dropped before list_ is replaced, so it cannot outlive the old list, which
  // the reassignment may destroy when no one else shares it.
  if (!list_ || range_ != range) {
    sub_.reset();
    list_ = hub.rangeTx(range);
    range_ = range;
    // listen reports at once. Called from inside compute, that call reaches recompute while
    // computing, which only marks another pass.
    sub_ = list_->listen([onChange = std::move(onChange)](const auto&) { onChange(); });
  }
  return *list_;
}

// ---- RangeTxWatcher -------------------------------------------------------------------------------

RangeTxWatcher::RangeTxWatcher(ReportWatchers& hub, std::function<DateRange()> range)
    : hub_(hub), range_(std::move(range)) {
  // No source is followed here. This first compute is what subscribes the slot to the range's list
  // and gives the initial result.
  recompute();
}

RangeTxWatcher::Result RangeTxWatcher::compute() {
  // range_() is evaluated at every compute, so thisMonthTx moves to a new month on the first
  // recompute after the clock crosses into it.
  auto& list = slot_.at(hub_, range_(), [this] { recompute(); });
  // Records whose ledger the passed-on list holds, so followers can refuse a list of the previous
  // ledger.
  ledgerId_ = list.ledgerId();
  return list.current();
}

// ---- AssetHistoryWatcher ----------------------------------------------------------------------------

AssetHistoryWatcher::AssetHistoryWatcher(ReportWatchers& hub) : hub_(hub) {
  // The ledger and the months choice decide the window start; the inner watcher itself is
  // subscribed in compute.
  follow(*hub_.bookkeeping().currentLedger);
  follow(hub_.months);
}

AssetHistoryWatcher::Result AssetHistoryWatcher::compute() {
  const Ledger* ledger = ledgerOf(*hub_.bookkeeping().currentLedger);
  if (!ledger) {
    innerSub_.reset();
    inner_.reset();
    key_.reset();
    // {} is the loading state: no value, no error.
    return {};
  }
  std::pair<int64_t, std::string> key{ledger->id, formatDate(hub_.window().start)};
  // The inner watcher is rebuilt only when the ledger or the window's first day changes; a later
  // "now" inside the same window reuses it.
  if (key_ != key) {
    innerSub_.reset();
    inner_ = hub_.assetHistoryRepository().watch(key.first, key.second);
    key_ = std::move(key);
    innerSub_ = inner_->listen([this](const auto&) { recompute(); });
  }
  return inner_->current();
}

// ---- MonthlyFlowsWatcher ----------------------------------------------------------------------------

MonthlyFlowsWatcher::MonthlyFlowsWatcher(ReportWatchers& hub) : hub_(hub) {
  follow(*hub_.bookkeeping().currentLedger);
  follow(hub_.months);
  follow(hub_.fxTable);
}

MonthlyFlowsWatcher::Result MonthlyFlowsWatcher::compute() {
  const Ledger* ledger = ledgerOf(*hub_.bookkeeping().currentLedger);
  if (!ledger) return {};
  // The window is read once, so the range and the month keys come from the same moment.
  const ReportWindow w = hub_.window();
  auto& list = slot_.at(hub_, w.range(), [this] { recompute(); });
  // The shared list follows the current ledger on its own and may still hold the old one's rows;
  // until it catches up the value stays loading.
  if (list.ledgerId() != ledger->id) return {};
  const auto& txs = list.current();
  if (!txs.ok()) return {std::nullopt, txs.error};
  auto flows = monthlyFlows(*txs.value, w.monthKeys, *hub_.fxTable.get(), ledger->baseCurrency);
  // Only months whose totals are both 0 are dropped; a month with income alone stays.
  std::erase_if(flows, [](const MonthFlow& f) { return f.incomeMinor == 0 && f.expenseMinor == 0; });
  return {std::move(flows), nullptr};
}

// ---- NetWorthSeriesWatcher --------------------------------------------------------------------------

NetWorthSeriesWatcher::NetWorthSeriesWatcher(ReportWatchers& hub) : hub_(hub) {
  follow(*hub_.bookkeeping().currentLedger);
  follow(hub_.months);
  follow(hub_.bookkeeping().accounts);
  follow(hub_.balanceHistory);
  follow(hub_.fxTable);
}

NetWorthSeriesWatcher::Result NetWorthSeriesWatcher::compute() {
  const Ledger* ledger = ledgerOf(*hub_.bookkeeping().currentLedger);
  if (!ledger) return {};
  const auto* accounts = scopedValue(hub_.bookkeeping().accounts, ledger->id);
  if (!accounts) return {};
  // balanceHistory is scoped like the accounts, so it must already belong to this ledger.
  if (hub_.balanceHistory.ledgerId() != ledger->id) return {};
  const auto& rows = hub_.balanceHistory.current();
  if (!rows.ok()) return {std::nullopt, rows.error};
  auto points = netWorthSeries(*rows.value, *accounts, hub_.window().monthKeys, *hub_.fxTable.get(),
                               ledger->baseCurrency);
  // A point is dropped only when assets and liabilities are both 0.
  std::erase_if(points, [](const NetWorthPoint& p) { return p.assetsMinor == 0 && p.liabilitiesMinor == 0; });
  return {std::move(points), nullptr};
}

// ---- BudgetProgressWatcher --------------------------------------------------------------------------

BudgetProgressWatcher::BudgetProgressWatcher(ReportWatchers& hub) : hub_(hub) {
  follow(*hub_.bookkeeping().currentLedger);
  follow(hub_.bookkeeping().categoryTree);
  follow(hub_.bookkeeping().budgets);
  follow(hub_.thisMonthTx);
  follow(hub_.fxTable);
}

BudgetProgressWatcher::Result BudgetProgressWatcher::compute() {
  const Ledger* ledger = ledgerOf(*hub_.bookkeeping().currentLedger);
  if (!ledger) return {};
  const auto* tree = scopedValue(hub_.bookkeeping().categoryTree, ledger->id);
  const auto* budgets = scopedValue(hub_.bookkeeping().budgets, ledger->id);
  // Both the category tree and the budgets must belong to the current ledger before anything is
  // computed.
  if (!tree || !budgets) return {};
  if (hub_.thisMonthTx.ledgerId() != ledger->id) return {};
  const auto& txs = hub_.thisMonthTx.current();
  if (!txs.ok()) return {std::nullopt, txs.error};
  return {budgetProgress(budgetEntriesOf(*budgets), *txs.value, *tree, *hub_.fxTable.get(), ledger->baseCurrency),
          nullptr};
}

// ---- ReportWatchers ---------------------------------------------------------------------------------

ReportWatchers::ReportWatchers(AppDatabase& db, BookkeepingWatchers& book, AssetHistoryRepository& assetHistory,
                               FxTableWatcher* fx)
    : shareMonth(monthStart(clock::now())),
      db_(db),
      book_(book),
      assetHistoryRepo_(assetHistory),
      balanceHistory(*book.currentLedger,
                     [&db](const Ledger& l) {
                       // Accounts are watched too, because the query selects rows through the
                       // accounts' ledger: a change to an account changes which rows belong.
                       return std::make_unique<db::QueryWatcher<std::vector<BalanceRecord>>>(
                           db, std::vector<std::string>{"balance_history", "accounts"},
                           [&db, id = l.id] { return balanceHistoryOf(db, id); });
                     }),
      assetRecords(*book.currentLedger, [&db](const Ledger& l) { return AssetRecordRepository(db).watch(l.id); }),
      investmentPnls(*book.currentLedger,
                     [&db](const Ledger& l) { return InvestmentPnlRepository(db).watch(l.id); }),
      thisMonthTx(*this, [] { return monthRange(clock::now()); }),
      shareMonthTx(*this, [this] { return monthRange(shareMonth.get()); }),
      assetHistory(*this),
      monthlyFlows(*this),
      netWorthSeries(*this),
      budgetProgress(*this) {
  // shareMonthTx's range lambda reads shareMonth, which RangeTxWatcher does not follow by itself;
  // without this, choosing a month would not move the list.
  shareMonthTx.alsoFollow(shareMonth);
  if (fx) {
    // Every table the watcher yields; CNY only while it has none (loading or failed).
    fxSub_ = fx->listen([this](const FxTableWatcher::Result& r) {
      // StateCell::set compares the shared pointers, so each new CNY-only table differs from the
      // last and is published every time.
      fxTable.set(r.ok() && *r.value ? *r.value : std::make_shared<FxTable>());
    });
  }
}

// "Now" is read at each call, so the window follows the clock.
ReportWindow ReportWatchers::window() const { return reportWindow(months.get(), clock::now()); }

std::shared_ptr<CurrentTxListWatcher> ReportWatchers::rangeTx(const DateRange& range) {
  // Expired entries are purged at every call, so the map keeps only ranges someone still holds.
  std::erase_if(ranges_, [](const auto& entry) { return entry.second.expired(); });
  const std::pair<int64_t, int64_t> key{range.from.ms, range.to.ms};
  // lock() fails for an expired entry or a new one that operator[] just inserted empty.
  if (auto shared = ranges_[key].lock()) return shared;
  // The new list follows the current ledger, so one cached range serves whichever ledger is
  // current.
  auto list = std::make_shared<CurrentTxListWatcher>(db_, *book_.currentLedger, TxFilter{range.from, range.to});
  ranges_[key] = list;
  return list;
}

std::shared_ptr<CurrentTxListWatcher> ReportWatchers::periodTx(const std::string& period) {
  // The key is the resulting range, so a period and the same span asked for through rangeTx share
  // one list.
  return rangeTx(periodRange(period));
}

}  // namespace vellumar
