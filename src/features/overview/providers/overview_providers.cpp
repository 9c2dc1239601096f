/*
 * Registers the overview's providers on AppState: each takes its inputs through s.get and
 * recomputes when they change. The figures and the goal board are built by derived from other
 * providers, while the half-year flows are read from the database by a closure that carries copied
 * ledger, rate and month values. Building the goal board also seeds missing goal baselines and
 * stores them on a background job, keeping the seeds in a shared list so boards computed before
 * the setting is read back reuse them. markMonthReviewed and resetGoalBaseline are the page's
 * writes.
 */
#include "features/overview/providers/overview_providers.h"

#include <memory>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/providers/account_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/preference/providers/preference_providers.h"
#include "features/report/providers/report_providers.h"
#include "core/db/settings_repository.h"
#include "features/snapshot/domain/key_metrics.h"
#include "features/snapshot/domain/snapshot_rows.h"
#include "features/snapshot/domain/snapshot_totals.h"
#include "features/transaction/data/transaction_repository.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "shared/state/derived.h"

namespace vellumar {

namespace {

// Months of flows that feed yearlySurplus.
constexpr int kHalfYearMonths = 6;

// Converts for yearlySurplus, keeping the records' order.
std::vector<SnapshotAssetRecord> snapshotRecords(const std::vector<AssetRecord>& records) {
  std::vector<SnapshotAssetRecord> out;
  out.reserve(records.size());
  for (const AssetRecord& r : records) out.push_back(toSnapshotAssetRecord(r));
  return out;
}

}  // namespace

const ProviderKey<SettingValue> reviewedMonthProvider{"reviewedMonthProvider", [](AppState& s) {
  auto* setting = s.get(settingProvider, kReviewedMonthKey);
  return derived<SettingValue>({setting}, [setting] { return need(setting); });
}};

const ProviderKey<OverviewFigures> overviewFiguresProvider{"overviewFiguresProvider", [](AppState& s) {
  auto* ledger = s.get(currentLedgerProvider);
  auto* summary = s.get(balanceSummaryProvider);
  auto* month = s.get(thisMonthTxProvider);
  auto* fx = s.get(fxTableProvider);
  return derived<OverviewFigures>({ledger, summary, month, fx}, [=] {
    // Only the summary's and the month's errors fail the figures; without a ledger the base
    // currency falls back to CNY, and without rates the table stays empty.
    for (ProviderBase* input : std::initializer_list<ProviderBase*>{summary, month})
      if (input->hasError()) throw ProviderFailed(input->errorText());
    const std::string base = ledger->hasData() ? ledger->value()->baseCurrency : std::string("CNY");
    // A copy of the rates: the page's sums do not add to the codes the summary reports missing.
    FxTable rates;
    if (fx->hasData() && *fx->value()) rates = **fx->value();
    OverviewFigures out;
    // Net worth reads 0 until the summary has data.
    out.netWorthMinor = summary->hasData() ? summary->value()->netMinor() : 0;
    // An empty month gives thisMonthFlow a zero flow under the current month key.
    out.month = thisMonthFlow(month->valueOr({}), rates, base, clock::now());
    return out;
  });
}};

const ProviderKey<std::vector<MonthFlow>> halfYearFlowsProvider{"halfYearFlowsProvider", [](AppState& s) {
  auto* ledger = s.get(currentLedgerProvider);
  auto* fx = s.get(fxTableProvider);
  auto p = std::make_unique<Provider<std::vector<MonthFlow>>>();
  p->dependsOn(ledger);
  p->dependsOn(fx);
  // A new or changed transaction moves these months' flows.
  p->reads({"transactions"});
  // Without a ledger or rates the read returns no months; otherwise the closure captures the id,
  // base currency, rates and keys by value, so it does not touch the providers.
  p->readsWith([ledger, fx]() -> Provider<std::vector<MonthFlow>>::Read {
    if (!ledger->hasData() || !fx->hasData() || !*fx->value())
      return [](AppDatabase&) { return std::vector<MonthFlow>{}; };
    // The month keys are fixed when the read is built, from the time then.
    const std::vector<std::string> keys = snapshotMonthKeys(clock::now(), kHalfYearMonths);
    return [id = ledger->value()->id, base = ledger->value()->baseCurrency, rates = *fx->value(), keys](AppDatabase& db) {
      // One query over the span of the keys, then split into the months by monthlyFlows.
      const auto [from, to] = snapshotRangeBounds(keys);
      auto txs = TransactionRepository(db).list(id, TxFilter{from, to});
      return monthlyFlows(txs, keys, *rates, base);
    };
  });
  return p;
}};

const ProviderKey<GoalBoard> goalProgressProvider{"goalProgressProvider", [](AppState& s) {
  auto* ledger = s.get(currentLedgerProvider);
  auto* profile = s.get(preferenceProvider);
  auto* fx = s.get(fxTableProvider);
  auto* accounts = s.get(accountsProvider);
  auto* groups = s.get(accountGroupsProvider);
  auto* records = s.get(assetRecordsProvider);
  auto* flows = s.get(halfYearFlowsProvider);
  auto* baselines = s.get(settingProvider, kGoalBaselinesKey);
  // Seeds written on a worker but not yet read back: a board computed meanwhile uses the same ones
  // instead of seeding (and writing) again with another day's base.
  auto pending = std::make_shared<GoalBaselines>();
  // s is captured by reference for background(); pending is a shared_ptr, so every recompute sees
  // the same seeds.
  return derived<GoalBoard>({ledger, profile, fx, accounts, groups, records, flows, baselines}, [=, &s] {
    if (!ledger->hasData()) return GoalBoard{};
    const std::vector<FinancialGoal> goals = trackedGoals(need(profile));
    if (goals.empty()) return GoalBoard{};
    for (ProviderBase* gate : std::initializer_list<ProviderBase*>{fx, accounts, groups})
      if (gate->hasError()) throw ProviderFailed(gate->errorText());
    // "正在计算…" while rates, accounts or groups are still loading.
    if (!fx->hasData() || !*fx->value() || !accounts->hasData() || !groups->hasData())
      return GoalBoard{{}, std::string("正在计算…")};

    const Ledger& l = *ledger->value();
    const auto rows = toSnapshotAccounts(countedAccounts(*accounts->value()), groupsById(*groups->value()),
                                         **fx->value(), l.baseCurrency);
    const int64_t base = financialBaseMinor(rows);
    // A base below one minor unit seeds no baseline.
    if (base < 1) return GoalBoard{{}, std::string("基准待定")};

    const Preference& pref = *profile->value();
    const YearlySurplus surplus = yearlySurplus(pref, snapshotRecords(need(records)), need(flows));

    const DateTime now = clock::now();
    GoalBaselines stored = decodeGoalBaselines(need(baselines));
    std::vector<std::string> names;
    for (const FinancialGoal& g : goals) names.push_back(g.name);
    // Pending seeds fill names the stored setting lacks, so a recompute before the write lands
    // finds them and seeds nothing new; a stored entry wins over a pending one.
    for (const auto& [name, seed] : *pending)
      if (!findBaseline(stored, name)) stored.emplace_back(name, seed);
    // Seeds are appended after this index, so only the new entries go to pending.
    const std::size_t known = stored.size();
    if (seedBaselines(stored, names, now, base)) {
      pending->insert(pending->end(), stored.begin() + static_cast<std::ptrdiff_t>(known), stored.end());
      // Stored on a worker: the window's thread runs no statement. Quiet: the next board seeds again.
      s.background().run(
          [text = encodeGoalBaselines(stored)](JobContext& job) {
            SettingsRepository(job.db()).set(kGoalBaselinesKey, text);
          },
          JobOptions{.quiet = true});
    }

    GoalBoard board;
    for (const FinancialGoal& g : goals) {
      std::optional<Decimal> yearly;
      // The yearly surplus less the education cost within the goal's years spread evenly: e.g.
      // 50000 − 100000 ÷ 10 = 40000.
      if (surplus.yuan)
        yearly = *surplus.yuan - Decimal::fromInt(educationYuanWithin(pref.kidsEducation, now.year(), *g.years)) /
                                     Decimal::fromInt(*g.years);
      const GoalBaseline* b = findBaseline(stored, g.name);
      board.goals.push_back(goalProgress(b ? std::optional<GoalBaseline>(*b) : std::nullopt, base, g, surplus.reason,
                                         yearly, now));
    }
    return board;
  });
}};

void markMonthReviewed(AppState& state, QWidget* context) {
  // Stores the month key of now, which reviewedThisMonth compares against.
  storeSetting(state, context, kReviewedMonthKey, monthKey(clock::now()));
}

void resetGoalBaseline(AppState& state, QWidget* context, const GoalProgress& progress) {
  // A base ≤ 0 is never made a baseline, matching the blocked rows of goalProgress.
  if (progress.currentMinor <= 0) return;
  // Read and written in one go on a worker, so a seed stored meanwhile is kept.
  state.write(context, [name = progress.name, baseline = GoalBaseline{calendarDate(clock::now()), progress.currentMinor}](
                           AppDatabase& db) {
    SettingsRepository settings(db);
    // Only the named entry changes; every other entry is written back as read.
    db.transaction([&] {
      GoalBaselines stored = decodeGoalBaselines(settings.get(kGoalBaselinesKey));
      setBaseline(stored, name, baseline);
      settings.set(kGoalBaselinesKey, encodeGoalBaselines(stored));
    });
  });
}

}  // namespace vellumar
