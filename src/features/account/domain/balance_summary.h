#pragma once
// The totals of a ledger's accounts in its base currency, and the order of account sections.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "core/money/fx_table.h"

namespace vellumar {

// Position of a kind in the display order cash, fixedIncome, equity, crypto, other, liability.
int accountKindIndex(AccountKind kind);

// (kind index, group sort order or -1, group name or ""); names compare by UTF-16 code units, so
// accounts without a group come before every group of their kind.
struct AccountGroupSortKey {
  int kindIndex = 0;
  int64_t groupSortOrder = -1;
  std::string groupName;

  bool operator<(const AccountGroupSortKey& o) const;
  bool operator==(const AccountGroupSortKey& o) const = default;
};

AccountGroupSortKey accountGroupSortKey(const Account& account,
                                        const std::map<int64_t, AccountGroup>& groups);

struct BalanceSummaryRow {
  std::string label;
  int64_t minor = 0;
  bool operator==(const BalanceSummaryRow&) const = default;
};

struct BalanceSummary {
  int64_t assetsMinor = 0;
  int64_t liabilitiesMinor = 0;
  // One row per section label of the counted non-liability accounts, by their smallest sort key.
  std::vector<BalanceSummaryRow> byGroup;
  // Codes counted 1:1 for want of a rate, in the order the table first met them.
  std::vector<std::string> missingFx;

  // assets − liabilities; ArgumentError "金额超出范围" when that leaves int64.
  int64_t netMinor() const;
  // The net-worth tile's note: "缺少汇率：USD、HKD（按 1:1 计）", or empty when every rate was there.
  std::string missingFxHint() const;
  bool operator==(const BalanceSummary&) const = default;

  // Hidden accounts and accounts kept out of statistics count nowhere. Each account is converted
  // and rounded on its own; the table records the codes it had no rate for.
  static BalanceSummary of(const std::vector<Account>& accounts, FxTable& fx,
                           const std::string& baseCurrency,
                           const std::map<int64_t, AccountGroup>& groups);
};

}  // namespace vellumar
