#pragma once
// How the accounts page lays out a ledger's accounts: sections by group or kind with their
// subtotals, the subtitle line of each account, and the stored set of collapsed sections.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "core/money/fx_table.h"
#include "features/account/domain/balance_summary.h"

namespace vellumar {

struct AccountSection {
  std::string label;          // the group's name, or the kind's display label without a group
  AccountGroupSortKey key;    // fixed by the first account placed in the section
  std::vector<Account> accounts;
  bool operator==(const AccountSection&) const = default;
};

// A section as the accounts page lists it, with its subtotal in the ledger's base currency.
struct ShownAccountSection {
  AccountSection section;
  int64_t subtotalMinor = 0;
  bool operator==(const ShownAccountSection&) const = default;
};

// The label of the section an account goes to.
std::string accountSectionLabel(const Account& account, const std::map<int64_t, AccountGroup>& groups);

// Places the accounts (hidden ones only when showHidden) into sections, keeping list order within
// a section, and orders the sections by key: under each kind the ungrouped accounts first, then
// the groups by sort order and name.
std::vector<AccountSection> buildAccountSections(const std::vector<Account>& accounts,
                                                 const std::map<int64_t, AccountGroup>& groups,
                                                 bool showHidden);

// Sum of the counted, visible accounts converted into `currency`. A liability section shows its
// debt as a positive amount.
int64_t groupSubtotalMinor(const std::vector<Account>& accounts, FxTable& fx, const std::string& currency);

// The page's sections (buildAccountSections) with their subtotals (groupSubtotalMinor). A subtotal
// beyond int64 fails the whole list with ArgumentError "金额超出范围".
std::vector<ShownAccountSection> shownAccountSections(const std::vector<Account>& accounts,
                                                      const std::map<int64_t, AccountGroup>& groups, bool showHidden,
                                                      FxTable& fx, const std::string& currency);

// The type text of an account: its own label, else its kind's display label.
std::string accountTypeText(const Account& account);

// The parts of an account tile's subtitle, in display order (join with " · ").
std::vector<std::string> accountSubtitleParts(const Account& account, const std::string& sectionLabel,
                                              bool namesMasked);

// The stored collapsed-section labels. Absent or unreadable JSON gives the empty list; elements
// that are not texts count by their JSON text. JSON that is not an array gives nothing (an error
// the page treats like the empty list).
std::optional<std::vector<std::string>> parseCollapsedSections(const std::optional<std::string>& stored);
// The set after one toggle of `label`, in the set's order (a new label goes last).
std::vector<std::string> toggleCollapsedSection(std::vector<std::string> collapsed, const std::string& label);
// The JSON array of texts written back to the setting.
std::string collapsedSectionsJson(const std::vector<std::string>& collapsed);

}  // namespace vellumar
