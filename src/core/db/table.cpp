#include "core/db/table.h"

#include "core/utils/text.h"

namespace vellumar::db {

std::string lowerCamel(std::string_view sqlName) {
  std::string out;
  bool upper = false;
  for (char ch : sqlName) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    upper = false;
    out += ch;
  }
  return out;
}

std::string sqlQuote(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out + "'";
}

std::string ColumnInfo::declaration() const {
  std::string out = "\"" + name + "\" " + sqlType() + (nullable ? " NULL" : " NOT NULL");
  if (!defaultSql.empty()) out += " DEFAULT " + defaultSql;
  if (autoIncrement) out += " PRIMARY KEY AUTOINCREMENT";
  if (!refTable.empty()) {
    out += " REFERENCES " + refTable + " (" + refColumn + ")";
    if (onDelete == OnDelete::Cascade) out += " ON DELETE CASCADE";
    if (onDelete == OnDelete::SetNull) out += " ON DELETE SET NULL";
  }
  if (kind == ColumnKind::Boolean) out += " CHECK (\"" + name + "\" IN (0, 1))";
  return out;
}

const ColumnInfo* TableInfo::findColumn(std::string_view sqlName) const {
  const auto i = columnIndex(sqlName);
  return i ? &columnInfo(*i) : nullptr;
}

std::optional<std::size_t> TableInfo::columnIndex(std::string_view sqlName) const {
  for (std::size_t i = 0; i < columnCount(); ++i)
    if (columnInfo(i).name == sqlName) return i;
  return std::nullopt;
}

std::vector<std::string> TableInfo::keyColumns() const {
  for (std::size_t i = 0; i < columnCount(); ++i)
    if (columnInfo(i).autoIncrement) return {columnInfo(i).name};
  return primaryKey;
}

bool TableInfo::hasSeparateRowid() const {
  if (primaryKey.empty()) return false;
  if (primaryKey.size() > 1) return true;
  const ColumnInfo* key = findColumn(primaryKey[0]);
  return !key || key->kind != ColumnKind::Integer;
}

namespace {
std::string quotedList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + names[i] + "\"";
  }
  return out;
}
}  // namespace

std::string TableInfo::createSql(std::string_view asName, const std::set<std::string>& without) const {
  std::string out = "CREATE TABLE IF NOT EXISTS \"" + (asName.empty() ? name : std::string(asName)) + "\" (";
  bool first = true;
  for (std::size_t i = 0; i < columnCount(); ++i) {
    if (without.count(columnInfo(i).name)) continue;
    if (!first) out += ", ";
    first = false;
    out += columnInfo(i).declaration();
  }
  if (!primaryKey.empty()) out += ", PRIMARY KEY (" + quotedList(primaryKey) + ")";
  for (const auto& u : uniqueKeys) out += ", UNIQUE (" + quotedList(u) + ")";
  return out + ");";
}

void validateValues(const TableInfo& table, const std::map<std::size_t, Value>& values, bool inserting) {
  // The text names the table and each refused column in words, never a value: it reaches agents
  // and toasts, and values may be amounts or notes.
  std::vector<std::pair<std::string, std::string>> problems;
  std::string words;
  auto refuse = [&](const ColumnInfo& c, std::string reason) {
    words += (words.empty() ? "" : "；") + c.name + " " + reason;
    problems.emplace_back(c.field, std::move(reason));
  };
  for (std::size_t i = 0; i < table.columnCount(); ++i) {
    const ColumnInfo& c = table.columnInfo(i);
    auto it = values.find(i);
    if (it == values.end()) {
      // An absent enumeration is left to SQLite's NOT NULL.
      if (inserting && c.required() && c.kind != ColumnKind::Enumeration) refuse(c, "缺少必填的值");
      continue;
    }
    const Value& v = it->second;
    if (std::holds_alternative<std::monostate>(v)) {
      if (!c.nullable && c.kind != ColumnKind::Enumeration) refuse(c, "不能为空");
      continue;
    }
    if (std::holds_alternative<std::string>(v) && (c.minLength || c.maxLength)) {
      const std::size_t len = text::utf16Length(std::get<std::string>(v));
      if (c.minLength && len < *c.minLength) {
        refuse(c, "长度至少为 " + std::to_string(*c.minLength) + "（现为 " + std::to_string(len) + "）");
        continue;
      }
      if (c.maxLength && len > *c.maxLength) {
        refuse(c, "长度不能超过 " + std::to_string(*c.maxLength) + "（现为 " + std::to_string(len) + "）");
        continue;
      }
    }
    // What the column's kind stores, as the check of a backup's rows reads it.
    if (auto why = kindFault(c, ValueView::of(v))) refuse(c, *why);
  }
  if (problems.empty()) return;
  throw InvalidDataError("表 " + table.name + " 的 " + words, std::move(problems));
}

std::string insertSql(const TableInfo& table, const std::map<std::size_t, Value>& values, InsertMode mode) {
  std::string sql = mode == InsertMode::OrReplace ? "INSERT OR REPLACE INTO \"" : "INSERT INTO \"";
  sql += table.name + "\"";
  if (values.empty()) return sql + " DEFAULT VALUES";
  std::string cols, marks, sets;
  for (const auto& [idx, v] : values) {
    const std::string& n = table.columnInfo(idx).name;
    if (!cols.empty()) {
      cols += ", ";
      marks += ", ";
      sets += ", ";
    }
    cols += "\"" + n + "\"";
    marks += "?";
    sets += "\"" + n + "\" = excluded.\"" + n + "\"";
  }
  sql += " (" + cols + ") VALUES (" + marks + ")";
  if (mode == InsertMode::Upsert) {
    std::string key;
    for (const auto& k : table.keyColumns()) {
      if (!key.empty()) key += ", ";
      key += "\"" + k + "\"";
    }
    sql += " ON CONFLICT (" + key + ") DO UPDATE SET " + sets;
  }
  return sql;
}

}  // namespace vellumar::db
