/*
 * Aggregates SnapshotAccount rows, in base-currency minor units, into the totals the snapshot and
 * the goal card print. snapshotTotals walks the accounts once, summing liabilities apart and
 * non-liability accounts per label, and keeps the smallest SortKey per label so the group rows
 * come out in kind, group-order, label order. The real-estate test, the liquidity class and the
 * liquid sums are separate passes; financialBaseMinor combines realEstateSplit and snapshotTotals.
 * Sums go through MinorSum and subMinor, which fail once a value leaves the int64 range.
 */
#include "features/snapshot/domain/snapshot_totals.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/money/amount_range.h"
#include "core/money/minor_units.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

// Ordering key of one byGroup row; the smallest key among a label's accounts decides where the row
// goes.
struct SortKey {
  std::size_t kindIndex = 0;
  int64_t groupSortOrder = 0;
  std::string label;
};

bool keyLess(const SortKey& a, const SortKey& b) {
  if (a.kindIndex != b.kindIndex) return a.kindIndex < b.kindIndex;
  if (a.groupSortOrder != b.groupSortOrder) return a.groupSortOrder < b.groupSortOrder;
  return text::lessUtf16(a.label, b.label);
}

bool isTrimmed(const std::optional<std::string>& value, std::string_view word) {
  return value && text::trim(*value) == word;
}

}  // namespace

SnapshotTotals snapshotTotals(const std::vector<SnapshotAccount>& accounts) {
  MinorSum assets;
  MinorSum liabilities;
  std::map<std::string, MinorSum> sums;
  std::map<std::string, SortKey> keys;
  for (const SnapshotAccount& a : accounts) {
    try {
      if (a.kind == AccountKind::liability) {
        // The discarded assets − liabilities checks after each addition that net worth stays in
        // range, so an overflow is reported against the account that caused it.
        liabilities += a.baseMinor;
        (void)subMinor(assets.value(), liabilities.value());
        continue;
      }
      // The row key is the text alone, so accounts of equal-named groups, or ungrouped accounts of
      // one kind, merge into one row.
      std::string label = a.groupName ? *a.groupName : std::string(enums::label(a.kind));
      sums[label] += a.baseMinor;
      SortKey key{enums::index(a.kind), a.groupSortOrder, label};
      const auto it = keys.find(label);
      // If a label's accounts arrive with kind indices 3 and then 1, the second key replaces the
      // first and the row sorts with kind 1.
      if (it == keys.end() || keyLess(key, it->second)) keys.insert_or_assign(label, std::move(key));
      assets += a.baseMinor;
      (void)subMinor(assets.value(), liabilities.value());
    } catch (const ArgumentError&) {  // only a sum past the range throws here
      throwAccountTotalOutOfRange(a.name);
    }
  }
  std::vector<SortKey> ordered;
  ordered.reserve(keys.size());
  for (auto& [label, key] : keys) ordered.push_back(key);
  std::sort(ordered.begin(), ordered.end(), keyLess);
  SnapshotTotals out;
  out.assets = assets.value();
  out.liabilities = liabilities.value();
  // Every key was stored together with a sum, so this lookup never inserts.
  for (const SortKey& k : ordered) out.byGroup.push_back({k.label, sums[k.label].value()});
  return out;
}

RealEstateSplit realEstateSplit(const std::vector<SnapshotAccount>& accounts) {
  MinorSum total;
  MinorSum realEstate;
  for (const SnapshotAccount& a : accounts) {
    if (a.kind == AccountKind::liability) continue;
    total += a.baseMinor;
    if (isRealEstate(a)) realEstate += a.baseMinor;
  }
  return {subMinor(total.value(), realEstate.value()), realEstate.value(), total.value()};
}

bool isRealEstate(const SnapshotAccount& account) {
  if (account.kind == AccountKind::liability) return false;
  return isTrimmed(account.groupName, "房产") || isTrimmed(account.kindLabel, "房产");
}

bool anyRealEstate(const std::vector<SnapshotAccount>& accounts) {
  return std::any_of(accounts.begin(), accounts.end(), isRealEstate);
}

std::string liquidityLabel(AccountKind kind) {
  switch (kind) {
    case AccountKind::cash: return "高";
    case AccountKind::fixedIncome: return "中";
    case AccountKind::equity:
    case AccountKind::crypto:
    case AccountKind::other: return "低";
    case AccountKind::liability: return "—";
  }
  // Reached only for a value outside the listed enumerators.
  return "—";
}

int64_t cashMinor(const std::vector<SnapshotAccount>& accounts) {
  MinorSum sum;
  for (const SnapshotAccount& a : accounts)
    if (a.kind == AccountKind::cash) sum += a.baseMinor;
  return sum.value();
}

int64_t highLiquidityMinor(const std::vector<SnapshotAccount>& accounts) {
  MinorSum sum;
  // Only cash is labelled 高, so this is cash minus real-estate cash, unlike cashMinor, which keeps
  // both.
  for (const SnapshotAccount& a : accounts)
    if (a.kind != AccountKind::liability && liquidityLabel(a.kind) == "高" && !isRealEstate(a)) sum += a.baseMinor;
  return sum.value();
}

int64_t financialBaseMinor(const std::vector<SnapshotAccount>& accounts) {
  // Runs both full aggregations, so their range checks apply here too.
  return subMinor(realEstateSplit(accounts).financialAssets, snapshotTotals(accounts).liabilities);
}

}  // namespace vellumar
