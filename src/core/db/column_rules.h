#pragma once
// What a stored value is, beyond the kind of its column: the rules a table's declaration gives its
// columns, its references and its rows (core/db/tables/tables.cpp), each with the one text a person
// reads when it is broken, written once and applied by both places that need them through the same
// functions (core/db/row_rules.h): the one door every writer goes through (the table layer's check
// of each insert and update, for the columns it writes) and the check of the rows of a file that
// comes from elsewhere (storedRowFault, a backup about to be restored).
//
//   col(&TxRecord::amountMinor, "amount_minor").words("金额").amount(AmountSign::positive, "金额必须大于 0")
//   if (auto why = valueFault(column, ValueView::column(stmt, i), Scope::stored)) refuse(*why);
//                                                               // "金额必须大于 0"
//
// A value that earlier builds or files from elsewhere hold and the program reads correctly is
// declared as kept but never made: the door refuses a new one (Scope::made), the check of stored
// rows accepts it (Scope::stored), and an update that leaves it as it is keeps it. Enumeration
// columns hold one of their enumeration's value names, date-time columns whole seconds within
// storedTimeRange(), every column the one storage form of its kind (an integer, a text); those
// rules come with the kind.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/sqlite.h"

namespace vellumar::db {

struct ColumnInfo;
class TableInfo;

// Which rules apply: those of a value a writer makes (the door), or those of a value a file holds
// (the check of stored rows), where what is kept but never made passes.
enum class Scope { made, stored };

// An amount of hundredths within ±kMaxAmountMinor (what drafts bound, so sums never wrap), and
// its sign where the writers require one.
enum class AmountSign { any, notNegative, positive };

// The shapes of texts that stand for something else.
enum class TextForm {
  any,
  monthKey,         // "2026-03" (isMonthKey)
  dayKey,           // "2026-03-05", a day of the calendar
  yearOrMonth,      // "2026" or a month key: an asset record's period
  positiveDecimal,  // a decimal number above 0 (blank passes where the column allows none)
  decimal,          // a decimal number (blank passes where the column allows none)
  notBelowZero,     // a holding: no decimal number below 0 (a text that reads as no number passes)
  fxRate,           // CNY per unit within the rate rule's bounds (fxRateProblem)
};

// The words every stored text is refused with when it holds U+0000, after the column's words
// ("备注不能含有空字符（U+0000）") or a bill's line ("账单第 3 行不能含有空字符（U+0000）").
inline constexpr const char* kNoNulCharacter = "不能含有空字符（U+0000）";

// A value as SQLite hands it over, or as a companion holds it: no copy of a text.
struct ValueView {
  int type = SQLITE_NULL;  // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL, or SQLITE_FLOAT / SQLITE_BLOB
  int64_t integer = 0;
  std::string_view text;

  static ValueView of(const Value& v);
  static inline ValueView column(sqlite3_stmt* stmt, int i);
  bool null() const { return type == SQLITE_NULL; }
  bool operator==(const ValueView& o) const { return type == o.type && integer == o.integer && text == o.text; }
};

inline ValueView ValueView::column(sqlite3_stmt* stmt, int i) {
  // One call into the statement; the value's own readers take no lock (a million rows of a
  // backup's check read every column). A text as its stored bytes: no terminating zero is asked
  // for, so none is added by copying it.
  sqlite3_value* v = sqlite3_column_value(stmt, i);
  ValueView out;
  out.type = sqlite3_value_type(v);
  if (out.type == SQLITE_INTEGER) {
    out.integer = sqlite3_value_int64(v);
  } else if (out.type == SQLITE_TEXT) {
    const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
    out.text = std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
  }
  return out;
}

// What a reference asks of the row it names, beyond that it exists in the same ledger: its
// `referencedColumn` equals this row's `column` (where this row's value is one of the referenced
// column's names when that column has names: a transfer files under no category type), or equals
// `equals`. `words` may name both values: "{0}" this row's, "{1}" the named row's.
struct Match {
  std::string column;
  std::string referencedColumn;
  std::string equals;
  std::string words;
  bool madeOnly = false;  // kept but never made: the door alone refuses it
};

// The texts a column's rules are refused with, where the declaration gives its own; each empty
// one is built from the column's words (ruleText).
struct RuleTexts {
  std::string blank;        // "名称不能为空"
  std::string tooLong;      // "名称最多 50 个字"
  std::string sign;         // "金额必须大于 0", "手续费不能为负数"
  std::string bound;        // kAmountOutOfRange
  std::string within;       // "账单日须在 1 到 31 日之间"
  std::string form;         // "开始月份不是有效的月份"
  std::string names;        // "角色无效"
  std::string missing;      // "账户不存在"
  std::string otherLedger;  // "账户不属于该账本"
  std::string topLevel;     // "上级分类须是一级分类"
};

// A rule over several columns of one row; with a `whenColumn`, only on rows whose value there is
// one of `whenValues`.
struct RowRule {
  enum class Kind {
    required,            // every column of `columns` is given
    distinct,            // columns[0] and columns[1] differ when both are given
    blankTogether,       // columns[0] and columns[1] are both blank (or none) or both filled
    productWithinBound,  // decimal columns[0] × decimal columns[1], in hundredths, within the amount bound
    absent,              // each column of `columns` holds none; refused as that column's words + `words`
  };
  Kind kind;
  std::vector<std::string> columns;
  std::string whenColumn;
  std::vector<std::string> whenValues;
  std::string words;  // the rule broken, as a person reads it: "转出和转入不能是同一个账户"
  // Kept but never made: the door refuses a row only where it writes a new value into `columns`
  // (a change of `whenColumn` alone keeps what the row holds), and the check of stored rows
  // accepts it.
  bool madeOnly = false;

  // The columns the rule reads, in the order broken() takes their values: `columns`, then
  // `whenColumn` when there is one.
  std::vector<std::string> reads() const;
  // Whether values (in the order of reads()) break the rule; for `absent`, the first column that
  // holds a value, else none (-1).
  bool broken(std::span<const ValueView> values) const;
  int firstPresent(std::span<const ValueView> values) const;
};

// The rule of the value of a key-value table's row, by its key (app_settings): each key the
// program stores has one; a key it does not know is kept but never made.
struct KeyedValue {
  enum class Form {
    onOff,         // "on" or "off"
    wholeNumber,   // ASCII digits within [low, high]
    numberList,    // whole numbers of ASCII digits joined by ","
    monthKey,      // "2026-03"
    jsonArray,     // a JSON array
    jsonObject,    // a JSON object
    oneOf,         // one of `names`
    text,          // any text
  };
  std::string_view key;
  Form form = Form::text;
  int64_t low = 0, high = 0;
  std::vector<std::string_view> names;
  std::string words;  // "每月复盘日请填 1 到 31"
  // Kept but never made: a stored text of another form passes the check (its reader takes it as
  // its default: a flag that is not "on", a current ledger that is no id).
  bool keptAny = false;
};
struct KeyedValues {
  std::string keyColumn, valueColumn;
  std::vector<KeyedValue> keys;
  std::string unknownWords;  // a key no writer stores: "没有这个设置项"
  const KeyedValue* find(std::string_view key) const;
};

// The text a column's rule is refused with: the declaration's own, else one built from the
// column's words ("名称" + "不能为空").
enum class RuleId { blank, tooLong, sign, bound, within, form, names, missing, otherLedger, topLevel };
std::string ruleText(const ColumnInfo& column, RuleId rule);

// The first rule a value of the column breaks, as the words to show ("金额必须大于 0"); nothing
// when it keeps them all. NULL passes a nullable column. Lengths included.
std::optional<std::string> valueFault(const ColumnInfo& column, const ValueView& value, Scope scope);

// Only the rules that come with the column's kind: the one storage form, an enumeration's names,
// a date-time within storedTimeRange(), a boolean 0 or 1 (a typed value cannot break them, a raw
// one can), as the column's words and what is wrong ("类型无效").
std::optional<std::string> kindFault(const ColumnInfo& column, const ValueView& value);

// The rule of a key-value row's value by its key; nothing when it passes.
std::optional<std::string> keyedValueFault(const KeyedValues& keyed, const ValueView& key, const ValueView& value,
                                           Scope scope);

// The words of a match broken by the two values.
std::string matchWords(const Match& match, const ValueView& own, std::string_view named);

// The seconds a date-time column may hold: local years 0000 to 9999 in any time zone, what every
// writer can be given (an agent's "YYYY-MM-DD", the window's date pickers, a bill's time).
std::pair<int64_t, int64_t> storedTimeRange();

}  // namespace vellumar::db
