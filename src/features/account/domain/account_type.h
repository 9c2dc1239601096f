#pragma once
// The free "type" text of the account editor and what it decides: a built-in kind, a preset's
// kind, or a custom type that keeps the chosen kind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/tables/all.h"

namespace vellumar {

// The kind whose display label or value name equals the trimmed text exactly, in kind order.
std::optional<AccountKind> builtinKindForType(std::string_view text);

// A trimmed, non-empty text that names no built-in kind.
bool isCustomAccountType(std::string_view text);

// The kind and group the editor holds.
struct KindAndGroupChoice {
  AccountKind kind = AccountKind::cash;
  std::optional<int64_t> groupId;
  bool operator==(const KindAndGroupChoice&) const = default;
};

// One change of the type text: a built-in or preset kind that differs from the current one (or
// any found kind while no group is chosen) becomes the kind and clears the group; otherwise
// nothing changes.
KindAndGroupChoice applyAccountTypeChange(const KindAndGroupChoice& current, std::string_view text);

// The kind shown for the text: the built-in kind it names, else the chosen kind.
AccountKind effectiveAccountKind(std::string_view text, AccountKind chosen);

// Suggestions: the accounts' own type texts (in list order), the six kind labels, the preset
// names; each once, the first occurrence kept.
std::vector<std::string> accountTypeSuggestions(const std::vector<Account>& accounts);
// Those containing the trimmed text (exact, case-sensitive); all of them for an empty text.
std::vector<std::string> filterAccountTypeSuggestions(const std::vector<std::string>& all, std::string_view text);

// The question asked before saving a custom type whose preset kind differs from the chosen
// kind; nothing when no question is needed.
std::optional<std::string> accountKindConflictMessage(std::string_view typeText, AccountKind chosen);

}  // namespace vellumar
