/*
 * Checks a name against the Ledger name column's own fault rule, so every caller shares one check.
 */
#include "features/ledger/domain/ledger_name.h"

#include "core/db/table.h"
#include "core/db/tables/ledgers.h"

namespace vellumar {

std::optional<std::string> ledgerNameError(const std::string& name) { return db::columnFault<Ledger>("name", name); }

}  // namespace vellumar
