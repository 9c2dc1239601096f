#pragma once
// The table layer: one declarative description per table (db::Table<Row>) gives its CREATE TABLE
// text, the mapping of result columns to the row struct (by column name), the JSON and text forms
// of a row and the validation of writes. Rows are plain structs (see core/db/tables/*.h).
//
// Reading (columns are matched by name, so files whose migrated columns stand last read fine):
//   std::vector<Account> all = db::select<Account>(db, "WHERE ledger_id = ? ORDER BY sort_order, id", 3);
//   std::optional<Ledger> l  = db::selectOne<Ledger>(db, "WHERE id = ?", id);
//   auto rows = db::query<TxRecord>(db, "SELECT t.* FROM transactions t JOIN ... WHERE ...", args...);
//   int64_t n = db::count<Account>(db, "WHERE ledger_id = ?", 3);
// A NOT NULL column holding NULL, or an enumeration column holding a text that is none of the
// value names, fails the read with db::RowReadError.
//
// Writing goes through a companion: only the fields that were set are written; a nullable field
// set to std::nullopt writes NULL ("given empty"), an unset field is left alone ("absent").
//   db::Companion<Account> c;                      // alias AccountsCompanion
//   c.set(&Account::ledgerId, 1).set(&Account::kind, AccountKind::cash).set(&Account::name, "钱包");
//   int64_t id = db::insert(db, c);                // returns the new row id
//   db::update(db, db::Companion<Account>().set(&Account::note, std::nullopt), "WHERE id = ?", id);
//   db::upsert(db, c);                             // INSERT ... ON CONFLICT (key) DO UPDATE SET given columns
//   db::insertOrReplace(db, c);
//   db::deleteWhere<Account>(db, "WHERE id = ?", id);
// Every insert and update goes through the one door (checkInsert, checkUpdate) and throws
// db::InvalidDataError before any SQL changes a row: the rules the tables' declarations give
// (column_rules.h, row_rules.h: a NULL for a NOT NULL column, a text outside its length limits in
// UTF-16 code units, a value outside what its kind stores, amounts, codes, shapes, blanks, the
// rows a row names, the rules over several columns, a setting's value), in the one text of the
// broken rule that every writer shows; on insert, a required column left absent. An update checks
// what it changes in each row it reaches, so what an earlier build stored stays while an edit
// leaves it. An absent or NULL enumeration column is left to SQLite's NOT NULL.
//
// JSON / text: db::toJson(row) gives an ordered_json object keyed by field name in column order
// (date-times as milliseconds, enumerations by name, null for empty); db::toString(row) gives
// "Ledger(id: 1, name: 日常, ...)". Rows compare with ==; db::RowHash<Row> hashes them.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/db/column_rules.h"
#include "core/db/row_rules.h"
#include "core/errors.h"
#include "core/db/sqlite.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar::db {

// A write refused by the door before it changed anything; its text is the broken rule's, as every
// writer shows it (window, agent, import).
class InvalidDataError : public ArgumentError {
 public:
  InvalidDataError(const std::string& message, std::vector<std::pair<std::string, std::string>> problems)
      : ArgumentError(message), problems_(std::move(problems)) {}
  // (field name, reason) for every failing column.
  const std::vector<std::pair<std::string, std::string>>& problems() const { return problems_; }

 private:
  std::vector<std::pair<std::string, std::string>> problems_;
};

// A stored row that cannot be read into its struct.
class RowReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ColumnKind { Integer, Text, Boolean, DateTime, Enumeration };
enum class OnDelete { None, Cascade, SetNull };

// "base_currency" -> "baseCurrency"
std::string lowerCamel(std::string_view sqlName);
// SQL literal of a text: 'it''s'
std::string sqlQuote(std::string_view text);
inline constexpr std::string_view kNowDefault = "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

// ---- value kinds -----------------------------------------------------------------------------

template <class T>
struct ValueTraits;

template <>
struct ValueTraits<int64_t> {
  static constexpr ColumnKind kind = ColumnKind::Integer;
  static Value toValue(int64_t v) { return v; }
  static int64_t read(const Statement& st, int i) { return st.columnInt64(i); }
  static nlohmann::ordered_json json(int64_t v) { return v; }
  static std::string text(int64_t v) { return std::to_string(v); }
  static int64_t fromValue(const Value& v) { return std::get<int64_t>(v); }
};

template <>
struct ValueTraits<std::string> {
  static constexpr ColumnKind kind = ColumnKind::Text;
  static Value toValue(const std::string& v) { return v; }
  static std::string read(const Statement& st, int i) { return st.columnText(i); }
  static nlohmann::ordered_json json(const std::string& v) { return v; }
  static std::string text(const std::string& v) { return v; }
  static std::string fromValue(const Value& v) { return std::get<std::string>(v); }
};

template <>
struct ValueTraits<bool> {
  static constexpr ColumnKind kind = ColumnKind::Boolean;
  static Value toValue(bool v) { return int64_t{v ? 1 : 0}; }
  static bool read(const Statement& st, int i) { return st.columnInt64(i) != 0; }
  static nlohmann::ordered_json json(bool v) { return v; }
  static std::string text(bool v) { return v ? "true" : "false"; }
  static bool fromValue(const Value& v) { return std::get<int64_t>(v) != 0; }
};

template <>
struct ValueTraits<DateTime> {
  static constexpr ColumnKind kind = ColumnKind::DateTime;
  static Value toValue(const DateTime& v) { return v.seconds(); }
  static DateTime read(const Statement& st, int i) { return DateTime::fromSeconds(st.columnInt64(i)); }
  static nlohmann::ordered_json json(const DateTime& v) { return v.seconds() * 1000; }
  static std::string text(const DateTime& v) { return v.toLocal().toIso8601(); }
  static DateTime fromValue(const Value& v) { return DateTime::fromSeconds(std::get<int64_t>(v)); }
};

template <enums::Enumeration E>
struct ValueTraits<E> {
  static constexpr ColumnKind kind = ColumnKind::Enumeration;
  static Value toValue(E v) { return std::string(enums::name(v)); }
  static E read(const Statement& st, int i) {
    const std::string n = st.columnText(i);
    if (auto v = enums::tryFromName<E>(n)) return *v;
    throw RowReadError("\"" + n + "\" is not a value of " + std::string(enums::Info<E>::typeName));
  }
  static nlohmann::ordered_json json(E v) { return std::string(enums::name(v)); }
  static std::string text(E v) { return enums::toString(v); }
  static E fromValue(const Value& v) { return enums::fromName<E>(std::get<std::string>(v)); }
};

template <class T>
struct OptionalTraits {
  using Inner = T;
  static constexpr bool nullable = false;
};
template <class T>
struct OptionalTraits<std::optional<T>> {
  using Inner = T;
  static constexpr bool nullable = true;
};

template <class T>
Value fieldToValue(const T& v) {
  if constexpr (OptionalTraits<T>::nullable) {
    if (!v) return std::monostate{};
    return ValueTraits<typename OptionalTraits<T>::Inner>::toValue(*v);
  } else {
    return ValueTraits<T>::toValue(v);
  }
}

// ---- descriptions ------------------------------------------------------------------------------

// What a column is, independent of its row struct.
struct ColumnInfo {
  std::string name;   // SQL name
  std::string field;  // row field / JSON key
  ColumnKind kind = ColumnKind::Integer;
  bool nullable = false;
  bool autoIncrement = false;
  bool neverRequired = false;  // a plain INTEGER key SQLite fills when absent
  std::string defaultSql;      // empty: no default
  std::string refTable;        // empty: no reference
  std::string refColumn;
  OnDelete onDelete = OnDelete::None;
  std::optional<std::size_t> minLength, maxLength;

  // What a stored value is beyond its kind (core/db/column_rules.h): read by the door of every
  // write and by the check of a file's stored rows alike, each rule with its one text.
  std::string words;                                  // the column as a person reads it: "金额"
  std::vector<std::string_view> names;                // the only texts it holds (an enumeration's names)
  std::optional<AmountSign> amount;
  std::optional<AmountSign> keptAmount;               // what a stored one may be (kept, never made)
  bool blankKept = false;                             // a stored blank text passes every value rule
  bool currency = false;                              // a currency code (column_rules.cpp: isCode)
  std::optional<std::pair<int64_t, int64_t>> within;  // an integer from first to second
  std::optional<std::pair<int64_t, int64_t>> keptWithin;  // what a stored one may be (kept, never made)
  std::string withinUnit;                             // "日": "须在 1 到 31 日之间"
  bool notBlank = false;                              // a text that is not blank once trimmed
  std::vector<std::string_view> forbidden;            // texts a writer never makes it (kept when stored)
  std::string forbiddenText;                          // "{0}" stands for the value
  std::optional<std::size_t> mostUnits;               // a text of at most this many UTF-16 code units
  TextForm form = TextForm::any;
  std::optional<TextForm> keptForm;                   // what a stored one may be (kept, never made)
  RuleTexts texts;                                    // the declaration's own texts of its rules
  // A reference with no foreign key in the schema (refTable names those that have one): a row of
  // that table, or a number whose row is gone (deleting the row leaves it in place).
  std::string refersTo;
  // In a file whose table lacks this column (an earlier version), a number whose row is gone is
  // emptied by the upgrade when the file opens (the advice step rebuilds the table so).
  std::string upgradeEmptiesWithout;
  // What the referenced row must be besides this ledger's (column_rules.h).
  std::vector<Match> matches;
  // A reference into the row's own table (a category's parent): the row it names names none.
  bool topLevel = false;

  // The table whose rows the column names, with a foreign key or without one.
  const std::string& referencedTable() const { return refTable.empty() ? refersTo : refTable; }

  const char* sqlType() const {
    return (kind == ColumnKind::Text || kind == ColumnKind::Enumeration) ? "TEXT" : "INTEGER";
  }
  bool required() const { return !nullable && defaultSql.empty() && !autoIncrement && !neverRequired; }
  // The column's declaration inside CREATE TABLE (and ALTER TABLE ... ADD COLUMN).
  std::string declaration() const;
};

// What a table is, independent of its row struct (used by the opening and migrations).
class TableInfo {
 public:
  virtual ~TableInfo() = default;
  std::string name;
  std::string rowClass;
  std::string companionClass;
  std::vector<std::string> primaryKey;               // table-level key; empty with an auto-increment id
  std::vector<std::vector<std::string>> uniqueKeys;  // table-level UNIQUE clauses
  std::string words;                                 // the table as a person reads it: "流水"
  std::vector<RowRule> rowRules;                     // rules over several columns of a row
  std::optional<KeyedValues> keyed;                  // a key-value table's rule of each key's value

  virtual std::size_t columnCount() const = 0;
  virtual const ColumnInfo& columnInfo(std::size_t i) const = 0;
  const ColumnInfo* findColumn(std::string_view sqlName) const;
  std::optional<std::size_t> columnIndex(std::string_view sqlName) const;
  // The columns that identify a row: the auto-increment id, else the table-level key.
  std::vector<std::string> keyColumns() const;
  // A table keyed by anything but an integer id (auto-increment or plain) keeps SQLite's own row
  // id apart from its key; its companion then has a `rowid` field after the columns.
  bool hasSeparateRowid() const;
  // CREATE TABLE IF NOT EXISTS text; asName builds the same layout under another name, and
  // `without` leaves columns out (the layout of an earlier version, before a step added them).
  std::string createSql(std::string_view asName = {}, const std::set<std::string>& without = {}) const;
};

template <class Row>
struct Column : ColumnInfo {
  std::size_t offset = 0;
  std::function<void(Row&, const Statement&, int)> read;  // index -1: the result has no such column
  std::function<nlohmann::ordered_json(const Row&)> json;
  std::function<std::string(const Row&)> text;
  std::function<Value(const Row&)> value;
  // Sets the field from a value as a companion holds it (NULL empties a nullable field).
  std::function<void(Row&, const Value&)> assign;

  Column& autoIncrement() {
    ColumnInfo::autoIncrement = true;
    return *this;
  }
  Column& notRequired() {
    neverRequired = true;
    return *this;
  }
  Column& defaultInt(int64_t v) {
    defaultSql = std::to_string(v);
    return *this;
  }
  Column& defaultBool(bool v) {
    defaultSql = v ? "1" : "0";
    return *this;
  }
  Column& defaultText(std::string_view v) {
    defaultSql = sqlQuote(v);
    return *this;
  }
  Column& defaultNow() {
    defaultSql = std::string(kNowDefault);
    return *this;
  }
  Column& references(std::string table, std::string column = "id", OnDelete action = OnDelete::None) {
    refTable = std::move(table);
    refColumn = std::move(column);
    onDelete = action;
    return *this;
  }
  Column& length(std::size_t min, std::size_t max) {
    minLength = min;
    maxLength = max;
    return *this;
  }
  // The rules of column_rules.h.
  Column& words(std::string w) {
    ColumnInfo::words = std::move(w);
    return *this;
  }
  Column& amount(AmountSign sign, std::string signText = {}, std::string boundText = {}) {
    ColumnInfo::amount = sign;
    texts.sign = std::move(signText);
    texts.bound = std::move(boundText);
    return *this;
  }
  Column& currencyCode() {
    currency = true;
    return *this;
  }
  // Kept but never made: a stored amount of this sign passes the check.
  Column& keptSign(AmountSign sign) {
    keptAmount = sign;
    return *this;
  }
  // Kept but never made: a stored blank text passes the check (an earlier build's blank code).
  Column& keptWhenBlank() {
    blankKept = true;
    return *this;
  }
  Column& within(int64_t min, int64_t max, std::string unit = {}, std::string text = {}) {
    ColumnInfo::within = std::pair{min, max};
    withinUnit = std::move(unit);
    texts.within = std::move(text);
    return *this;
  }
  // Kept but never made: a stored value within these bounds passes the check.
  Column& keptWithin(int64_t min, int64_t max) {
    ColumnInfo::keptWithin = std::pair{min, max};
    return *this;
  }
  Column& atMostUnits(std::size_t n, std::string text = {}) {
    mostUnits = n;
    texts.tooLong = std::move(text);
    return *this;
  }
  Column& tooLong(std::string text) {
    texts.tooLong = std::move(text);
    return *this;
  }
  Column& nonBlank(std::string text = {}) {
    notBlank = true;
    texts.blank = std::move(text);
    return *this;
  }
  // Not blank when written; a blank one a file holds is kept.
  Column& nonBlankWhenMade(std::string text = {}) {
    notBlank = true;
    blankKept = true;
    texts.blank = std::move(text);
    return *this;
  }
  // None of these texts when written ("{0}" in the text stands for the value).
  Column& noneOfWhenMade(std::vector<std::string_view> values, std::string text) {
    forbidden = std::move(values);
    forbiddenText = std::move(text);
    return *this;
  }
  Column& shaped(TextForm f, std::string text = {}) {
    form = f;
    texts.form = std::move(text);
    return *this;
  }
  // Kept but never made: a stored value of this shape passes the check.
  Column& keptShape(TextForm f) {
    keptForm = f;
    return *this;
  }
  Column& oneOf(std::vector<std::string_view> texts_, std::string text = {}) {
    names = std::move(texts_);
    texts.names = std::move(text);
    return *this;
  }
  Column& refersToRowOf(std::string table) {
    refersTo = std::move(table);
    return *this;
  }
  Column& emptiedByUpgradeWithout(std::string column) {
    upgradeEmptiesWithout = std::move(column);
    return *this;
  }
  // The texts of a reference to a row that is not there, and to another ledger's.
  Column& refusedAs(std::string missing, std::string otherLedger) {
    texts.missing = std::move(missing);
    texts.otherLedger = std::move(otherLedger);
    return *this;
  }
  // The referenced row's `referencedColumn` equals this row's `column`.
  Column& matches(std::string column, std::string referencedColumn, std::string text) {
    ColumnInfo::matches.push_back(Match{std::move(column), std::move(referencedColumn), {}, std::move(text), false});
    return *this;
  }
  // The same, kept but never made.
  Column& matchesWhenMade(std::string column, std::string referencedColumn, std::string text) {
    ColumnInfo::matches.push_back(Match{std::move(column), std::move(referencedColumn), {}, std::move(text), true});
    return *this;
  }
  // The referenced row's "type" is `type`.
  Column& ofType(std::string type, std::string text) {
    ColumnInfo::matches.push_back(Match{{}, "type", std::move(type), std::move(text), false});
    return *this;
  }
  Column& topLevelOnly(std::string text) {
    topLevel = true;
    texts.topLevel = std::move(text);
    return *this;
  }
};

template <class Row>
const Row& probeRow() {
  static const Row probe{};
  return probe;
}

template <class Row, class T>
std::size_t fieldOffset(T Row::*member) {
  const Row& p = probeRow<Row>();
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&(p.*member)) - reinterpret_cast<const char*>(&p));
}

// Declares a column of Row bound to a member; the field name is the lower-camel SQL name.
template <class Row, class T>
Column<Row> col(T Row::*member, std::string sqlName) {
  using Inner = typename OptionalTraits<T>::Inner;
  Column<Row> c;
  c.field = lowerCamel(sqlName);
  c.name = std::move(sqlName);
  c.kind = ValueTraits<Inner>::kind;
  c.nullable = OptionalTraits<T>::nullable;
  c.offset = fieldOffset(member);
  if constexpr (enums::Enumeration<Inner>)
    for (const auto& e : enums::entries<Inner>()) c.names.push_back(e.name);
  const std::string colName = c.name;
  const bool nullable = c.nullable;
  c.read = [member, colName, nullable](Row& row, const Statement& st, int i) {
    if (i < 0 || st.columnIsNull(i)) {
      if (!nullable) throw RowReadError("column \"" + colName + "\" is NULL or missing");
      if constexpr (OptionalTraits<T>::nullable) row.*member = std::nullopt;
      return;
    }
    row.*member = ValueTraits<Inner>::read(st, i);
  };
  c.json = [member](const Row& row) -> nlohmann::ordered_json {
    if constexpr (OptionalTraits<T>::nullable) {
      if (!(row.*member)) return nullptr;
      return ValueTraits<Inner>::json(*(row.*member));
    } else {
      return ValueTraits<Inner>::json(row.*member);
    }
  };
  c.text = [member](const Row& row) -> std::string {
    if constexpr (OptionalTraits<T>::nullable) {
      if (!(row.*member)) return "null";
      return ValueTraits<Inner>::text(*(row.*member));
    } else {
      return ValueTraits<Inner>::text(row.*member);
    }
  };
  c.value = [member](const Row& row) { return fieldToValue(row.*member); };
  c.assign = [member](Row& row, const Value& v) {
    if constexpr (OptionalTraits<T>::nullable) {
      if (std::holds_alternative<std::monostate>(v)) {
        row.*member = std::nullopt;
        return;
      }
    }
    row.*member = ValueTraits<Inner>::fromValue(v);
  };
  return c;
}

template <class Row>
class Table : public TableInfo {
 public:
  std::vector<Column<Row>> columns;

  std::size_t columnCount() const override { return columns.size(); }
  const ColumnInfo& columnInfo(std::size_t i) const override { return columns[i]; }

  Table&& withRowRules(std::vector<RowRule> rules) && {
    rowRules = std::move(rules);
    return std::move(*this);
  }
  Table&& withKeyedValues(KeyedValues values) && {
    keyed = std::move(values);
    return std::move(*this);
  }

  template <class T>
  std::size_t indexOf(T Row::*member) const {
    const std::size_t off = fieldOffset(member);
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].offset == off) return i;
    throw std::logic_error("field is not a column of " + name);
  }
};

// The description of Row's table; specialised once per row struct in core/db/tables/.
template <class Row>
const Table<Row>& tableOf();

// ---- companions -------------------------------------------------------------------------------

// The values of one insert or update: each column either given (possibly NULL) or absent.
template <class Row>
class Companion {
 public:
  Companion() = default;

  template <class T, class V>
  Companion& set(T Row::*member, V&& v) {
    const T typed(std::forward<V>(v));
    values_[tableOf<Row>().indexOf(member)] = fieldToValue(typed);
    return *this;
  }
  template <class T>
  Companion& unset(T Row::*member) {
    values_.erase(tableOf<Row>().indexOf(member));
    return *this;
  }
  template <class T>
  bool has(T Row::*member) const {
    return values_.count(tableOf<Row>().indexOf(member)) > 0;
  }
  // Sets a column by SQL name with a raw value (for generic code; prefer set()).
  Companion& setColumn(std::string_view sqlName, Value v) {
    const auto& t = tableOf<Row>();
    for (std::size_t i = 0; i < t.columns.size(); ++i)
      if (t.columns[i].name == sqlName) {
        values_[i] = std::move(v);
        return *this;
      }
    throw std::logic_error("no column " + std::string(sqlName) + " in " + t.name);
  }

  // Every column of the row given (the auto-increment id only with withId).
  static Companion fromRow(const Row& row, bool withId = false) {
    Companion c;
    const auto& t = tableOf<Row>();
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      if (t.columns[i].ColumnInfo::autoIncrement && !withId) continue;
      c.values_[i] = t.columns[i].value(row);
    }
    return c;
  }

  bool empty() const { return values_.empty(); }
  // Given values by column index (in column order).
  const std::map<std::size_t, Value>& values() const { return values_; }

  std::string toString() const {
    const auto& t = tableOf<Row>();
    std::string out = t.companionClass + "(";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      if (i) out += ", ";
      out += t.columns[i].field + ": ";
      auto it = values_.find(i);
      if (it == values_.end()) {
        out += "absent";
      } else if (std::holds_alternative<std::monostate>(it->second)) {
        out += "null";
      } else if (std::holds_alternative<int64_t>(it->second)) {
        out += std::to_string(std::get<int64_t>(it->second));
      } else {
        out += std::get<std::string>(it->second);
      }
    }
    if (t.hasSeparateRowid()) out += ", rowid: absent";  // no writer ever gives it
    return out + ")";
  }

 private:
  std::map<std::size_t, Value> values_;
};

// The rules of the given values alone, as described above (no reference, no rule over several
// columns); throws InvalidDataError with the first broken rule's text, and every column's problem.
void validateValues(const TableInfo& table, const std::map<std::size_t, Value>& values, bool inserting);

// The rules a new row keeps on its own (its values and those over several of its columns; no
// reference, no other row), as the door checks them: the first broken one, or nothing. For a
// writer's form that shows a refusal under its field before anything is written.
// With `stored` (the values of the row as stored), only what differs from it is checked.
std::optional<RowFault> rowFaultOf(const TableInfo& table, const std::map<std::size_t, Value>& values,
                                   const std::map<std::size_t, Value>* stored = nullptr);
template <class Row>
std::optional<RowFault> rowFaultOf(const Companion<Row>& c) {
  return rowFaultOf(tableOf<Row>(), c.values());
}

// The first of its column's own rules a new value breaks, in the declaration's words: what a
// form's field says before anything is written ("请输入名称").
template <class Row>
std::optional<std::string> columnFault(std::string_view column, const Value& value) {
  return valueFault(*tableOf<Row>().findColumn(column), ValueView::of(value), Scope::made);
}

// The rows that written rows name, read from the database as a write's door asks for them (kept
// for the door's calls of one batch).
class DatabaseLookup : public RowLookup {
 public:
  explicit DatabaseLookup(Database& db);
  const NamedRow* find(const TableInfo& table, int64_t id) override;
  bool namedBy(const TableInfo& table, const std::string& column, int64_t id) override;
  // The row as a write is about to leave it: rows naming it are read against that.
  void setRow(const TableInfo& table, int64_t id, NamedRow row);

 private:
  Database& db_;
  std::map<std::pair<const TableInfo*, int64_t>, std::optional<NamedRow>> rows_;
};

// The door every insert and update goes through (row_rules.h): the declared rules of the row as
// it will be stored, throwing InvalidDataError with the broken rule's one text (a reference's
// followed by "：id=" and the number it names). An insert is checked whole; an update checks, in
// each row it reaches, the values it changes and the rules that read them, so a row kept from an
// earlier build keeps what it holds; where it changes what rows naming the row read of it (its
// ledger, a group's kind, a category's type), those rows are checked as they will stand. `lookup`
// keeps the rows named over a batch of inserts.
void checkInsert(Database& db, const TableInfo& table, const std::map<std::size_t, Value>& values,
                 DatabaseLookup* lookup = nullptr);
void checkUpdate(Database& db, const TableInfo& table, const std::map<std::size_t, Value>& values,
                 std::string_view whereTail, const std::function<void(Statement&, int)>& bindWhere);

// ---- reading ------------------------------------------------------------------------------------

// Maps the result columns of one statement to Row's fields by name (optionally "prefix.name").
template <class Row>
class RowMapper {
 public:
  explicit RowMapper(const Statement& st, std::string_view prefix = {}) {
    const auto& t = tableOf<Row>();
    index_.reserve(t.columns.size());
    for (const auto& c : t.columns) {
      const std::string wanted = prefix.empty() ? c.name : std::string(prefix) + "." + c.name;
      index_.push_back(st.columnIndex(wanted));
    }
  }
  Row read(const Statement& st) const {
    const auto& t = tableOf<Row>();
    Row row{};
    for (std::size_t i = 0; i < t.columns.size(); ++i) t.columns[i].read(row, st, index_[i]);
    return row;
  }

 private:
  std::vector<int> index_;
};

// The current result row of st as a Row.
template <class Row>
Row readRow(const Statement& st, std::string_view prefix = {}) {
  return RowMapper<Row>(st, prefix).read(st);
}

template <class Row>
std::vector<Row> readAll(Statement& st) {
  std::vector<Row> out;
  std::optional<RowMapper<Row>> mapper;
  while (st.step()) {
    if (!mapper) mapper.emplace(st);
    out.push_back(mapper->read(st));
  }
  return out;
}

template <class Row, class... A>
std::vector<Row> query(Database& db, std::string_view sql, A&&... args) {
  auto st = db.prepare(sql);
  st.bindAll(std::forward<A>(args)...);
  return readAll<Row>(st);
}

template <class Row, class... A>
std::optional<Row> queryOne(Database& db, std::string_view sql, A&&... args) {
  auto st = db.prepare(sql);
  st.bindAll(std::forward<A>(args)...);
  if (!st.step()) return std::nullopt;
  Row r = readRow<Row>(st);
  st.reset();
  return r;
}

// SELECT * FROM "table" <tail>
template <class Row, class... A>
std::vector<Row> select(Database& db, std::string_view tail = {}, A&&... args) {
  std::string sql = "SELECT * FROM \"" + tableOf<Row>().name + "\"";
  if (!tail.empty()) sql += " " + std::string(tail);
  return query<Row>(db, sql, std::forward<A>(args)...);
}

template <class Row, class... A>
std::optional<Row> selectOne(Database& db, std::string_view tail = {}, A&&... args) {
  std::string sql = "SELECT * FROM \"" + tableOf<Row>().name + "\"";
  if (!tail.empty()) sql += " " + std::string(tail);
  return queryOne<Row>(db, sql, std::forward<A>(args)...);
}

template <class Row, class... A>
int64_t count(Database& db, std::string_view tail = {}, A&&... args) {
  std::string sql = "SELECT count(*) FROM \"" + tableOf<Row>().name + "\"";
  if (!tail.empty()) sql += " " + std::string(tail);
  return db.queryInt(sql, std::forward<A>(args)...).value_or(0);
}

// ---- writing ------------------------------------------------------------------------------------

enum class InsertMode { Plain, OrReplace, Upsert };
// Builds the INSERT statement text for the given columns (by index).
std::string insertSql(const TableInfo& table, const std::map<std::size_t, Value>& values, InsertMode mode);

template <class Row>
int64_t insertWith(Database& db, const Companion<Row>& c, InsertMode mode) {
  checkInsert(db, tableOf<Row>(), c.values());
  auto st = db.prepare(insertSql(tableOf<Row>(), c.values(), mode));
  int i = 1;
  for (const auto& [idx, v] : c.values()) st.bind(i++, v);
  st.run();
  return db.lastInsertRowId();
}

// Returns the new row id.
template <class Row>
int64_t insert(Database& db, const Companion<Row>& c) {
  return insertWith(db, c, InsertMode::Plain);
}

// Inserts many rows of one table, checked as insert checks them, each statement prepared once per
// set of given columns instead of once per row (imports and generated ledgers).
//
//   db::BatchInsert<Transaction> rows(db);
//   for (const auto& draft : drafts) rows.insert(companionOf(draft));
template <class Row>
class BatchInsert {
 public:
  explicit BatchInsert(Database& db) : db_(db), lookup_(db) {}

  // Returns the new row id.
  int64_t insert(const Companion<Row>& c) {
    checkInsert(db_, tableOf<Row>(), c.values(), &lookup_);
    // Found by its columns: the statement's text is made only for a set of columns not seen yet.
    std::vector<std::size_t> columns;
    columns.reserve(c.values().size());
    for (const auto& [idx, v] : c.values()) columns.push_back(idx);
    auto it = statements_.find(columns);
    if (it == statements_.end()) {
      it = statements_.emplace(std::move(columns), db_.prepare(insertSql(tableOf<Row>(), c.values(), InsertMode::Plain)))
               .first;
    }
    Statement& st = it->second;
    st.reset().clearBindings();
    int i = 1;
    for (const auto& [idx, v] : c.values()) st.bind(i++, v);
    st.run();
    return db_.lastInsertRowId();
  }

 private:
  Database& db_;
  DatabaseLookup lookup_;
  std::map<std::vector<std::size_t>, Statement> statements_;
};
template <class Row>
int64_t insertOrReplace(Database& db, const Companion<Row>& c) {
  return insertWith(db, c, InsertMode::OrReplace);
}
// Inserts, or on a conflict on the key overwrites the given columns of the existing row.
template <class Row>
int64_t upsert(Database& db, const Companion<Row>& c) {
  return insertWith(db, c, InsertMode::Upsert);
}

// UPDATE "table" SET <given columns> <whereTail>; returns the number of rows changed.
template <class Row, class... A>
int64_t update(Database& db, const Companion<Row>& c, std::string_view whereTail, A&&... args) {
  if (c.empty()) return 0;
  const auto& t = tableOf<Row>();
  checkUpdate(db, t, c.values(), whereTail, [&](Statement& st, int first) { st.bindFrom(first, args...); });
  std::string sql = "UPDATE \"" + t.name + "\" SET ";
  bool first = true;
  for (const auto& [idx, v] : c.values()) {
    if (!first) sql += ", ";
    first = false;
    sql += "\"" + t.columns[idx].name + "\" = ?";
  }
  if (!whereTail.empty()) sql += " " + std::string(whereTail);
  auto st = db.prepare(sql);
  int i = 1;
  for (const auto& [idx, v] : c.values()) st.bind(i++, v);
  st.bindFrom(i, std::forward<A>(args)...);
  st.run();
  return db.changes();
}

// DELETE FROM "table" <whereTail>; returns the number of rows deleted.
template <class Row, class... A>
int64_t deleteWhere(Database& db, std::string_view whereTail = {}, A&&... args) {
  std::string sql = "DELETE FROM \"" + tableOf<Row>().name + "\"";
  if (!whereTail.empty()) sql += " " + std::string(whereTail);
  return db.run(sql, std::forward<A>(args)...);
}

// ---- JSON and text forms --------------------------------------------------------------------------

template <class Row>
nlohmann::ordered_json toJson(const Row& row) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& c : tableOf<Row>().columns) j[c.field] = c.json(row);
  return j;
}

template <class Row>
std::string toString(const Row& row) {
  const auto& t = tableOf<Row>();
  std::string out = t.rowClass + "(";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (i) out += ", ";
    out += t.columns[i].field + ": " + t.columns[i].text(row);
  }
  return out + ")";
}

// Hash over every field in column order, so rows can key unordered containers.
template <class Row>
std::size_t hashRow(const Row& row) {
  std::size_t h = 0;
  for (const auto& c : tableOf<Row>().columns) h = h * 1000003u ^ std::hash<Value>{}(c.value(row));
  return h;
}
template <class Row>
struct RowHash {
  std::size_t operator()(const Row& row) const { return hashRow(row); }
};

}  // namespace vellumar::db
