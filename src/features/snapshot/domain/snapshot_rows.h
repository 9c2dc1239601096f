#pragma once
// Stored rows into the records of a SnapshotInput, and the snapshot's range. Pure functions; the
// repository reads the rows, these shape them. The goal-progress card turns accounts into
// SnapshotAccount rows the same way.
//
//   auto accounts = toSnapshotAccounts(counted, groupsById(groups), fx, "CNY");
//   auto keys = snapshotMonthKeys(now, 6);          // March 2025: 2024-10 … 2025-03
//   auto [start, end] = snapshotRangeBounds(keys);  // 2024-10-01 00:00 and 2025-04-01 00:00, local
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/db/tables/all.h"
#include "core/money/fx_table.h"
#include "features/snapshot/domain/snapshot_input.h"

namespace vellumar {

// Group id → group.
std::map<int64_t, AccountGroup> groupsById(const std::vector<AccountGroup>& groups);

// The accounts that count in statistics and are not hidden, in their order.
std::vector<Account> countedAccounts(const std::vector<Account>& accounts);

// One SnapshotAccount per account, in order: the group looked up by id (none and sort order -1
// when the id is missing or names no group of the map), the balance and the holding profit
// converted from the account's currency into the base currency, the other fields copied.
std::vector<SnapshotAccount> toSnapshotAccounts(const std::vector<Account>& accounts,
                                                const std::map<int64_t, AccountGroup>& groups, FxTable& fx,
                                                const std::string& baseCurrency);

SnapshotTrade toSnapshotTrade(const TradeRecord& trade);
// The same, taking the record's texts instead of copying them.
SnapshotTrade toSnapshotTrade(TradeRecord&& trade);
SnapshotPnlRecord toSnapshotPnlRecord(const InvestmentPnl& record);
SnapshotAssetRecord toSnapshotAssetRecord(const AssetRecord& record);

// The month keys of a range of `months` months ending with the month of now, oldest first
// (months below 1 count as 1).
std::vector<std::string> snapshotMonthKeys(const DateTime& now, int months);

// (local midnight of the first day of the first key's month, local midnight of the first day of
// the month after the last key's month). Throws ArgumentError for an empty list.
std::pair<DateTime, DateTime> snapshotRangeBounds(const std::vector<std::string>& monthKeys);

}  // namespace vellumar
