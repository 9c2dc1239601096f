#pragma once
// What a stored value is, beyond the kind of its column: the rules a table's declaration gives its
// columns and rows (core/db/tables/tables.cpp), written once and read at both places that need
// them: the write validation of the table layer (db::validateValues, every insert and update of
// every writer) and the check of the rows of a file that comes from elsewhere (storedRowFault, a
// backup about to be restored). A rule that only one of them read would drift from the other.
//
//   col(&TxRecord::amountMinor, "amount_minor").words("金额").amount(AmountSign::positive)
//   if (auto why = valueFault(column, ValueView::column(stmt, i))) refuse(column.words + *why);
//                                                        // "金额" + "不大于 0 或超出范围"
//
// Enumeration columns hold one of their enumeration's value names, date-time columns whole
// seconds within storedTimeRange(), every column the one storage form of its kind (an integer, a
// text); those rules come with the kind, and every write of the table layer keeps them. The rest is
// declared per column (and per row): the check of a file's rows refuses what breaks them, and the
// writers keep them in their drafts and repositories with their own words (a rule's day 1 to 28
// when it is saved, where a stored one may fall up to the 31st, as earlier versions let it), held
// together by tests: every refusal of a writer is one of the check.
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
  notBelowZero,     // a holding: no decimal number below 0 (a text that reads as no number passes)
  fxRate,           // CNY per unit within the rate rule's bounds (fxRateProblem)
};

// A value as SQLite hands it over, or as a companion holds it: no copy of a text.
struct ValueView {
  int type = SQLITE_NULL;  // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL, or SQLITE_FLOAT / SQLITE_BLOB
  int64_t integer = 0;
  std::string_view text;

  static ValueView of(const Value& v);
  static ValueView column(sqlite3_stmt* stmt, int i);
  bool null() const { return type == SQLITE_NULL; }
};

// A rule over several columns of one row; with a `whenColumn`, only on rows whose value there is
// one of `whenValues`.
struct RowRule {
  enum class Kind {
    required,            // every column of `columns` is given
    distinct,            // columns[0] and columns[1] differ when both are given
    blankTogether,       // columns[0] and columns[1] are both blank (or none) or both filled
    productWithinBound,  // decimal columns[0] × decimal columns[1], in hundredths, within the amount bound
  };
  Kind kind;
  std::vector<std::string> columns;
  std::string whenColumn;
  std::vector<std::string> whenValues;
  std::string words;  // the rule broken, as a person reads it: "转出和转入是同一个账户"

  // The columns the rule reads, in the order broken() takes their values: `columns`, then
  // `whenColumn` when there is one.
  std::vector<std::string> reads() const;
  // Whether values (in the order of reads()) break the rule.
  bool broken(std::span<const ValueView> values) const;
};

// The first rule a stored value of the column breaks, as words to put after the column's own
// ("不大于 0 或超出范围"); nothing when it keeps them all. NULL passes a nullable column. Lengths
// are left to the caller (the write validation words them its own way).
std::optional<std::string> valueFault(const ColumnInfo& column, const ValueView& value);

// Only the rules that come with the column's kind: the one storage form, an enumeration's names,
// a date-time within storedTimeRange(), a boolean 0 or 1. Every write of the table layer keeps
// them (a typed value cannot break them, a raw one can).
std::optional<std::string> kindFault(const ColumnInfo& column, const ValueView& value);

// The words for a text outside the column's length limits (in UTF-16 code units), or nothing.
std::optional<std::string> lengthFault(const ColumnInfo& column, std::string_view text);

// The seconds a date-time column may hold: local years 0000 to 9999 in any time zone, what every
// writer can be given (an agent's "YYYY-MM-DD", the window's date pickers, a bill's time).
std::pair<int64_t, int64_t> storedTimeRange();

}  // namespace vellumar::db
