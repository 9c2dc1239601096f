#include "features/ledger/domain/ledger_name.h"

#include "core/model/name_rule.h"

namespace vellumar {

std::optional<std::string> ledgerNameError(const std::string& name) {
  return nameRuleError(name, kLedgerNameMax, kLedgerNameTooLong);
}

}  // namespace vellumar
