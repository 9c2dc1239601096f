#pragma once
// The transactions of a generated ledger as a plain-text journal that ledger-cli (and hledger)
// read, for benchmarks whose peer is such a tool: one entry per transaction, its date, its
// counterparty as payee, the category account ("Expenses:餐饮:三餐", "Income:工资") or the target
// account of a transfer with the amount and currency, and the account it moved, left to balance.
//
//   bench::writeLedgerJournal(db, ledgerId, "/tmp/x/ledger.journal");
#include <cstdint>
#include <filesystem>

#include "core/db/sqlite.h"

namespace vellumar::bench {

// Writes the journal (in date order) and gives the number of entries.
int64_t writeLedgerJournal(db::Database& db, int64_t ledgerId, const std::filesystem::path& out);

}  // namespace vellumar::bench
