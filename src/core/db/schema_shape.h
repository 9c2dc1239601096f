#pragma once
// The shape of a database schema as far as it decides what a write does: each table's column
// definitions (by name, so a column an upgrade appended compares equal to the same column created
// in place) and table constraints, and every other object (index, trigger, view, foreign table)
// named. Statements are compared token by token: case, quoting, white space, comments and a
// no-op NULL do not count; a type, default, CHECK, COLLATE or foreign-key action does.
//
//   const db::SchemaShape file = db::readSchemaShape(handle);          // what the file holds
//   const db::SchemaShape ours = db::shapeOfStatements({"CREATE TABLE ..."});
//   if (auto d = db::firstDifference(file, ours)) ...;                 // "表 accounts 缺少列 note"
#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellumar::db {

struct TableShape {
  std::string name;                           // as the file spells it
  std::map<std::string, std::string> columns;  // normalised name -> normalised definition
  std::vector<std::string> constraints;        // normalised, sorted
  std::string options;                         // after the closing bracket (WITHOUT ROWID, STRICT)
};

struct SchemaShape {
  std::map<std::string, TableShape> tables;  // by normalised name
  // What is no table of the kind compared, in words ("触发器 zap"), in the order stored.
  std::vector<std::string> others;
  // The statement of every object counted (tables and others), as stored, in the order stored.
  std::vector<std::string> allStatements;
};

// Every object of the main schema (whatever case its type is stored in), SQLite's own tables
// (sqlite_sequence, sqlite_stat1..4) and the indexes its constraints imply left out.
// Throws SqliteError when the schema cannot be read.
SchemaShape readSchemaShape(sqlite3* db);

// The shape of CREATE TABLE statements (as a program writes them, IF NOT EXISTS and all).
SchemaShape shapeOfStatements(const std::vector<std::string>& createStatements);

// The first way `file` differs from `ours`, in words; nothing when they have the same shape.
std::optional<std::string> firstDifference(const SchemaShape& file, const SchemaShape& ours);

// Whether the main schema holds the tables of `createStatements` and nothing else that
// readSchemaShape counts, each stored as SQLite stores that statement (its IF NOT EXISTS and closing
// semicolon gone): its shape is then theirs, known without reading a statement. False says
// nothing about the shape (a table spelt otherwise, made by another program or an older build):
// compare the shapes then. Throws SqliteError when the schema cannot be read.
bool storesExactly(sqlite3* db, const std::vector<std::string>& createStatements);

}  // namespace vellumar::db
