#pragma once
// A ledger's current net worth in its base currency: one typed result, and its JSON written from
// it for the asset history's accounts_json and the agent tool, in this key order:
//   {"base_currency", "assets_minor", "liabilities_minor", "net_minor", "by_kind", "by_group",
//    "accounts": [{"id","name","kind","group","currency","balance_minor","base_minor"}], "missing_fx"}
//
//   NetWorth nw = computeNetWorth("CNY", counted, groupNames, fx);
//   nw.netMinor;  nw.toJson().dump();
// Every sum is checked: one beyond int64 fails with the argument error "金额超出范围".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/money/fx_table.h"

namespace vellumar {

// Group name used for an account without a (known) group.
inline constexpr const char* kUngroupedName = "未分组";

// One counted account, already filtered (counted in statistics, not hidden) and in display order.
struct NetWorthAccount {
  int64_t id = 0;
  std::string name;
  std::string kind;  // stored name of the kind, e.g. "cash", "liability"
  std::optional<int64_t> groupId;
  std::string currency;
  int64_t balanceMinor = 0;
};

// One account as the result lists it.
struct NetWorthLine {
  int64_t id = 0;
  std::string name;
  std::string kind;
  std::optional<std::string> group;  // nothing: no (known) group
  std::string currency;
  int64_t balanceMinor = 0;
  int64_t baseMinor = 0;  // in the base currency
  bool operator==(const NetWorthLine&) const = default;
};

// (key, minor) in the order the keys first appear.
using NetWorthTotals = std::vector<std::pair<std::string, int64_t>>;

struct NetWorth {
  std::string baseCurrency;
  int64_t assetsMinor = 0;
  int64_t liabilitiesMinor = 0;
  int64_t netMinor = 0;
  NetWorthTotals byKind;   // by the kind's stored name
  NetWorthTotals byGroup;  // by group name, kUngroupedName for none
  std::vector<NetWorthLine> accounts;
  std::vector<std::string> missingFx;  // sorted

  nlohmann::ordered_json toJson() const;
  // The "accounts" member alone (stored as accounts_json).
  nlohmann::ordered_json accountsJson() const;
  bool operator==(const NetWorth&) const = default;
};

// `groups` maps the ledger's group ids to their names; an id missing from it counts as ungrouped.
// `fx` should be fresh: its missing set becomes missingFx (sorted).
NetWorth computeNetWorth(const std::string& baseCurrency, const std::vector<NetWorthAccount>& accounts,
                         const std::map<int64_t, std::string>& groups, FxTable& fx);

}  // namespace vellumar
