/*
 * Checks a trimmed group name against the AccountGroup table's declared name column, returning the
 * first broken rule's message.
 */
#include "features/account/domain/account_group_name.h"

#include "core/db/table.h"
#include "core/db/tables/accounts.h"

namespace vellumar {

std::optional<std::string> accountGroupNameError(const std::string& trimmed) {
  return db::columnFault<AccountGroup>("name", trimmed);
}

}  // namespace vellumar
