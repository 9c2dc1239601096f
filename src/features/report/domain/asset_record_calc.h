#pragma once
// Calculations of the asset records: the values proposed for a period, the change against the
// previous period, the years that may be chosen and the period's label.
//
//   AssetSuggestion s = suggestAssetRecord("2026", txs, balances, accounts, fx, "CNY", clock::now());
//   std::optional<int64_t> d = deltaVsPrevious(records, "2024-01");   // against 2023-12
//   auto [first, last] = assetYearRange(clock::now());                // now's year ± 50
//   assetPeriodLabel("2024-03")                                       // "2024 年 3 月"
//   monthTilesOf(records, 2024)   yearTilesOf(records)   recordLinesOf(records)   // the tab's figures
// A period of exactly 4 characters is a year ("2024"); any other is a month key ("2024-03").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/tables/all.h"
#include "core/money/fx_table.h"

namespace vellumar {

struct AssetSuggestion {
  int64_t expenseMinor = 0;
  int64_t incomeMinor = 0;
  int64_t netWorthMinor = 0;
  bool operator==(const AssetSuggestion&) const = default;
};

// The year of a year period: exactly four decimal digits ("2024"); nothing for a month key or any
// other text (a damaged four-character period such as "abcd" too).
std::optional<int> yearOfPeriod(std::string_view period);

// The month keys of the period that are not in the future: a past year's twelve months, the
// current year's up to now's month, a month itself when it is not after now's month, else none.
std::vector<std::string> periodMonths(std::string_view period, const DateTime& now);

// Income and expense summed over the period's months (monthlyFlows) and the net worth of its last
// month that is not in the future (netWorthSeries: assets − liabilities); zeros for a future
// period. The surplus is never proposed.
AssetSuggestion suggestAssetRecord(std::string_view period, const std::vector<TxRecord>& transactions,
                                   const std::vector<BalanceRecord>& balances, const std::vector<Account>& accounts,
                                   FxTable& fx, const std::string& baseCurrency, const DateTime& now);

// The period before: the year before a year ("2023" for "2024"), the month before a month
// ("2023-12" for "2024-01"); nothing for a period that cannot be read.
std::optional<std::string> previousPeriod(std::string_view period);

// The period's net worth minus the previous period's; nothing when either record is missing. A
// year compares only with a year record, a month only with a month record. A later record of the
// same period replaces an earlier one.
std::optional<int64_t> deltaVsPrevious(const std::vector<AssetRecord>& records, std::string_view period);

// The record of the period among the records (a later one of the same period wins), or nothing.
std::optional<AssetRecord> recordOfPeriod(const std::vector<AssetRecord>& records, std::string_view period);

// (first year, last year) that may be chosen: now's year − 50 to now's year + 50.
std::pair<int, int> assetYearRange(const DateTime& now);

// "2024 年" for a year, "2024 年 3 月" for a month.
std::string assetPeriodLabel(std::string_view period);

// The stored surplus when there is one, else income minus expense (checked).
int64_t effectiveSurplus(const AssetRecord& record);

// A tile of the asset-records tab: its period, the record of that period if any, and the change
// against the previous period's record when both exist (deltaVsPrevious).
struct AssetPeriodFigures {
  std::string period;
  std::optional<AssetRecord> record;
  std::optional<int64_t> deltaMinor;
  bool operator==(const AssetPeriodFigures&) const = default;
};

// A record as the detail block charts and lists it: its effective surplus, and whether it holds
// only a surplus (income and expense both 0, a surplus stored), whose income and expense show "—".
struct AssetRecordLine {
  AssetRecord record;
  int64_t surplusMinor = 0;
  bool onlySurplus = false;
  bool operator==(const AssetRecordLine&) const = default;
};

// The twelve month tiles of a year ("2024-01" … "2024-12"); a year record is never one of them.
// Changes are checked: one beyond int64 fails with ArgumentError "金额超出范围".
std::vector<AssetPeriodFigures> monthTilesOf(const std::vector<AssetRecord>& records, int year);
// One tile per year record, newest first (checked as above).
std::vector<AssetPeriodFigures> yearTilesOf(const std::vector<AssetRecord>& records);
// The month records of a year (never its year record), in the given order.
std::vector<AssetRecord> monthRecordsOf(const std::vector<AssetRecord>& records, int year);
// The year records, in the given order.
std::vector<AssetRecord> yearRecordsOf(const std::vector<AssetRecord>& records);
// The lines of the detail block, ascending by period (checked as above).
std::vector<AssetRecordLine> recordLinesOf(std::vector<AssetRecord> records);

}  // namespace vellumar
