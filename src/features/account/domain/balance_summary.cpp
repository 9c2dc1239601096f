/*
 * Computes a ledger's asset, liability and per-section totals in its base currency, and the order
 * the account sections appear in. accountKindIndex, the group lookup and AccountGroupSortKey
 * together build a lexicographic key (kind position, group sort order, group name).
 * BalanceSummary::of then uses that key to order the sections it accumulates. Each counted account
 * is converted on its own through the caller's FxTable. The table collects the currency codes it
 * had no rate for, and the summary copies them out once every account is done. Overflow of any
 * running total or of the net is reported as an out-of-range error that names the account that
 * caused it.
 */
#include "features/account/domain/balance_summary.h"

#include <algorithm>

#include "core/money/amount_range.h"
#include "core/money/minor_units.h"
#include "core/utils/text.h"

namespace vellumar {

int accountKindIndex(AccountKind kind) {
  switch (kind) {
    case AccountKind::cash: return 0;
    case AccountKind::fixedIncome: return 1;
    case AccountKind::equity: return 2;
    case AccountKind::crypto: return 3;
    case AccountKind::other: return 4;
    case AccountKind::liability: return 5;
  }
  // Reached only for a value outside the listed enumerators; such a kind sorts with other.
  return 4;
}

// Compares kind first, then group sort order, then name. An ungrouped account keeps the defaults
// (-1, ""), so its key is below that of any group of the same kind that has sortOrder 0 or more.
bool AccountGroupSortKey::operator<(const AccountGroupSortKey& o) const {
  if (kindIndex != o.kindIndex) return kindIndex < o.kindIndex;
  if (groupSortOrder != o.groupSortOrder) return groupSortOrder < o.groupSortOrder;
  return text::lessUtf16(groupName, o.groupName);
}

namespace {
// Null both when the account has no group id and when the id is not in the map, so a group that
// has been deleted behaves like no group.
const AccountGroup* groupOf(const Account& account,
                                const std::map<int64_t, AccountGroup>& groups) {
  if (!account.groupId) return nullptr;
  const auto it = groups.find(*account.groupId);
  return it == groups.end() ? nullptr : &it->second;
}
}  // namespace

// Only the kind index is always set; the group fields keep their defaults unless the group is
// found.
AccountGroupSortKey accountGroupSortKey(const Account& account,
                                        const std::map<int64_t, AccountGroup>& groups) {
  AccountGroupSortKey key;
  key.kindIndex = accountKindIndex(account.kind);
  if (const auto* g = groupOf(account, groups)) {
    key.groupSortOrder = g->sortOrder;
    key.groupName = g->name;
  }
  return key;
}

int64_t BalanceSummary::netMinor() const { return subMinor(assetsMinor, liabilitiesMinor); }

std::string BalanceSummary::missingFxHint() const {
  if (missingFx.empty()) return {};
  return "缺少汇率：" + text::join(missingFx, "、") + "（按 1:1 计）";
}

// Accumulates sections in a vector by a linear search on the label, keeps assets and liabilities
// apart, and sorts the sections only once at the end.
BalanceSummary BalanceSummary::of(const std::vector<Account>& accounts, FxTable& fx,
                                  const std::string& baseCurrency,
                                  const std::map<int64_t, AccountGroup>& groups) {
  BalanceSummary out;
  struct Section {
    std::string label;
    int64_t minor = 0;
    AccountGroupSortKey key;
  };
  std::vector<Section> sections;  // in order of first appearance, sorted below
  for (const auto& a : accounts) {
    // Such accounts are neither converted nor added, so they also add no code to the table's
    // missing list.
    if (!a.includeInStats || a.hidden) continue;
    // Runs outside the try, so only the additions below are turned into the out-of-range error
    // that names the account.
    const int64_t converted = convertAccountMinor(fx, a.name, a.balanceMinor, a.currency, baseCurrency);
    try {
      if (a.kind == AccountKind::liability) {
        // The net is checked after each addition, so the first account that pushes assets minus
        // liabilities out of int64 is the one named.
        out.liabilitiesMinor = addMinor(out.liabilitiesMinor, converted);
        (void)out.netMinor();
        continue;
      }
      out.assetsMinor = addMinor(out.assetsMinor, converted);
      (void)out.netMinor();
      const auto* g = groupOf(a, groups);
      // A grouped account takes its group's name; an ungrouped one takes its kind's label.
      // Accounts with equal labels share one section.
      const std::string label = g ? g->name : std::string(enums::label(a.kind));
      const AccountGroupSortKey key = accountGroupSortKey(a, groups);
      auto it = std::find_if(sections.begin(), sections.end(),
                             [&](const Section& s) { return s.label == label; });
      if (it == sections.end()) {
        // Example: two ungrouped cash accounts of 100 and 250 give one cash-labelled section of
        // 350. Its key is the smaller of the two accounts' keys.
        sections.push_back({label, converted, key});
      } else {
        it->minor = addMinor(it->minor, converted);
        if (key < it->key) it->key = key;
      }
    } catch (const ArgumentError&) {  // only a sum past the range throws here
      throwAccountTotalOutOfRange(a.name);
    }
  }
  // stable_sort keeps first-appearance order among sections with equal keys.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Section& x, const Section& y) { return x.key < y.key; });
  for (auto& s : sections) out.byGroup.push_back({s.label, s.minor});
  // Read after every conversion, so it holds every code this table has met, including codes met
  // before this call.
  out.missingFx = fx.missing().items();
  (void)out.netMinor();  // a net worth beyond int64 refuses the whole summary
  return out;
}

}  // namespace vellumar
