#include "features/category/domain/category_name.h"

#include "core/utils/text.h"

namespace vellumar {

std::optional<std::string> categoryNameError(const std::string& name) {
  if (text::trim(name).empty()) return std::string("请输入名称");
  if (text::utf16Length(name) > kCategoryNameMax) return std::string(kCategoryNameTooLong);
  return std::nullopt;
}

}  // namespace vellumar
