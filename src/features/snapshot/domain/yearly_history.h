#pragma once
// The yearly blocks of section 6: the manual asset records year by year ("历年资产记录") and the
// investment profit-and-loss records by year and channel ("历年投资盈亏"), plus the average yearly
// surplus that the goal metrics and the goal-progress card use. Pure functions over a
// SnapshotInput; each block is one text whose lines all end with "\n" and which starts with "\n"
// (so it follows a table with an empty line between).
//
//   std::string a = renderYearlyAssetHistory(input, masker);
//   std::string p = renderPnlHistory(input, masker);
//   auto avg = recentAvgSurplus(input.assetRecords);   // latest three yearly records at most
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/report/domain/asset_record_calc.h"
#include "features/snapshot/domain/masking.h"
#include "features/snapshot/domain/snapshot_input.h"
#include "features/snapshot/domain/snapshot_numbers.h"

namespace vellumar {

// The most yearly records (and P&L years) a block lists.
inline constexpr std::size_t kYearlyRowsShown = 15;

// A yearly record is one whose period is a year: yearOfPeriod of report/domain/asset_record_calc.h
// (exactly four decimal digits). A month record ("2024-03") or a damaged four-character period
// ("abcd") is not one, and is left out instead of failing the snapshot.

// The yearly records sorted by period ascending; with `last`, only the last `last` of them.
std::vector<SnapshotAssetRecord> yearlyAssetRecords(const std::vector<SnapshotAssetRecord>& records,
                                                    std::optional<std::size_t> last = std::nullopt);

struct AvgSurplus {
  int64_t avgMinor = 0;  // mean surplus, rounded half away from zero
  int64_t years = 0;     // how many records it covers: 1 to 3
  bool operator==(const AvgSurplus&) const = default;
};
// The mean surplus of the latest three yearly records (all when fewer); none without any.
std::optional<AvgSurplus> recentAvgSurplus(const std::vector<SnapshotAssetRecord>& records);

// The compound annual growth between the oldest and the newest yearly record whose net worth is
// not 0: fixed1((g − 1) × 100) + "%", or "无法计算" with fewer than two such records, a span of 0
// years or a first or last net worth at or below 0.
std::string yearlyGrowthText(const std::vector<SnapshotAssetRecord>& yearly);

struct ChannelSummary {
  std::optional<Decimal> avgRate;  // mean of pnl ÷ principal over records with principal ≥ 1
  std::string channel;
  int64_t pnlMinor = 0;            // sum over all the channel's records
  int64_t years = 0;               // distinct years
  bool operator==(const ChannelSummary&) const = default;
};

struct OutflowEstimate {
  int64_t amountMinor = 0;  // surplus + the year's P&L − change of net worth; always > 0
  int64_t year = 0;
  bool operator==(const OutflowEstimate&) const = default;
};

// Year → sum of pnlMinor, in order of first occurrence.
std::vector<std::pair<int64_t, int64_t>> pnlByYear(const std::vector<SnapshotPnlRecord>& records);
// (number of years, number of years whose sum is above 0).
std::pair<int64_t, int64_t> pnlWinYears(const std::vector<std::pair<int64_t, int64_t>>& byYear);
// The record with the lowest negative pnlMinor (the first of equals); none when none is negative.
std::optional<SnapshotPnlRecord> pnlMaxLoss(const std::vector<SnapshotPnlRecord>& records);
// One row per channel (exact text), by pnlMinor descending, then channel in UTF-16 order.
std::vector<ChannelSummary> pnlChannelSummary(const std::vector<SnapshotPnlRecord>& records);
// The years with a positive estimated large outflow, by year ascending; a year needs yearly asset
// records of itself and of the year before, both with a net worth other than 0.
std::vector<OutflowEstimate> pnlOutflowEstimates(const std::vector<SnapshotPnlRecord>& pnl,
                                                 const std::vector<SnapshotAssetRecord>& assets);

std::string renderYearlyAssetHistory(const SnapshotInput& input, Masker& masker);
std::string renderPnlHistory(const SnapshotInput& input, Masker& masker);

}  // namespace vellumar
