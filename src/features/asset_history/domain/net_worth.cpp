#include "features/asset_history/domain/net_worth.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/money/amount_range.h"
#include "core/money/minor_units.h"

namespace vellumar {

namespace {

void addTo(NetWorthTotals& totals, const std::string& key, int64_t value) {
  for (auto& [k, v] : totals) {
    if (k == key) {
      v = addMinor(v, value);
      return;
    }
  }
  totals.emplace_back(key, value);
}

nlohmann::ordered_json totalsJson(const NetWorthTotals& totals) {
  auto out = nlohmann::ordered_json::object();
  for (const auto& [k, v] : totals) out[k] = v;
  return out;
}

}  // namespace

NetWorth computeNetWorth(const std::string& baseCurrency, const std::vector<NetWorthAccount>& accounts,
                         const std::map<int64_t, std::string>& groups, FxTable& fx) {
  NetWorth out;
  out.baseCurrency = baseCurrency;
  MinorSum assets, liabilities;
  for (const auto& a : accounts) {
    // Only a foreign account looks up rates, so an all-base ledger never reports its own currency.
    const int64_t base =
        a.currency == baseCurrency ? a.balanceMinor : convertAccountMinor(fx, a.name, a.balanceMinor, a.currency, baseCurrency);
    std::optional<std::string> groupName;
    if (a.groupId) {
      const auto it = groups.find(*a.groupId);
      if (it != groups.end()) groupName = it->second;
    }
    out.accounts.push_back({a.id, a.name, a.kind, groupName, a.currency, a.balanceMinor, base});
    try {
      addTo(out.byKind, a.kind, base);
      addTo(out.byGroup, groupName.value_or(kUngroupedName), base);
      if (a.kind == "liability") {
        liabilities += base;
      } else {
        assets += base;
      }
      (void)subMinor(assets.value(), liabilities.value());
    } catch (const ArgumentError&) {  // only a sum past the range throws here
      throwAccountTotalOutOfRange(a.name);
    }
  }
  out.assetsMinor = assets.value();
  out.liabilitiesMinor = liabilities.value();
  out.netMinor = subMinor(out.assetsMinor, out.liabilitiesMinor);
  out.missingFx = fx.missing().items();
  std::sort(out.missingFx.begin(), out.missingFx.end());
  return out;
}

nlohmann::ordered_json NetWorth::accountsJson() const {
  auto list = nlohmann::ordered_json::array();
  for (const auto& a : accounts) {
    nlohmann::ordered_json entry;
    entry["id"] = a.id;
    entry["name"] = a.name;
    entry["kind"] = a.kind;
    entry["group"] = a.group ? nlohmann::ordered_json(*a.group) : nlohmann::ordered_json(nullptr);
    entry["currency"] = a.currency;
    entry["balance_minor"] = a.balanceMinor;
    entry["base_minor"] = a.baseMinor;
    list.push_back(std::move(entry));
  }
  return list;
}

nlohmann::ordered_json NetWorth::toJson() const {
  nlohmann::ordered_json out;
  out["base_currency"] = baseCurrency;
  out["assets_minor"] = assetsMinor;
  out["liabilities_minor"] = liabilitiesMinor;
  out["net_minor"] = netMinor;
  out["by_kind"] = totalsJson(byKind);
  out["by_group"] = totalsJson(byGroup);
  out["accounts"] = accountsJson();
  out["missing_fx"] = missingFx;
  return out;
}

}  // namespace vellumar
