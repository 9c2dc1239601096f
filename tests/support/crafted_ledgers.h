#pragma once
// Ledger files changed by another program so that a write would do what ours never means, and an
// ordinary ledger of an earlier version, made from a ledger of ours in place.
//
//   for (const auto& c : craftedLedgers()) { editByHand(path, c.sql); ... c.difference ... }
#include <string>
#include <vector>

namespace vellumar::testing {

struct CraftedLedger {
  std::string name;        // for the trace
  std::string sql;         // run on a ledger of ours (with its accounts, transactions and memos)
  std::string difference;  // how the schema then differs, in the program's words
};

// An extra cascade, a trigger and a view stored with their type in other cases, an extra unique
// index, a changed CHECK, and an earlier version carrying a cascade of its own.
const std::vector<CraftedLedger>& craftedLedgers();

// Turns a ledger of ours into an ordinary one of version 8 (before the daily asset history and
// the memos).
extern const char* const kOrdinaryVersion8;

// Ledger 1 (a new file's default one) holds a row of every table, always the table's first, each
// keeping every rule; ledger 2 holds rows that ledger 1's rows must not name.
extern const char* const kEveryTable;

// Runs the statements on a connection of its own with the schema table writable, as a program
// editing the file by hand does; fails the test when SQLite refuses them.
void editByHand(const std::string& path, const std::string& sql);

// Every object of the schema (any type, in rowid order) and then databaseContent(path): two
// files that give the same text hold the same schema and rows.
std::string wholeContent(const std::string& path);

}  // namespace vellumar::testing
