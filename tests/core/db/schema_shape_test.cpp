// Comparing a stored schema with ours: what cannot change a write compares equal, everything that
// can is found and named.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/db/schema_shape.h"
#include "core/db/sqlite.h"

namespace vellumar::db {
namespace {

const std::vector<std::string> kOurs = {
    "CREATE TABLE IF NOT EXISTS \"parents\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"name\" TEXT NOT NULL, \"hidden\" INTEGER NOT NULL DEFAULT 0 CHECK (\"hidden\" IN (0, 1)), "
    "\"note\" TEXT NULL);",
    "CREATE TABLE IF NOT EXISTS \"children\" (\"parent_id\" INTEGER NOT NULL REFERENCES parents (id) ON DELETE "
    "CASCADE, \"month\" TEXT NOT NULL, \"label\" TEXT NULL, PRIMARY KEY (\"parent_id\", \"month\"));",
};

// The shape of a file made by running `sql` on an empty database.
SchemaShape shapeOfFile(const std::string& sql) {
  Database db(":memory:");
  db.exec(sql);
  return readSchemaShape(db.handle());
}

std::string ours() { return kOurs[0] + kOurs[1]; }

// Whether a file made by running `sql` on an empty database stores kOurs word for word.
bool storesOursExactly(const std::string& sql) {
  Database db(":memory:");
  db.exec(sql);
  return storesExactly(db.handle(), kOurs);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each also says whether the file stores our statements word for word, which spares the
// comparison: a file made by them does (SQLite's own tables and indexes beside, a column appended
// as we declare it), one spelt otherwise does not.
TEST(SchemaShape, WhatCannotChangeAWriteComparesEqual) {
  const SchemaShape want = shapeOfStatements(kOurs);
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"as created", ours(), true},
      {"other case, quotes, spaces and comments",
       "create table PARENTS (id integer not null primary key autoincrement, [Name] text NOT NULL, "
       "`hidden` Integer not null default 0 check (hidden in (0,1)), -- kept apart\n note text);"
       "CREATE TABLE children (parent_id INTEGER NOT NULL REFERENCES \"parents\"(\"id\") /* ours */ "
       "ON DELETE CASCADE, month TEXT NOT NULL, label TEXT, PRIMARY KEY (parent_id, month));",
       false},
      {"a column an upgrade appended",
       replaced(ours(), ", \"note\" TEXT NULL)", ")") + "ALTER TABLE parents ADD COLUMN \"note\" TEXT NULL;", true},
      {"SQLite's own tables", ours() + "INSERT INTO parents (name) VALUES ('a'); ANALYZE;", true},
  };
  for (const auto& [name, sql, exact] : cases) {
    EXPECT_EQ(firstDifference(shapeOfFile(sql), want), std::nullopt) << name;
    EXPECT_EQ(storesOursExactly(sql), exact) << name;
  }
}

TEST(SchemaShape, EverythingThatChangesAWriteIsNamed) {
  const SchemaShape want = shapeOfStatements(kOurs);
  const std::string cascade = "REFERENCES parents (id) ON DELETE CASCADE";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {replaced(ours(), "ON DELETE CASCADE", "ON DELETE SET NULL"), "表 children 的列 parent_id 定义不同"},
      {replaced(ours(), "\"label\" TEXT NULL", "\"label\" TEXT NULL " + cascade), "表 children 的列 label 定义不同"},
      {replaced(ours(), "IN (0, 1)", "IN (0, 1, 2)"), "表 parents 的列 hidden 定义不同"},
      {replaced(ours(), "\"name\" TEXT NOT NULL", "\"name\" TEXT NULL"), "表 parents 的列 name 定义不同"},
      {replaced(ours(), "\"name\" TEXT NOT NULL", "\"name\" BLOB NOT NULL"), "表 parents 的列 name 定义不同"},
      {replaced(ours(), "\"name\" TEXT NOT NULL", "\"name\" TEXT NOT NULL COLLATE NOCASE"), "表 parents 的列 name 定义不同"},
      {replaced(ours(), "DEFAULT 0", "DEFAULT 1"), "表 parents 的列 hidden 定义不同"},
      {replaced(ours(), "\"month\"));", "\"month\"), UNIQUE (\"label\"));"), "表 children 的约束不同"},
      {replaced(ours(), "\"month\"));", "\"month\")) WITHOUT ROWID;"), "表 children 的选项不同"},
      {replaced(ours(), ", \"note\" TEXT NULL", ""), "表 parents 缺少列 note"},
      {replaced(ours(), "\"note\" TEXT NULL", "\"note\" TEXT NULL, \"extra\" INTEGER"), "表 parents 多了列 extra"},
      {kOurs[0], "缺少表 children"},
      {ours() + "CREATE TABLE notes (x);", "多了表 notes"},
      {ours() + "CREATE INDEX by_name ON parents (name);", "多了索引 by_name"},
      {ours() + "CREATE UNIQUE INDEX one_name ON parents (name);", "多了索引 one_name"},
      {ours() + "CREATE VIEW v AS SELECT 1;", "多了视图 v"},
      {ours() + "CREATE TRIGGER t AFTER INSERT ON parents BEGIN DELETE FROM children; END;", "多了触发器 t"},
      {ours() + "CREATE TRIGGER t AFTER INSERT ON parents BEGIN SELECT 1; END; PRAGMA writable_schema = ON; "
                "UPDATE sqlite_master SET type = 'TRIGGER' WHERE name = 't';",
       "多了触发器 t"},
      {ours() + "CREATE VIEW v AS SELECT 1; PRAGMA writable_schema = ON; "
                "UPDATE sqlite_master SET type = 'VIEW' WHERE name = 'v';",
       "多了视图 v"},
      // A table stored under another type is built by SQLite all the same, and is no table of ours.
      {ours() + "PRAGMA writable_schema = ON; UPDATE sqlite_master SET type = 'Table' WHERE name = 'children';",
       "多了表 children"},
  };
  for (const auto& [sql, difference] : cases) {
    EXPECT_EQ(firstDifference(shapeOfFile(sql), want), difference) << sql;
    EXPECT_FALSE(storesOursExactly(sql)) << sql;
  }
}

}  // namespace
}  // namespace vellumar::db
