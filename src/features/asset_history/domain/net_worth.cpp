#include "features/asset_history/domain/net_worth.h"

#include <algorithm>

namespace vellumar {

namespace {

void addTo(nlohmann::ordered_json& map, const std::string& key, int64_t value) {
  if (map.contains(key)) {
    map[key] = map[key].get<int64_t>() + value;
  } else {
    map[key] = value;
  }
}

}  // namespace

nlohmann::ordered_json computeNetWorth(const std::string& baseCurrency, const std::vector<NetWorthAccount>& accounts,
                                       const std::map<int64_t, std::string>& groups, FxTable& fx) {
  int64_t assets = 0;
  int64_t liabilities = 0;
  auto byKind = nlohmann::ordered_json::object();
  auto byGroup = nlohmann::ordered_json::object();
  auto list = nlohmann::ordered_json::array();

  for (const auto& a : accounts) {
    // Only a foreign account looks up rates, so an all-base ledger never reports its own currency.
    const int64_t base = a.currency == baseCurrency ? a.balanceMinor : fx.convert(a.balanceMinor, a.currency, baseCurrency);
    std::optional<std::string> groupName;
    if (a.groupId) {
      const auto it = groups.find(*a.groupId);
      if (it != groups.end()) groupName = it->second;
    }
    nlohmann::ordered_json entry;
    entry["id"] = a.id;
    entry["name"] = a.name;
    entry["kind"] = a.kind;
    entry["group"] = groupName ? nlohmann::ordered_json(*groupName) : nlohmann::ordered_json(nullptr);
    entry["currency"] = a.currency;
    entry["balance_minor"] = a.balanceMinor;
    entry["base_minor"] = base;
    list.push_back(std::move(entry));

    addTo(byKind, a.kind, base);
    addTo(byGroup, groupName.value_or(kUngroupedName), base);
    if (a.kind == "liability") {
      liabilities += base;
    } else {
      assets += base;
    }
  }

  std::vector<std::string> missing = fx.missing().items();
  std::sort(missing.begin(), missing.end());

  nlohmann::ordered_json out;
  out["base_currency"] = baseCurrency;
  out["assets_minor"] = assets;
  out["liabilities_minor"] = liabilities;
  out["net_minor"] = assets - liabilities;
  out["by_kind"] = std::move(byKind);
  out["by_group"] = std::move(byGroup);
  out["accounts"] = std::move(list);
  out["missing_fx"] = missing;
  return out;
}

}  // namespace vellumar
