/*
 * Computes return-rate labels and the per-year grouping of investment profit-and-loss records.
 * pnlOverview groups the records by year, newest first, and sums each group and the whole list. It
 * gets each year's rate from yearGroupRateLabel by way of pnlRateRowsOf. Both rate functions
 * format through percentText with the plus sign enabled.
 */
#include "features/report/domain/investment_pnl_calc.h"

#include <map>

#include "core/money/minor_units.h"
#include "features/report/domain/percent_text.h"

namespace vellumar {

std::optional<std::string> pnlRateLabel(int64_t pnlMinor, std::optional<int64_t> principalMinor) {
  if (!principalMinor || *principalMinor <= 0) return std::nullopt;
  return percentText(pnlMinor, *principalMinor, /*plus=*/true);
}

std::optional<std::string> yearGroupRateLabel(const std::vector<PnlRateRow>& rows) {
  if (rows.empty()) return std::nullopt;
  // Sums of int64 rows fit in 128 bits for any realistic count, so nothing is refused here.
  __int128 pnl = 0, principal = 0;
  for (const auto& r : rows) {
    // A single row without a principal above 0 gives the whole year no rate, rather than a rate
    // over only part of its records.
    if (!r.principalMinor || *r.principalMinor < 1) return std::nullopt;
    pnl += r.pnlMinor;
    principal += *r.principalMinor;
  }
  // For 100000 and -40000 over principals of 1000000 and 4000000, 60000 ÷ 5000000 gives +1.2%.
  return percentText(pnl, principal, /*plus=*/true);
}

std::vector<PnlRateRow> pnlRateRowsOf(const std::vector<InvestmentPnl>& records) {
  std::vector<PnlRateRow> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back({r.pnlMinor, r.principalMinor});
  return out;
}

PnlOverview pnlOverview(const std::vector<InvestmentPnl>& records) {
  PnlOverview out;
  MinorSum total;
  // std::greater orders the keys descending, so years come newest first; each year keeps its
  // records in input order.
  std::map<int64_t, std::vector<InvestmentPnl>, std::greater<>> byYear;
  for (const auto& r : records) {
    total += r.pnlMinor;
    byYear[r.year].push_back(r);
  }
  out.totalPnlMinor = total.value();
  for (auto& [year, rows] : byYear) {
    MinorSum sum;
    for (const auto& r : rows) sum += r.pnlMinor;
    PnlYear y{year, sum.value(), yearGroupRateLabel(pnlRateRowsOf(rows)), std::move(rows)};
    // A year whose sum is exactly 0 is not counted as profitable.
    if (y.pnlMinor > 0) ++out.profitableYears;
    out.years.push_back(std::move(y));
  }
  return out;
}

}  // namespace vellumar
