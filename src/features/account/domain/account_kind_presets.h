#pragma once
// Type names the account editor suggests, and the built-in kind each of them means.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/tables/all.h"

namespace vellumar {

// The fifteen preset type names in their fixed order (the order decides case-insensitive matches).
const std::vector<std::pair<std::string, AccountKind>>& accountTypePresets();

// The kind of a preset type name: exact for non-ASCII text, ASCII case-insensitive otherwise;
// nothing for blank text or a name that is not a preset (no partial match).
std::optional<AccountKind> presetKindForType(std::string_view text);

}  // namespace vellumar
