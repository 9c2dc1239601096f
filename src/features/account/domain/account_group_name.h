#pragma once
// The rules of an account group's name, shared by the group dialogs and AccountGroupRepository:
// not blank, at most 30 UTF-16 code units (the column's limit), not a built-in kind's label.
//
//   if (auto message = accountGroupNameError(text::trim(typed))) ...   // "归类名最多 30 个字", ...
#include <cstddef>
#include <optional>
#include <string>

namespace vellumar {

inline constexpr std::size_t kAccountGroupNameMax = 30;
inline constexpr const char* kAccountGroupNameEmpty = "归类名不能为空";
inline constexpr const char* kAccountGroupNameTooLong = "归类名最多 30 个字";

// The trimmed name's first broken rule: kAccountGroupNameEmpty, kAccountGroupNameTooLong, or
// "归类名不能与内置大类「" + label + "」同名" (the labels in kind order).
std::optional<std::string> accountGroupNameError(const std::string& trimmed);

}  // namespace vellumar
