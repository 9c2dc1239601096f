#include "features/report/domain/investment_pnl_calc.h"

#include <algorithm>
#include <map>

#include "core/money/minor_units.h"

namespace vellumar {

namespace {

std::string int128Text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// num ÷ den × 100 with one decimal and "%"; den > 0. Exact: tenths of a percent are
// num × 1000 ÷ den, rounded half away from zero.
std::string rateText(__int128 num, __int128 den) {
  const bool negative = num < 0;
  const unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(-(num + 1)) + 1 : static_cast<unsigned __int128>(num);
  const unsigned __int128 scaled = magnitude * 1000;
  const unsigned __int128 d = static_cast<unsigned __int128>(den);
  unsigned __int128 tenths = scaled / d;
  if ((scaled % d) * 2 >= d) ++tenths;
  std::string out = num > 0 ? "+" : (negative ? "-" : "");
  out += int128Text(tenths / 10) + "." + int128Text(tenths % 10) + "%";
  return out;
}

}  // namespace

std::optional<std::string> pnlRateLabel(int64_t pnlMinor, std::optional<int64_t> principalMinor) {
  if (!principalMinor || *principalMinor <= 0) return std::nullopt;
  return rateText(pnlMinor, *principalMinor);
}

std::optional<std::string> yearGroupRateLabel(const std::vector<PnlRateRow>& rows) {
  if (rows.empty()) return std::nullopt;
  // Sums of int64 rows fit in 128 bits for any realistic count, so nothing is refused here.
  __int128 pnl = 0, principal = 0;
  for (const auto& r : rows) {
    if (!r.principalMinor || *r.principalMinor < 1) return std::nullopt;
    pnl += r.pnlMinor;
    principal += *r.principalMinor;
  }
  return rateText(pnl, principal);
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
    if (y.pnlMinor > 0) ++out.profitableYears;
    out.years.push_back(std::move(y));
  }
  return out;
}

}  // namespace vellumar
