#pragma once
// The rule of a category's name, shared by the categories tab and CategoryRepository: the column
// holds 1 to 30 UTF-16 code units.
#include <cstddef>
#include <optional>
#include <string>

namespace vellumar {

inline constexpr std::size_t kCategoryNameMax = 30;
inline constexpr const char* kCategoryNameTooLong = "分类名最多 30 个字";

// The name as it is stored: "请输入名称" when blank, kCategoryNameTooLong past the limit.
std::optional<std::string> categoryNameError(const std::string& name);

}  // namespace vellumar
