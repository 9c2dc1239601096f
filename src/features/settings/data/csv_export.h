#pragma once
// Writes all of a ledger's transactions as CSV (transactionsToCsv) to a file of the user's choice.
//
//   int64_t n = exportLedgerCsv(db, ledgerId, "/home/u/日常-流水-2026-03-01.csv");
//
// Every transaction from 1970-01-01 00:00 up to 2200-01-01 00:00 local time, newest first, with the
// ledger's category tree and accounts. The file is replaced as a whole (written beside it, then
// renamed; a symbolic link stays a link), so a failure leaves any earlier file as it was. The file
// is no more open than the ledger file (a new one follows the umask, an existing one keeps its bits).
#include <cstdint>
#include <string>

#include "core/db/app_database.h"

namespace vellumar {

// Returns the number of transactions written. File-system and database failures pass on.
int64_t exportLedgerCsv(AppDatabase& db, int64_t ledgerId, const std::string& path);

}  // namespace vellumar
