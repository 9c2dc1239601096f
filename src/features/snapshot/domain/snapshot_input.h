#pragma once
// Everything one financial snapshot shows, gathered once from the ledger (SnapshotRepository::
// buildInput) and then only read: by the masking, the metric and block functions of this folder
// and by the renderer. Nothing here touches the database or the clock; the "now" of every
// computation is SnapshotInput::generatedAt.
//
// Units: every `…Minor` field is a signed count of hundredths. "Base" amounts are converted into
// the ledger's base currency (SnapshotInput::baseCurrency) with the exchange rates of the moment of
// gathering (FxTable::convert: a currency without a stored rate counts 1:1). Fields marked
// "own currency" are not converted. Optional fields are empty exactly where the comment says.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/enums.h"
#include "core/utils/date_time.h"
#include "features/preference/domain/preference.h"
#include "features/report/domain/report_calc.h"

namespace vellumar {

// The format version written in the document's meta block and stored with every saved snapshot.
inline constexpr int kSnapshotFormatVersion = 18;

// One account that counts in statistics and is not hidden.
struct SnapshotAccount {
  AccountKind kind = AccountKind::cash;
  // The account's own sub-label (column kind_label, e.g. "储蓄卡", "房产"); none when not set.
  // Readers that need a label use accountLabel(), which falls back to the kind's display label.
  std::optional<std::string> kindLabel;
  // The name of the account's group; none without a group or when the group id names no group
  // of the ledger (a deleted group).
  std::optional<std::string> groupName;
  // That group's sort order; -1 exactly when groupName is none.
  int64_t groupSortOrder = -1;
  std::string name;
  // As stored (not trimmed); none when not set.
  std::optional<std::string> institution;
  // The account's currency code.
  std::string currency;
  // The balance converted into the base currency. A liability's positive amount is debt.
  int64_t baseMinor = 0;
  // The balance in the account's own currency.
  int64_t balanceMinor = 0;
  // The interest-rate text as stored (percent, e.g. "2.15"); none when not set.
  std::optional<std::string> rate;
  // The maturity date (local date-time as stored); none when not set.
  std::optional<DateTime> maturityDate;
  // Statement and repayment days of the month (credit cards); none when not set.
  std::optional<int64_t> billDay;
  std::optional<int64_t> repayDay;
  // Unrealised holding profit ((latest price − cost price) × quantity) converted into the base
  // currency; none unless quantity, cost price and latest price are all readable numbers.
  std::optional<int64_t> holdingProfitMinor;

  bool operator==(const SnapshotAccount&) const = default;
};

// The label an account is shown and aliased by: its kindLabel, else the kind's display label.
std::string accountLabel(const SnapshotAccount& account);

// One trade, in the trade's own figures (not converted).
struct SnapshotTrade {
  int64_t id = 0;
  DateTime tradeDate;
  TradeMarket market = TradeMarket::cnStock;
  std::string symbol;
  std::string name;
  TradeSide side = TradeSide::buy;
  // Unit price as stored decimal text ("" when the trade records no quantity).
  std::string price;
  // Planned stop-loss and take-profit prices as stored decimal text; none when not planned.
  std::optional<std::string> stopLoss;
  std::optional<std::string> takeProfit;
  // The trade amount in the trade's currency.
  int64_t amountMinor = 0;
  // Whether the trade followed the plan; none when not recorded.
  std::optional<bool> followedPlan;
  // The emotion text as stored; none when not recorded.
  std::optional<std::string> emotion;
  // Realised profit or loss of a sell; none when not recorded.
  std::optional<int64_t> realizedPnlMinor;
  // The buy's reason and the sell's review; none when not written.
  std::optional<std::string> reason;
  std::optional<std::string> review;
  // True when the trade is linked to an advice action item.
  bool linkedToAdvice = false;

  bool operator==(const SnapshotTrade&) const = default;
};

// One investment profit-and-loss record (table investment_pnls), amounts as stored.
struct SnapshotPnlRecord {
  int64_t year = 0;
  std::string channel;     // the channel text as stored ("" possible)
  std::string assetClass;  // as stored
  std::optional<int64_t> principalMinor;  // none when not recorded
  int64_t pnlMinor = 0;
  std::optional<std::string> note;        // the decision note; none when not written

  bool operator==(const SnapshotPnlRecord&) const = default;
};

// One manual asset record (table asset_records), amounts as stored.
struct SnapshotAssetRecord {
  // "YYYY" for a year, "YYYY-MM" for a month, as stored.
  std::string period;
  int64_t netWorthMinor = 0;   // 0 means "not recorded"
  int64_t incomeMinor = 0;
  int64_t expenseMinor = 0;
  std::optional<int64_t> surplusMinor;  // none: the surplus is income − expense (see surplusOf)
  std::optional<std::string> note;

  bool operator==(const SnapshotAssetRecord&) const = default;
};

// The record's surplus: the stored one, else income − expense (checked: "金额超出范围").
int64_t surplusOf(const SnapshotAssetRecord& record);

// One active recurring rule that is not a transfer.
struct SnapshotFixedItem {
  std::string name;
  TxType type = TxType::expense;  // expense or income
  int64_t amountMinor = 0;        // converted into the base currency

  bool operator==(const SnapshotFixedItem&) const = default;
};

// One action item of the last advice session.
struct LastAdviceAction {
  std::string content;
  bool done = false;
  bool operator==(const LastAdviceAction&) const = default;
};

// The newest advice session of the ledger that is done and not dismissed.
struct LastAdviceInfo {
  DateTime createdAt;        // the session's creation time (local)
  std::string providerModel; // provider name + " · " + model
  // The session's summary when it is not blank (kept untrimmed), else the content of its first
  // assistant message, else "".
  std::string summary;
  // Every action item of the session, by id.
  std::vector<LastAdviceAction> actions;
  // Assets − liabilities at the end of the month of createdAt, worked out now from the balance
  // history with today's rates (all accounts counted in statistics, hidden ones too); none when
  // both assets and liabilities of that month are 0.
  std::optional<int64_t> netWorthMinor;

  bool operator==(const LastAdviceInfo&) const = default;
};

struct SnapshotInput {
  // The moment gathering started (local); every "now" of the snapshot.
  DateTime generatedAt;
  // Month keys "YYYY-MM" of the range, oldest first, the current month last; never empty.
  std::vector<std::string> months;
  std::string baseCurrency;
  // Currency code → CNY per unit as stored decimal text, one entry per stored rate row, in the
  // order read (by currency code). Empty when no rate is stored.
  std::vector<std::pair<std::string, std::string>> fxRates;
  // The oldest update time among the stored rates of currencies other than "CNY"; none when
  // there is no such rate.
  std::optional<DateTime> fxUpdatedAt;
  // The setting fx_source (the rate service and date of the last refresh); none when not set.
  std::optional<std::string> fxSource;
  MaskLevel mask = MaskLevel::l1;
  Preference preference;
  // Counted accounts (include_in_stats and not hidden), in the order read.
  std::vector<SnapshotAccount> accounts;
  // Income and expense of each month of `months`, in that order (transfers count in neither).
  std::vector<MonthFlow> monthlyFlows;
  // Expenses and income of the whole range by top-level category, largest first. A share's exact
  // text is shareText(amountMinor, sum of the list's amountMinor) (report/domain/chart_values.h);
  // CategoryShare::share is the same ratio as a double, for charts only.
  std::vector<CategoryShare> expenseShares;
  std::vector<CategoryShare> incomeShares;
  // Active recurring rules that are not transfers, in the order of creation.
  std::vector<SnapshotFixedItem> fixedItems;
  // Month-end assets and liabilities of the current month and the 11 before it, oldest first,
  // over every account counted in statistics (hidden ones too).
  std::vector<NetWorthPoint> netWorthSeries;
  // The ledger's budgets with this month's spending.
  std::vector<BudgetProgress> budgets;
  // None when the review was not asked for or no session qualifies.
  std::optional<LastAdviceInfo> lastAdvice;
  // Manual records in the order read (asset records by period; P&L records by year descending,
  // then channel).
  std::vector<SnapshotAssetRecord> assetRecords;
  std::vector<SnapshotPnlRecord> pnlRecords;
  // The trades of the trade log's window (tradeWindowStart on; others are left out when shown),
  // oldest first (trade date, then id).
  std::vector<SnapshotTrade> trades;
  // The options' question trimmed, or the template's question when that is blank (may be empty
  // for the "custom" template).
  std::string question;
  // The template's numbered output requirements, several lines without a final line feed.
  std::string outputRequirements;

  bool operator==(const SnapshotInput&) const = default;
};

}  // namespace vellumar
