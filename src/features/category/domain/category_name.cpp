/*
 * Checks a category name by asking the table layer what fault the name column finds in the value.
 */
#include "features/category/domain/category_name.h"

#include "core/db/table.h"
#include "core/db/tables/ledgers.h"

namespace vellumar {

std::optional<std::string> categoryNameError(const std::string& name) {
  return db::columnFault<LedgerCategory>("name", name);
}

}  // namespace vellumar
