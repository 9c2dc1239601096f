#pragma once
// The rows of fx_rates as the table every conversion goes through. The settings' rate repository
// writes the rows; every reader of the current table (the window's shared table, the watchers)
// reads them through here.
//
//   FxTable table = readFxTable(db);
#include <vector>

#include "core/db/sqlite.h"
#include "core/db/tables/transactions.h"
#include "core/money/fx_table.h"

namespace vellumar {

// Rows to a table; a rate text that is not a decimal number is left out (the currency then counts
// as without rate).
FxTable fxTableOf(const std::vector<FxRate>& rows);
// Every rate row, ordered by currency.
std::vector<FxRate> readFxRates(db::Database& db);
// The table of every rate row.
FxTable readFxTable(db::Database& db);

}  // namespace vellumar
