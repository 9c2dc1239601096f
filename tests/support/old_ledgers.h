#pragma once
// Ledger files as earlier versions of the program left them: the layouts of the tables that
// changed since version 1, filled with a few rows, and a copy made through SQL text (as the
// shell's .dump read into a new database makes one).
//
//   buildVersion(path, 3);            // version 3: no account groups, asset records without surplus
//   copyThroughSql(path, copy);       // the same tables and rows, user_version 0
#include <string>

namespace vellumar::testing {

// Builds a file as an older version (1 to 7) left it: ledgers 5 (default) and 9, the account 1
// of ledger 5 with a balance of 12.34, an asset record from version 3 and, with advice, a
// snapshot of ledger 9, three sessions (one answering it, one whose snapshot is gone, one
// without), their messages and two action items.
void buildOldFile(const std::string& path, int version, bool withAdvice);

// A ledger of the given version (1 to 10): an old file up to 7, else a new one of ours with the
// tables of later versions dropped.
void buildVersion(const std::string& file, int version);

// Every table and row of `from` in a new file `to`: the same statements and rows, no user_version.
void copyThroughSql(const std::string& from, const std::string& to);

}  // namespace vellumar::testing
