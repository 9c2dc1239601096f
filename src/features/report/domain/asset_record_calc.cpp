/*
 * Derives the asset-records tab's figures from stored records and raw transactions: suggested
 * values, the change against the previous period, labels and tile lists. Periods are plain
 * strings. periodMonths and previousPeriod turn a period into its months or its neighbour period,
 * and the other functions look those up. The tile builders go through figuresOf, which pairs
 * recordOfPeriod with deltaVsPrevious, so a duplicated period resolves to its last record in both.
 * Money arithmetic goes through subMinor and MinorSum.
 */
#include "features/report/domain/asset_record_calc.h"

#include <algorithm>
#include <map>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/report/domain/report_calc.h"
#include "features/report/domain/report_window.h"

namespace vellumar {

namespace {

}  // namespace

std::optional<int> yearOfPeriod(std::string_view period) {
  if (period.size() != 4) return std::nullopt;
  int year = 0;
  for (char c : period) {
    if (c < '0' || c > '9') return std::nullopt;
    // Cannot overflow: four digits give at most 9999.
    year = year * 10 + (c - '0');
  }
  return year;
}

std::vector<std::string> periodMonths(std::string_view period, const DateTime& now) {
  std::vector<std::string> out;
  if (!isYearPeriod(period)) {
    // Month keys are compared as text, which matches date order for zero-padded keys such as
    // "2024-03" and "2024-11".
    if (std::string(period) <= monthKey(now)) out.emplace_back(period);
    return out;
  }
  const auto year = yearOfPeriod(period);
  if (!year || *year > now.year()) return out;
  // With now in 2025-05, "2024" gives 12 months and "2025" gives 5; "2026" was already turned away
  // above.
  const int last = *year < now.year() ? 12 : now.month();
  for (int m = 1; m <= last; ++m) out.push_back(monthKey(DateTime::local(*year, m, 1)));
  return out;
}

AssetSuggestion suggestAssetRecord(std::string_view period, const std::vector<TxRecord>& transactions,
                                   const std::vector<BalanceRecord>& balances, const std::vector<Account>& accounts,
                                   FxTable& fx, const std::string& baseCurrency, const DateTime& now) {
  const auto months = periodMonths(period, now);
  // A future period returns zeros here, so the net-worth series is only built for a non-empty
  // month list.
  if (months.empty()) return {};
  MinorSum income, expense;
  for (const auto& flow : monthlyFlows(transactions, months, fx, baseCurrency)) {
    income += flow.incomeMinor;
    expense += flow.expenseMinor;
  }
  const auto series = netWorthSeries(balances, accounts, months, fx, baseCurrency);
  // The struct's order is expense, income, net worth; back() belongs to the latest month that is
  // not in the future.
  return {expense.value(), income.value(), series.back().netMinor()};
}

std::optional<std::string> previousPeriod(std::string_view period) {
  if (isYearPeriod(period)) {
    const auto year = yearOfPeriod(period);
    if (!year) return std::nullopt;
    return std::to_string(*year - 1);
  }
  try {
    // An ArgumentError from reading or shifting the key becomes nothing rather than reaching the
    // caller.
    return monthKey(addMonths(parseMonthKey(period), -1));
  } catch (const ArgumentError&) {
    return std::nullopt;
  }
}

std::optional<int64_t> deltaVsPrevious(const std::vector<AssetRecord>& records, std::string_view period) {
  const auto previous = previousPeriod(period);
  if (!previous) return std::nullopt;
  std::map<std::string, int64_t, std::less<>> netWorthOf;
  // Assigning in input order lets a later record of a period overwrite an earlier one; std::less<>
  // lets find take the string_view directly.
  for (const auto& r : records) netWorthOf[r.period] = r.netWorthMinor;
  const auto now = netWorthOf.find(period);
  const auto before = netWorthOf.find(*previous);
  if (now == netWorthOf.end() || before == netWorthOf.end()) return std::nullopt;
  // For example, a net worth of 1500 for 2024-01 against 1200 for 2023-12 gives 300.
  return subMinor(now->second, before->second);
}

std::optional<AssetRecord> recordOfPeriod(const std::vector<AssetRecord>& records, std::string_view period) {
  std::optional<AssetRecord> found;
  for (const auto& r : records) {
    // There is no break, so the last matching record wins, matching the overwrite in
    // deltaVsPrevious.
    if (r.period == period) found = r;
  }
  return found;
}

std::pair<int, int> assetYearRange(const DateTime& now) { return {now.year() - 50, now.year() + 50}; }

std::string assetPeriodLabel(std::string_view period) {
  if (isYearPeriod(period)) return std::string(period) + " 年";
  const auto pieces = text::split(period, "-");
  if (pieces.size() >= 2) {
    std::string month = pieces[1];
    while (month.size() > 1 && month.front() == '0') month.erase(month.begin());
    return pieces[0] + " 年 " + month + " 月";
  }
  // Text without a dash is returned unchanged.
  return std::string(period);
}

int64_t effectiveSurplus(const AssetRecord& record) {
  // A stored surplus takes precedence even when it is 0, because only its absence falls through to
  // income minus expense.
  if (record.surplusMinor) return *record.surplusMinor;
  return subMinor(record.incomeMinor, record.expenseMinor);
}

namespace {

AssetPeriodFigures figuresOf(const std::vector<AssetRecord>& records, const std::string& period) {
  AssetPeriodFigures f{period, recordOfPeriod(records, period), std::nullopt};
  // The change is looked up only when the tile has a record of its own.
  if (f.record) f.deltaMinor = deltaVsPrevious(records, period);
  return f;
}

}  // namespace

std::vector<AssetPeriodFigures> monthTilesOf(const std::vector<AssetRecord>& records, int year) {
  std::vector<AssetPeriodFigures> out;
  out.reserve(12);
  for (int m = 1; m <= 12; ++m) out.push_back(figuresOf(records, monthKey(DateTime::local(year, m, 1))));
  return out;
}

std::vector<AssetPeriodFigures> yearTilesOf(const std::vector<AssetRecord>& records) {
  std::vector<std::string> periods;
  for (const auto& r : yearRecordsOf(records)) periods.push_back(r.period);
  // The list is sorted descending before unique, because unique only drops adjacent repeats; for
  // four-digit years, text order is year order.
  std::sort(periods.begin(), periods.end(), std::greater<>());
  periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
  std::vector<AssetPeriodFigures> out;
  out.reserve(periods.size());
  for (const auto& p : periods) out.push_back(figuresOf(records, p));
  return out;
}

std::vector<AssetRecord> monthRecordsOf(const std::vector<AssetRecord>& records, int year) {
  const std::string prefix = std::to_string(year) + "-";
  std::vector<AssetRecord> out;
  for (const auto& r : records)
    if (!isYearPeriod(r.period) && r.period.rfind(prefix, 0) == 0) out.push_back(r);
  return out;
}

std::vector<AssetRecord> yearRecordsOf(const std::vector<AssetRecord>& records) {
  std::vector<AssetRecord> out;
  for (const auto& r : records)
    if (isYearPeriod(r.period)) out.push_back(r);
  return out;
}

std::vector<AssetRecordLine> recordLinesOf(std::vector<AssetRecord> records) {
  // Sorting the by-value copy leaves the caller's list as it was; records of the same period may
  // end up in either order because std::sort is not stable.
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.period < b.period; });
  std::vector<AssetRecordLine> out;
  out.reserve(records.size());
  for (auto& r : records) {
    // The surplus is worked out before r is moved into the line below.
    const int64_t surplus = effectiveSurplus(r);
    const bool onlySurplus = r.incomeMinor == 0 && r.expenseMinor == 0 && r.surplusMinor.has_value();
    out.push_back({std::move(r), surplus, onlySurplus});
  }
  return out;
}

}  // namespace vellumar
