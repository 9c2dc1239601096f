#pragma once
// The accounts page's own state: whether hidden accounts are listed (for the whole run, not
// stored) and the collapsed sections (stored in `collapsed_account_groups`). Both live on the
// AppState, so leaving the page or rebuilding it keeps them.
#include <string>
#include <vector>

#include "app/provider.h"

namespace vellumar {

class AppState;

// false at every start.
Provider<bool>* showHiddenAccountsProvider(AppState& state);
// The collapsed section labels; the error state for a stored value that is not a JSON array.
Provider<std::vector<std::string>>* collapsedAccountSectionsProvider(AppState& state);
// Adds or removes the label and writes the set back as a JSON array of texts.
void toggleAccountSection(AppState& state, const std::string& label);

}  // namespace vellumar
