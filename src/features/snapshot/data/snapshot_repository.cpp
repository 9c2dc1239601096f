/*
 * Assembles a SnapshotInput for one ledger by reading each table through its own repository and
 * shaping the rows for the renderer; it also writes a finished text as a snapshots row. buildInput
 * fixes `now` once, so the month list, the twelve-month net-worth window, the trade window and the
 * budget month all derive from the same instant. The exchange rates are read once, and the
 * resulting FxTable converts every amount to the ledger's base currency. The range's transactions
 * are streamed a single time into several tallies. save recomputes the range bounds from the
 * input's months.
 */
#include "features/snapshot/data/snapshot_repository.h"

#include <algorithm>

#include "core/db/settings_repository.h"
#include "core/money/amount_range.h"
#include "core/money/minor_units.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "core/utils/sha256.h"
#include "core/utils/text.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/budget/data/budget_repository.h"
#include "features/category/data/category_repository.h"
#include "features/preference/data/preference_repository.h"
#include "features/preference/domain/prompt_templates.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/report/data/report_queries.h"
#include "features/settings/data/fx_repository.h"
#include "features/snapshot/domain/snapshot_rows.h"
#include "features/snapshot/domain/trade_log.h"
#include "features/trade/data/trade_repository.h"
#include "features/transaction/data/transaction_repository.h"

namespace vellumar {

namespace {

// Holds the rates as (currency, CNY per unit) pairs in read order, plus the oldest update time
// among the non-CNY rates.
struct FxMeta {
  std::vector<std::pair<std::string, std::string>> rates;
  std::optional<DateTime> updatedAt;
};

FxMeta fxMetaOf(const std::vector<FxRate>& rows) {
  FxMeta meta;
  for (const FxRate& r : rows) {
    meta.rates.emplace_back(r.currency, r.cnyPerUnit);
    // CNY is still listed, but its timestamp plays no part in the age.
    if (r.currency == "CNY") continue;
    const DateTime at = r.updatedAt.toLocal();
    // This keeps the minimum. If USD was updated at 10:00 and EUR at 08:00, the time kept is
    // 08:00. With only CNY rows, or with no rows, it stays empty.
    if (!meta.updatedAt || at < *meta.updatedAt) meta.updatedAt = at;
  }
  return meta;
}

std::optional<LastAdviceInfo> lastAdviceOf(AppDatabase& db, int64_t ledgerId, const std::vector<Account>& accounts,
                                           FxTable& fx, const std::string& baseCurrency) {
  AdviceRepository advice(db);
  const auto session = advice.latestForReview(ledgerId);
  if (!session) return std::nullopt;
  LastAdviceInfo info;
  info.createdAt = session->createdAt.toLocal();
  info.providerModel = session->providerName + " · " + session->model;
  for (const AdviceAction& a : advice.actions(session->id)) info.actions.push_back({a.content, a.done});
  // A summary that is empty after trimming counts as missing, so the first reply's content is
  // used. If there is no reply either, the summary keeps its default.
  if (session->summary && !text::trim(*session->summary).empty()) {
    info.summary = *session->summary;
  } else if (const auto reply = advice.firstReply(session->id)) {
    info.summary = reply->content;
  }
  const std::string month = monthKey(info.createdAt);
  // Net worth for the advice's own month: a one-month balance range and a one-key month list give
  // at most one point.
  const auto points = netWorthSeries(balanceHistoryBetween(db, ledgerId, month, month), accounts, {month}, fx, baseCurrency);
  // A point with zero assets and zero liabilities is treated as no data, so netWorthMinor stays
  // unset rather than 0.
  if (!points.empty() && (points.front().assetsMinor != 0 || points.front().liabilitiesMinor != 0))
    info.netWorthMinor = points.front().netMinor();
  return info;
}

}  // namespace

SnapshotInput SnapshotRepository::buildInput(const Ledger& ledger, const SnapshotOptions& options) {
  SnapshotInput input;
  const std::string& base = ledger.baseCurrency;
  // This is read once; every window below is derived from this value.
  input.generatedAt = clock::now().toLocal();
  const DateTime now = input.generatedAt;
  input.baseCurrency = base;
  input.mask = options.mask;

  // Exchange rates: one read serves the table and its meta data; the rates are listed in the
  // order they are read, not sorted.
  FxRepository fxRepo(db_);
  const std::vector<FxRate> rateRows = fxRepo.listAsRead();
  FxTable fx = FxRepository::toTable(rateRows);
  FxMeta meta = fxMetaOf(rateRows);
  input.fxRates = std::move(meta.rates);
  input.fxUpdatedAt = meta.updatedAt;
  input.fxSource = SettingsRepository(db_).get(kFxSourceKey);

  const std::vector<Account> accounts = AccountRepository(db_).listAll(ledger.id);
  const auto groups = groupsById(AccountGroupRepository(db_).listAll(ledger.id));
  const CategoryTree tree = CategoryRepository(db_).tree(ledger.id);

  // snapshotRangeBounds turns these month keys into the start and end instants that the
  // transaction stream reads.
  input.months = snapshotMonthKeys(now, options.months);
  const auto [rangeStart, rangeEnd] = snapshotRangeBounds(input.months);
  TransactionRepository transactions(db_);
  // For the current month M this runs from M−11 through M, which is 12 keys, independent of
  // options.months.
  const std::vector<std::string> twelveMonths = monthKeysBetween(addMonths(monthStart(now), -11), now);
  // The balance rows those months need, not the whole history.
  const std::vector<BalanceRecord> balances =
      balanceHistoryBetween(db_, ledger.id, twelveMonths.front(), twelveMonths.back());
  const std::vector<Budget> budgets = BudgetRepository(db_).list(ledger.id);
  std::vector<RecurringRule> rules = RecurringRepository(db_, transactions).listAll(ledger.id);
  // The template is looked up once; its default question and its output requirements are used at
  // the end.
  const PromptTemplate& tmpl = templateByKey(options.templateKey);

  input.netWorthSeries = netWorthSeries(balances, accounts, twelveMonths, fx, base);
  for (const AssetRecord& r : AssetRecordRepository(db_).list(ledger.id))
    input.assetRecords.push_back(toSnapshotAssetRecord(r));
  for (const InvestmentPnl& r : InvestmentPnlRepository(db_).list(ledger.id))
    input.pnlRecords.push_back(toSnapshotPnlRecord(r));
  // The trade log shows the trades of its window only, oldest first (date, then id).
  TradeRepository(db_).forEachSince(ledger.id, tradeWindowStart(now),
                                    [&](TradeRecord&& t) { input.trades.push_back(toSnapshotTrade(std::move(t))); });
  input.preference = PreferenceRepository(db_).load();

  // Only counted accounts are listed here, while the net-worth series above was computed from all
  // accounts.
  input.accounts = toSnapshotAccounts(countedAccounts(accounts), groups, fx, base);
  // The range's transactions are read once as a stream into the sums the snapshot shows (per
  // month, per category, this month's budgets); no list of them is built.
  MonthFlowTally flows(input.months, fx, base);
  CategoryShareTally expenseShares(tree, TxType::expense, fx, base);
  CategoryShareTally incomeShares(tree, TxType::income, fx, base);
  const std::vector<BudgetEntry> budgetEntries = budgetEntriesOf(budgets);
  BudgetTally budgetTally(budgetEntries, tree, fx, base);
  // These are this month's bounds in milliseconds, as [from, to). A transaction at exactly the
  // next month's start falls outside and is not budgeted.
  const int64_t thisMonthFrom = monthStart(now).ms, thisMonthTo = nextMonthStart(now).ms;
  // Every amount reaches the flow tally and both share tallies; the FeedOrder goes only to the
  // share tallies.
  forEachTxAmount(db_, ledger.id, rangeStart, rangeEnd, [&](const TxAmount& tx, FeedOrder order) {
    flows.add(tx);
    expenseShares.add(tx, order);
    incomeShares.add(tx, order);
    // Budgets see only the current month, even when the range spans more months.
    if (tx.occurredAtMs >= thisMonthFrom && tx.occurredAtMs < thisMonthTo) budgetTally.add(tx);
  });
  input.monthlyFlows = flows.result();
  input.expenseShares = expenseShares.result();
  input.incomeShares = incomeShares.result();
  for (const RecurringRule& r : rules) {
    // Inactive rules and transfers never become fixed items.
    if (!r.active || r.type == TxType::transfer) continue;
    try {
      input.fixedItems.push_back({r.name, r.type, fx.convert(r.amountMinor, r.currency, base)});
    } catch (const AmountOutOfRangeError&) {
      throw AmountOutOfRangeError("周期记账「" + r.name + "」折合 " + base + " 后超出金额范围（" +
                                  kInt64AmountBoundText + "）");
    }
  }
  input.budgets = budgetTally.result();
  // When includeLast is off, lastAdvice stays empty and the advice tables are not read.
  if (options.includeLast) input.lastAdvice = lastAdviceOf(db_, ledger.id, accounts, fx, base);

  // A question made only of blanks counts as none and is replaced by the template's question; any
  // other question is kept in trimmed form.
  const std::string question = options.question ? text::trim(*options.question) : std::string();
  input.question = question.empty() ? std::string(tmpl.question) : question;
  input.outputRequirements = outputRequirementsFor(tmpl);
  return input;
}

int64_t SnapshotRepository::save(const std::string& contentMd, const SnapshotInput& input, int64_t ledgerId,
                                 const std::string& templateKey) {
  // This is the same call buildInput used, so the stored range matches the months that were
  // gathered.
  const auto [rangeStart, rangeEnd] = snapshotRangeBounds(input.months);
  return db::insert(db_, SnapshotsCompanion()
                             .set(&FinanceSnapshot::ledgerId, ledgerId)
                             .set(&FinanceSnapshot::formatVersion, int64_t{kSnapshotFormatVersion})
                             .set(&FinanceSnapshot::maskLevel, input.mask)
                             .set(&FinanceSnapshot::rangeStart, rangeStart)
                             .set(&FinanceSnapshot::rangeEnd, rangeEnd)
                             .set(&FinanceSnapshot::templateKey, templateKey)
                             .set(&FinanceSnapshot::question, input.question)
                             .set(&FinanceSnapshot::contentMd, contentMd)
                             .set(&FinanceSnapshot::sha256, sha256Hex(contentMd)));
}

std::optional<FinanceSnapshot> SnapshotRepository::byId(int64_t id) {
  // The id is bound as a parameter, not spliced into the SQL text.
  return db::selectOne<FinanceSnapshot>(db_, "WHERE \"id\" = ?", id);
}

}  // namespace vellumar
