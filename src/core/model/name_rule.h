#pragma once
// The rule every stored name shares: not blank, and within its column's length in UTF-16 code
// units (what the table layer checks), with the words of the name's own feature past it.
//
//   return nameRuleError(name, kLedgerNameMax, kLedgerNameTooLong);   // "请输入名称" / the given text
#include <cstddef>
#include <optional>
#include <string>

#include "core/utils/text.h"

namespace vellumar {

inline constexpr const char* kNameMissing = "请输入名称";

inline std::optional<std::string> nameRuleError(const std::string& name, std::size_t maxUnits, const char* tooLong) {
  if (text::trim(name).empty()) return std::string(kNameMissing);
  if (text::utf16Length(name) > maxUnits) return std::string(tooLong);
  return std::nullopt;
}

}  // namespace vellumar
