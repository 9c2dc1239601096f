#pragma once
// Return rates of the investment profit-and-loss records and the figures of their tab.
//
//   pnlRateLabel(300000, 2000000)          // "+15.0%"
//   pnlRateLabel(100, std::nullopt)        // nothing: the views show "—"
//   yearGroupRateLabel({{100000, 1000000}, {-40000, 4000000}})   // "+1.2%" (Σ P&L ÷ Σ principal)
//   PnlOverview o = pnlOverview(rows);     // rows as the store lists them: year desc, channel asc
//
// Rates are worked out exactly from the integers and rounded half away from zero to one decimal
// of a percent; "+" only for a rate above 0, "-" for one below (also when it rounds to 0.0).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"

namespace vellumar {

// One record's part of a year's rate.
struct PnlRateRow {
  int64_t pnlMinor = 0;
  std::optional<int64_t> principalMinor;
};

// The rate of one record; nothing without a principal above 0.
std::optional<std::string> pnlRateLabel(int64_t pnlMinor, std::optional<int64_t> principalMinor);

// The principal-weighted rate of one year's records; nothing for no rows or when any row lacks a
// principal above 0.
std::optional<std::string> yearGroupRateLabel(const std::vector<PnlRateRow>& rows);

// The rate rows of the given records, in their order.
std::vector<PnlRateRow> pnlRateRowsOf(const std::vector<InvestmentPnl>& records);

struct PnlYear {
  int64_t year = 0;
  int64_t pnlMinor = 0;                    // sum of the year's records
  std::optional<std::string> rateLabel;    // yearGroupRateLabel of the year's records
  std::vector<InvestmentPnl> records;      // in the given order
  bool operator==(const PnlYear&) const = default;
};

struct PnlOverview {
  int64_t totalPnlMinor = 0;
  std::vector<PnlYear> years;  // distinct years, newest first
  int profitableYears = 0;     // years whose sum is above 0
  bool operator==(const PnlOverview&) const = default;
};

// Sums are checked ("金额超出范围" beyond int64).
PnlOverview pnlOverview(const std::vector<InvestmentPnl>& records);

// The dialog's presets for channel and asset class are the profile's lists: channelOptions() and
// assetKindOptions() of features/preference/domain/preference_options.h.

}  // namespace vellumar
