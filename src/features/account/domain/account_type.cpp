/*
 * Interprets the editor's free type text. An exact, trimmed match on a kind's label or value name
 * gives a built-in kind; otherwise the preset list may suggest one, and anything else is a custom
 * type that keeps the chosen kind. It also gathers and filters type suggestions and words the
 * question asked when a custom type's preset kind differs.
 */
#include "features/account/domain/account_type.h"

#include <algorithm>
#include <set>

#include "core/utils/text.h"
#include "features/account/domain/account_kind_presets.h"

namespace vellumar {

std::optional<AccountKind> builtinKindForType(std::string_view text) {
  const std::string t = text::trim(text);
  for (const auto& e : enums::entries<AccountKind>())
    if (t == e.label || t == e.name) return e.value;
  return std::nullopt;
}

bool isCustomAccountType(std::string_view text) {
  return !text::trim(text).empty() && !builtinKindForType(text);
}

KindAndGroupChoice applyAccountTypeChange(const KindAndGroupChoice& current, std::string_view text) {
  auto found = builtinKindForType(text);
  // Built-in names are tried before presets.
  if (!found) found = presetKindForType(text);
  if (!found) return current;
  // A found kind equal to the current one keeps the group only when a group is set.
  if (*found != current.kind || !current.groupId) return {*found, std::nullopt};
  return current;
}

AccountKind effectiveAccountKind(std::string_view text, AccountKind chosen) {
  // Only built-in names decide the effective kind; a preset name alone does not.
  return builtinKindForType(text).value_or(chosen);
}

std::vector<std::string> accountTypeSuggestions(const std::vector<Account>& accounts) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& s) {
    if (seen.insert(s).second) out.push_back(s);
  };
  for (const auto& a : accounts)
    if (a.kindLabel) add(*a.kindLabel);
  for (const auto& e : enums::entries<AccountKind>()) add(std::string(e.label));
  for (const auto& [name, kind] : accountTypePresets()) add(name);
  return out;
}

std::vector<std::string> filterAccountTypeSuggestions(const std::vector<std::string>& all, std::string_view text) {
  const std::string t = text::trim(text);
  if (t.empty()) return all;
  std::vector<std::string> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [&](const std::string& s) { return s.find(t) != std::string::npos; });
  return out;
}

std::optional<std::string> accountKindConflictMessage(std::string_view typeText, AccountKind chosen) {
  // Built-in names need no question, since their kind already becomes the effective kind.
  if (!isCustomAccountType(typeText)) return std::nullopt;
  const auto preset = presetKindForType(typeText);
  if (!preset || *preset == chosen) return std::nullopt;
  return "类型「" + text::trim(typeText) + "」通常归类为" + std::string(enums::label(*preset)) + "，当前归类为" +
         std::string(enums::label(chosen)) + "。仍按当前归类保存？";
}

}  // namespace vellumar
