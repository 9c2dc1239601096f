#pragma once
// A ledger's current net worth in its base currency, as the ordered map that the asset history
// stores and the agent tool returns unchanged:
//   {"base_currency", "assets_minor", "liabilities_minor", "net_minor", "by_kind", "by_group",
//    "accounts": [{"id","name","kind","group","currency","balance_minor","base_minor"}], "missing_fx"}
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// `groups` maps the ledger's group ids to their names; an id missing from it counts as ungrouped.
// `fx` should be fresh: its missing set becomes "missing_fx" (sorted).
nlohmann::ordered_json computeNetWorth(const std::string& baseCurrency, const std::vector<NetWorthAccount>& accounts,
                                       const std::map<int64_t, std::string>& groups, FxTable& fx);

}  // namespace vellumar
