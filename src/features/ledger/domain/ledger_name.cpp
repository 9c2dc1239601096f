#include "features/ledger/domain/ledger_name.h"

#include "core/utils/text.h"

namespace vellumar {

std::optional<std::string> ledgerNameError(const std::string& name) {
  if (text::trim(name).empty()) return std::string("请输入名称");
  if (text::utf16Length(name) > kLedgerNameMax) return std::string(kLedgerNameTooLong);
  return std::nullopt;
}

}  // namespace vellumar
