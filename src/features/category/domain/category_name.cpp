#include "features/category/domain/category_name.h"

#include "core/model/name_rule.h"

namespace vellumar {

std::optional<std::string> categoryNameError(const std::string& name) {
  return nameRuleError(name, kCategoryNameMax, kCategoryNameTooLong);
}

}  // namespace vellumar
