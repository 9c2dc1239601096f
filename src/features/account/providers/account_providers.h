#pragma once
// The window's providers of the current ledger's accounts.
//
//   state.get(accountsProvider)              // every account, hidden ones included, by sort order
//   state.get(balanceSummaryProvider)        // the totals in the base currency
//   state.get(showHiddenAccountsProvider)->set(true);
//   toggleAccountSection(state, "流动资金");
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/accounts.h"
#include "features/account/domain/account_sections.h"
#include "features/account/domain/balance_summary.h"
#include "shared/state/provider_registry.h"

class QWidget;

namespace vellumar {

using AccountNames = std::optional<std::map<int64_t, std::string>>;

extern const ProviderKey<std::vector<Account>> accountsProvider;
extern const ProviderKey<std::vector<AccountGroup>> accountGroupsProvider;
// Loading until the ledger, the accounts and the groups are there; their error when one failed;
// else BalanceSummary::of with the current exchange-rate table (empty while the rates load).
extern const ProviderKey<BalanceSummary> balanceSummaryProvider;
// The accounts page's sections of the accounts it lists (hidden ones only while they are shown),
// each with its subtotal in the base currency; loading while the accounts load, their error when
// they failed, and the error "金额超出范围" when a subtotal leaves int64. Groups that are not there
// yet count as no groups; rates that are not there yet as the empty table.
extern const ProviderKey<std::vector<ShownAccountSection>> accountSectionsProvider;
// Masked account names ("账户 A", ...) while privacy mode and hiding names are both on; nothing
// otherwise.
extern const ProviderKey<AccountNames> accountDisplayNamesProvider;
// Whether the accounts page lists hidden accounts: false at every start, never stored.
extern const ProviderKey<bool> showHiddenAccountsProvider;
// The collapsed section labels (setting `collapsed_account_groups`); the error state for a stored
// value that is not a JSON array.
extern const ProviderKey<std::vector<std::string>> collapsedAccountSectionsProvider;

// Adds or removes the label and writes the set back as a JSON array of texts.
// Shown at once; stored on a worker (a failure toasted over `context`, or on standard error only
// without one).
void toggleAccountSection(AppState& state, const std::string& label, QWidget* context = nullptr);

}  // namespace vellumar
