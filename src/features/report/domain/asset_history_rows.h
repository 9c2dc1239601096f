#pragma once
// What the asset-history tab shows of the captured days: the rows of its table with the change
// from the row before, and one day's accounts read back from its stored accounts JSON.
//
//   auto rows = assetHistoryRows(daysAscending);   // newest first; the oldest has no change
//   auto accounts = dayAccounts(day.accountsJson); // what can be read; nothing for bad JSON
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/history.h"

namespace vellumar {

struct AssetHistoryRow {
  std::string day;
  int64_t assetsMinor = 0;
  int64_t liabilitiesMinor = 0;
  int64_t netMinor = 0;
  // netMinor minus that of the row of the previous (older) day in the list; none for the oldest
  // row, and none when the difference leaves the int64 range.
  std::optional<int64_t> changeMinor;
  bool operator==(const AssetHistoryRow&) const = default;
};

// `days` ascending by day (as the provider gives them); the rows come newest first.
std::vector<AssetHistoryRow> assetHistoryRows(const std::vector<AssetDay>& days);

struct DayAccount {
  std::optional<int64_t> id;
  std::string name;
  std::string kind;  // the stored name of the kind, as written
  std::string currency;
  int64_t balanceMinor = 0;
  int64_t baseMinor = 0;
  bool operator==(const DayAccount&) const = default;
};

// The entries of an accounts JSON array in stored order. Text that is not a JSON array gives no
// entries; an entry that is not an object is skipped; a member missing or of another type reads
// as empty text or 0, so a damaged row shows what it has instead of failing.
std::vector<DayAccount> dayAccounts(const std::string& accountsJson);

// The display label of the kind with this stored name; the text itself when no kind has it.
std::string accountKindLabel(const std::string& kind);

// The line under a day's accounts when some currency had no rate; empty when none.
std::string missingRateLine(const std::string& missingFx);

}  // namespace vellumar
