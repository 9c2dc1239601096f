/*
 * Sums a ledger's counted accounts into one net worth in the base currency and writes it as
 * ordered JSON. NetWorthTally takes one account at a time. It converts a foreign balance through
 * the shared FxTable, adds the base amount to the per-kind and per-group totals and to the asset
 * or liability sum, and fills in that account's line. totals() copies the running result and adds
 * the sums, the net and the sorted missing rates. computeNetWorth drives the tally over a vector
 * and keeps every line.
 */
#include "features/asset_history/domain/net_worth.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/money/amount_range.h"
#include "core/money/minor_units.h"
#include "features/asset_history/domain/net_worth_tally.h"

namespace vellumar {

namespace {

// A linear search keeps keys in first-appearance order: kinds cash, liability, cash with 100, 40
// and 5 give [(cash, 105), (liability, 40)]. A new key starts at its value, and addMinor checks
// each later sum.
void addTo(NetWorthTotals& totals, std::string_view key, int64_t value) {
  for (auto& [k, v] : totals) {
    if (k == key) {
      v = addMinor(v, value);
      return;
    }
  }
  totals.emplace_back(std::string(key), value);
}

nlohmann::ordered_json totalsJson(const NetWorthTotals& totals) {
  // ordered_json keeps the vector's key order in the object.
  auto out = nlohmann::ordered_json::object();
  for (const auto& [k, v] : totals) out[k] = v;
  return out;
}

}  // namespace

NetWorthTally::NetWorthTally(std::string baseCurrency, const std::map<int64_t, std::string>& groups, FxTable& fx)
    : groups_(groups), fx_(fx) {
  out_.baseCurrency = std::move(baseCurrency);
}

NetWorthLine NetWorthTally::add(NetWorthAccount a) {
  NetWorthLine line;
  add(a, line);
  return line;
}

void NetWorthTally::add(const NetWorthAccount& a, NetWorthLine& line) {
  line.id = a.id;
  line.name.assign(a.name);
  line.kind.assign(a.kind);
  line.currency.assign(a.currency);
  line.balanceMinor = a.balanceMinor;
  add(line, a.groupId);
}

void NetWorthTally::add(NetWorthLine& a, std::optional<int64_t> groupId) {
  // Only a foreign account looks up rates, so an all-base ledger never reports its own currency.
  const int64_t base = a.currency == out_.baseCurrency
                           ? a.balanceMinor
                           : convertAccountMinor(fx_, a.name, a.balanceMinor, a.currency, out_.baseCurrency);
  const std::string* groupName = nullptr;
  if (groupId) {
    const auto it = groups_.find(*groupId);
    if (it != groups_.end()) groupName = &it->second;
  }
  // The net is checked here too. An account that would push assets minus liabilities past the
  // range then fails with its own name instead of later in totals(). For example, assets of 50000
  // and a liability of 20000 leave a net of 30000.
  try {
    addTo(out_.byKind, a.kind, base);
    addTo(out_.byGroup, groupName ? std::string_view(*groupName) : std::string_view(kUngroupedName), base);
    if (a.kind == "liability") {
      liabilities_ += base;
    } else {
      assets_ += base;
    }
    (void)subMinor(assets_.value(), liabilities_.value());
  } catch (const ArgumentError&) {  // only a sum past the range throws here
    throwAccountTotalOutOfRange(a.name);
  }
  // When the line already has a group, its string is assigned in place, so a reused line keeps its
  // room. The group is reset when the id is absent or not in groups_.
  if (!groupName) a.group.reset();
  else if (a.group) a.group->assign(*groupName);
  else a.group.emplace(*groupName);
  a.baseMinor = base;
}

NetWorth NetWorthTally::totals() const {
  NetWorth out = out_;
  out.assetsMinor = assets_.value();
  out.liabilitiesMinor = liabilities_.value();
  out.netMinor = subMinor(out.assetsMinor, out.liabilitiesMinor);
  // Missing rates come from the FxTable itself, not from this tally, so lookups made on it before
  // the tally appear as well.
  out.missingFx = fx_.missing().items();
  std::sort(out.missingFx.begin(), out.missingFx.end());
  return out;
}

NetWorth computeNetWorth(const std::string& baseCurrency, const std::vector<NetWorthAccount>& accounts,
                         const std::map<int64_t, std::string>& groups, FxTable& fx) {
  NetWorthTally tally(baseCurrency, groups, fx);
  std::vector<NetWorthLine> lines;
  lines.reserve(accounts.size());
  for (const auto& a : accounts) lines.push_back(tally.add(a));
  NetWorth out = tally.totals();
  out.accounts = std::move(lines);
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
