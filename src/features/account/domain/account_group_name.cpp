#include "features/account/domain/account_group_name.h"

#include "core/model/enums.h"
#include "core/utils/text.h"

namespace vellumar {

std::optional<std::string> accountGroupNameError(const std::string& trimmed) {
  if (trimmed.empty()) return std::string(kAccountGroupNameEmpty);
  if (text::utf16Length(trimmed) > kAccountGroupNameMax) return std::string(kAccountGroupNameTooLong);
  for (const auto& e : enums::entries<AccountKind>()) {
    if (trimmed == e.label) return "归类名不能与内置大类「" + std::string(e.label) + "」同名";
  }
  return std::nullopt;
}

}  // namespace vellumar
