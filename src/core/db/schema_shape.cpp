/*
 * Reads a SQLite schema into a comparable shape and compares shapes. `tokens` turns each stored
 * statement into normalised tokens. `addObject` splits a well-formed CREATE TABLE into named
 * column definitions, sorted table constraints and trailing options; any other object goes into
 * `others` as words. `readSchemaShape` builds a shape from the file's schema table and
 * `shapeOfStatements` builds one from our create statements, and `firstDifference` names the first
 * way the two differ. `storesExactly` compares the stored statement texts themselves, without
 * tokenizing.
 */
#include "core/db/schema_shape.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/db/sqlite.h"

namespace vellumar::db {

namespace {

// Only ASCII letters are lowered; the bytes of a multibyte UTF-8 name stay as they are, so such
// names compare case-sensitively.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Bytes from 0x80 up count as word characters, so a UTF-8 identifier stays one token.
bool wordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

// SQL text as SQLite reads it, one normalised token each: words and quoted names in lower case
// without their quotes, string and blob literals as written, operators spelt one way; white space
// and comments dropped; up to the end of the first statement.
std::vector<std::string> tokens(std::string_view sql) {
  // Example: CREATE TABLE "A""b" (x INT) gives create, table, a"b, (, x, int, ).
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  // A literal or quoted name from i to its closing quote, doubled quotes inside kept.
  auto quoted = [&](char close) {
    // Only square brackets have no doubled-quote escape; with no closing quote the token runs to
    // the end of the text.
    std::size_t j = i + 1;
    while (j < n) {
      if (sql[j] == close) {
        if (close != ']' && j + 1 < n && sql[j + 1] == close) {
          j += 2;
          continue;
        }
        break;
      }
      ++j;
    }
    // The min keeps the end inside the text when the loop stopped at n without finding the quote.
    const std::size_t end = std::min(j + 1, n);
    std::string_view text = sql.substr(i, end - i);
    i = end;
    return text;
  };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      // An unterminated block comment swallows the rest of the statement.
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == '\'') {
      // String literals keep their quotes and case, so DEFAULT 'A' and DEFAULT 'a' stay different.
      out.emplace_back(quoted('\''));
    } else if ((c == 'x' || c == 'X') && i + 1 < n && sql[i + 1] == '\'') {
      // Skipping the x makes `quoted` start at the quote; the literal is lowered and prefixed, so
      // X'AB' and x'ab' both give x'ab'.
      ++i;
      out.push_back("x" + lowered(quoted('\'')));
    } else if (c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      const std::string_view text = quoted(close);
      std::size_t end = text.size();
      // The closing quote is dropped only when it is there.
      if (end >= 2 && text.back() == close) --end;
      std::string name;
      for (std::size_t k = 1; k < end; ++k) {
        name += lowerAscii(text[k]);
        if (close != ']' && text[k] == close) ++k;  // a doubled quote stands for one
      }
      out.push_back(std::move(name));
    } else if (wordChar(c)) {
      std::size_t j = i;
      while (j < n && wordChar(static_cast<unsigned char>(sql[j]))) ++j;
      // Keywords and bare names are lowered, so they compare without regard to case.
      out.push_back(lowered(sql.substr(i, j - i)));
      i = j;
    } else {
      const std::string_view two = sql.substr(i, 2);
      std::string op;
      // Spelling "==" as "=" and "<>" as "!=" makes a = 1 and a == 1 give the same tokens.
      if (two == "||" || two == "<=" || two == ">=" || two == "!=" || two == "<<" || two == ">>") op = std::string(two);
      if (two == "==") op = "=";
      if (two == "<>") op = "!=";
      // Only the first statement counts, as SQLite reads a schema entry (a trigger's body is never
      // looked into past its kind).
      if (c == ';') break;
      // Any other character, including parentheses, commas and dots, is a token of its own.
      if (op.empty()) {
        out.emplace_back(1, static_cast<char>(c));
        ++i;
      } else {
        out.push_back(std::move(op));
        i += 2;
      }
    }
  }
  return out;
}

// Joins tokens [from, to) with single spaces, so constraints and options compare as normalised
// text.
std::string joined(const std::vector<std::string>& t, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) {
    if (k > from) out += ' ';
    out += t[k];
  }
  return out;
}

bool isTableConstraint(const std::string& first) {
  return first == "constraint" || first == "primary" || first == "unique" || first == "check" || first == "foreign";
}

// A column definition without its name; a bare NULL (the default anyway) is left out.
std::string columnDefinition(const std::vector<std::string>& t, std::size_t from, std::size_t to) {
  // Example: tokens integer null default null give "integer default null"; NOT NULL, DEFAULT NULL
  // and SET NULL keep their NULL, as does one inside parentheses.
  std::string out;
  int depth = 0;
  for (std::size_t k = from; k < to; ++k) {
    if (t[k] == "(") ++depth;
    if (t[k] == ")") --depth;
    if (depth == 0 && t[k] == "null" && k > from && t[k - 1] != "not" && t[k - 1] != "default" && t[k - 1] != "set")
      continue;
    if (!out.empty()) out += ' ';
    out += t[k];
  }
  return out;
}

// What an object other than a table of ours is, in words, from its statement.
std::string kindOf(const std::vector<std::string>& t) {
  // Skipping TEMP, TEMPORARY and UNIQUE makes CREATE UNIQUE INDEX read as an index.
  std::size_t k = 1;
  while (k < t.size() && (t[k] == "temp" || t[k] == "temporary" || t[k] == "unique")) ++k;
  const std::string what = k < t.size() ? t[k] : std::string();
  if (t.empty() || t[0] != "create") return "对象";
  if (what == "trigger") return "触发器";
  if (what == "view") return "视图";
  if (what == "index") return "索引";
  if (what == "virtual") return "虚拟表";
  if (what == "table") return "表";
  return "对象";
}

// Adds one stored object to the shape. `type` and `name` are what the schema table says; a table
// counts as one only when both agree with its statement.
void addObject(SchemaShape& shape, const std::string& type, const std::string& name, const std::string& sql) {
  // A table goes into `tables` only when the schema row says table, the statement creates a table
  // of that same name (lowered) followed by "(", and no table with that lowered name is there yet;
  // anything else becomes an entry of `others`.
  const std::vector<std::string> t = tokens(sql);
  std::size_t k = 2;
  const bool createsTable = t.size() > 2 && t[0] == "create" && t[1] == "table";
  // IF NOT EXISTS moves the name from token 2 to token 5.
  if (createsTable && t.size() > 5 && t[2] == "if" && t[3] == "not" && t[4] == "exists") k = 5;
  // A schema-qualified name like main.t moves it two tokens further.
  if (createsTable && k + 2 < t.size() && t[k + 1] == ".") k += 2;  // main."name"
  const bool wellFormed = createsTable && k + 1 < t.size() && t[k + 1] == "(" && t[k] == lowered(name);
  if (!wellFormed || type != "table" || shape.tables.count(t[k])) {
    shape.others.push_back(kindOf(t) + " " + name);
    return;
  }
  TableShape table;
  table.name = name;
  std::size_t start = k + 2;
  int depth = 0;
  std::size_t close = t.size();
  // Depth keeps commas inside CHECK (...) or DECIMAL(10,2) from splitting a definition. Running to
  // j == size closes the last definition even when the closing parenthesis is missing.
  for (std::size_t j = start; j <= t.size(); ++j) {
    const bool end = j == t.size();
    if (!end && t[j] == "(") ++depth;
    if (!end && t[j] == ")" && depth > 0) {
      --depth;
      continue;
    }
    if (end || (depth == 0 && (t[j] == "," || t[j] == ")"))) {
      if (j > start) {
        if (isTableConstraint(t[start])) {
          table.constraints.push_back(joined(t, start, j));
        } else if (!table.columns.emplace(t[start], columnDefinition(t, start + 1, j)).second) {
          shape.others.push_back("表 " + name);  // a column twice: SQLite would not have it
          return;
        }
      }
      start = j + 1;
      // The depth-0 ")" ends the column list; the tokens after it are the table's options.
      if (!end && t[j] == ")") {
        close = j;
        break;
      }
    }
  }
  // Sorting makes the order in which constraints are written not count.
  std::sort(table.constraints.begin(), table.constraints.end());
  // Example: create table t ( a int , check ( a > 0 ) ) without rowid gives the column a as "int",
  // the constraint "check ( a > 0 )" and the options "without rowid".
  if (close < t.size()) table.options = joined(t, close + 1, t.size());
  // The key is the lowered name, and `name` keeps the stored spelling for the messages.
  shape.tables.emplace(t[k], std::move(table));
}

bool internalTable(const std::string& name) {
  static constexpr const char* kNames[] = {"sqlite_sequence", "sqlite_stat1", "sqlite_stat2", "sqlite_stat3",
                                           "sqlite_stat4"};
  const std::string lower = lowered(name);
  for (const char* n : kNames)
    if (lower == n) return true;
  return false;
}

// What SQLite keeps for itself, which no comparison counts: its own tables (sqlite_sequence, the
// statistics), and the index it keeps for a UNIQUE or PRIMARY KEY constraint the table states
// (stored without a statement: `sql` null).
bool sqliteOwn(const std::string& type, const std::string& name, const std::string* sql) {
  // An index with no statement counts as SQLite's own only when its name starts with
  // sqlite_autoindex_, compared in lower case.
  if (!sql) return lowered(type) == "index" && lowered(name).rfind("sqlite_autoindex_", 0) == 0;
  // An internal table name counts only when its statement creates that very table.
  return type == "table" && internalTable(name) && lowered(*sql).rfind("create table " + lowered(name), 0) == 0;
}

}  // namespace

SchemaShape readSchemaShape(sqlite3* db) {
  SchemaShape shape;
  sqlite3_stmt* stmt = nullptr;
  // Ordered by rowid, so when two tables share a lowered name, the first stored one is kept and
  // the later one goes to `others`.
  int rc = sqlite3_prepare_v2(db, "SELECT type, name, sql FROM main.sqlite_master ORDER BY rowid", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) throw errorOf(db, rc);
  auto text = [&](int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))) : std::string();
  };
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const std::string type = text(0), name = text(1);
    // Kept apart from the text because a NULL statement and an empty one both read as an empty
    // string.
    const bool stated = sqlite3_column_type(stmt, 2) != SQLITE_NULL;
    const std::string sql = text(2);
    if (sqliteOwn(type, name, stated ? &sql : nullptr)) continue;
    if (!stated) {
      shape.others.push_back("对象 " + name);
      continue;
    }
    shape.allStatements.push_back(sql);
    addObject(shape, type, name, sql);
  }
  // Taken before finalize, so the error is that of the step that stopped the loop.
  const SqliteError error = errorOf(db, rc);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw error;
  return shape;
}

bool storesExactly(sqlite3* db, const std::vector<std::string>& createStatements) {
  constexpr std::string_view kCreate = "CREATE TABLE ", kIfNotExists = "IF NOT EXISTS ";
  std::vector<std::string> stored;
  stored.reserve(createStatements.size());
  for (std::string sql : createStatements) {
    // Our statements are compared in the form with IF NOT EXISTS removed and with no trailing ';',
    // space or newline.
    if (sql.rfind(kCreate, 0) == 0 && sql.compare(kCreate.size(), kIfNotExists.size(), kIfNotExists) == 0)
      sql.erase(kCreate.size(), kIfNotExists.size());
    while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ' || sql.back() == '\n')) sql.pop_back();
    stored.push_back(std::move(sql));
  }
  // Each given statement may match only one stored table, so a statement listed twice must be
  // stored twice.
  std::vector<bool> seen(stored.size(), false);
  std::size_t found = 0;
  bool exact = true;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT type, name, sql FROM main.sqlite_master", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) throw errorOf(db, rc);
  // Every object not SQLite's own sets `exact` to false, and only a table whose text equals an
  // unmatched statement sets it back. An index, trigger, view or extra table ends the loop with
  // false.
  while (exact && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
    const std::string typeName = type ? type : "", objectName = name ? name : "";
    const std::string sql = text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 2))) : "";
    if (sqliteOwn(typeName, objectName, text ? &sql : nullptr)) continue;
    exact = false;
    if (!text || typeName != "table") continue;
    for (std::size_t i = 0; i < stored.size(); ++i)
      if (!seen[i] && stored[i] == sql) {
        seen[i] = true;
        ++found;
        exact = true;
        break;
      }
  }
  // Ending on SQLITE_ROW only means the loop stopped early, not an error.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    const SqliteError error = errorOf(db, rc);
    sqlite3_finalize(stmt);
    throw error;
  }
  sqlite3_finalize(stmt);
  // Example: three statements, with those three tables and one index stored, give false.
  return exact && found == stored.size();
}

SchemaShape shapeOfStatements(const std::vector<std::string>& createStatements) {
  SchemaShape shape;
  for (const std::string& sql : createStatements) {
    const std::vector<std::string> t = tokens(sql);
    std::size_t k = 2;
    // The name is the token after CREATE TABLE [IF NOT EXISTS], and the type is taken to be table.
    if (t.size() > 5 && t[2] == "if" && t[3] == "not" && t[4] == "exists") k = 5;
    shape.allStatements.push_back(sql);
    addObject(shape, "table", k < t.size() ? t[k] : std::string(), sql);
  }
  return shape;
}

std::optional<std::string> firstDifference(const SchemaShape& file, const SchemaShape& ours) {
  // The order decides which difference is reported. The file's extra objects come first, then
  // tables only the file has, then, for each of our tables in key order: the table missing, a
  // missing column, a column's definition, an extra column, the constraints, then the options.
  // `ours.others` is never consulted.
  if (!file.others.empty()) return "多了" + file.others.front();
  for (const auto& [key, table] : file.tables)
    if (!ours.tables.count(key)) return "多了表 " + table.name;
  for (const auto& [key, want] : ours.tables) {
    const auto it = file.tables.find(key);
    if (it == file.tables.end()) return "缺少表 " + want.name;
    const TableShape& got = it->second;
    for (const auto& [column, definition] : want.columns) {
      const auto c = got.columns.find(column);
      if (c == got.columns.end()) return "表 " + want.name + " 缺少列 " + column;
      if (c->second != definition) return "表 " + want.name + " 的列 " + column + " 定义不同";
    }
    for (const auto& [column, definition] : got.columns)
      if (!want.columns.count(column)) return "表 " + want.name + " 多了列 " + column;
    if (got.constraints != want.constraints) return "表 " + want.name + " 的约束不同";
    if (got.options != want.options) return "表 " + want.name + " 的选项不同";
  }
  return std::nullopt;
}

}  // namespace vellumar::db
