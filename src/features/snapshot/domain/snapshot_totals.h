#pragma once
// The aggregates every money figure of the snapshot and the goal-progress card starts from: total
// assets with their split by group, liabilities, the real-estate split, the liquidity class of a
// kind and the two liquid sums. Pure functions over SnapshotAccount rows (base-currency minor units).
//
//   SnapshotTotals t = snapshotTotals(input.accounts);   // assets, byGroup rows, liabilities
//   RealEstateSplit s = realEstateSplit(input.accounts); // financial / real estate / total
//   int64_t base = financialBaseMinor(input.accounts);   // s.financialAssets − t.liabilities
//   liquidityLabel(AccountKind::fixedIncome)              // "中"
// Sums are checked: beyond int64 they fail with ArgumentError "金额超出范围".
#include <cstdint>
#include <string>
#include <vector>

#include "features/snapshot/domain/snapshot_input.h"

namespace vellumar {

// One row of the assets by group.
struct GroupTotal {
  // The group's name, or the kind's display label for accounts without a (living) group. Rows
  // are keyed by this text alone: same-named groups share a row.
  std::string label;
  int64_t minor = 0;  // sum of the rows' baseMinor
  bool operator==(const GroupTotal&) const = default;
};

struct SnapshotTotals {
  // Sum of baseMinor of every account that is not a liability (negative balances lower it).
  int64_t assets = 0;
  // One row per label of the non-liability accounts, ordered by the smallest (kind index, group
  // sort order, label in UTF-16 order) among the label's accounts: kinds in their order, ungrouped
  // accounts (sort order -1) before the groups of their kind.
  std::vector<GroupTotal> byGroup;
  // Sum of baseMinor of the liability accounts (positive: debt).
  int64_t liabilities = 0;
  bool operator==(const SnapshotTotals&) const = default;
};

struct RealEstateSplit {
  int64_t financialAssets = 0;  // totalAssets − realEstate
  int64_t realEstate = 0;       // non-liability accounts for which isRealEstate holds
  int64_t totalAssets = 0;      // every non-liability account (equals SnapshotTotals::assets)
  bool operator==(const RealEstateSplit&) const = default;
};

SnapshotTotals snapshotTotals(const std::vector<SnapshotAccount>& accounts);
RealEstateSplit realEstateSplit(const std::vector<SnapshotAccount>& accounts);

// Not a liability, and the group name or the kind label, trimmed, is exactly "房产".
bool isRealEstate(const SnapshotAccount& account);
// True when any account is real estate.
bool anyRealEstate(const std::vector<SnapshotAccount>& accounts);

// "高" for cash, "中" for fixed income, "低" for equity, crypto and other, "—" for a liability.
std::string liquidityLabel(AccountKind kind);

// Sum of baseMinor of every cash account (real estate included).
int64_t cashMinor(const std::vector<SnapshotAccount>& accounts);
// Sum of baseMinor of the non-liability accounts of liquidity "高" that are not real estate.
int64_t highLiquidityMinor(const std::vector<SnapshotAccount>& accounts);

// The financial base of the goal metrics: financial assets without real estate, less all debt.
int64_t financialBaseMinor(const std::vector<SnapshotAccount>& accounts);

}  // namespace vellumar
