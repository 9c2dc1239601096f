#include "core/db/column_rules.h"

#include <algorithm>
#include <limits>

#include "core/db/table.h"
#include "core/money/currency_code.h"
#include "core/money/decimal.h"
#include "core/money/fx_rate_rule.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/month.h"
#include "core/utils/text.h"

namespace vellumar::db {

namespace {

// 0000-01-01 00:00:00 and 9999-12-31 23:59:59 UTC, widened by the furthest time zones east
// (UTC+14) and west (UTC-12) so that any local time of those years fits.
constexpr int64_t kEarliestSeconds = -62'167'219'200 - 14 * 3600;
constexpr int64_t kLatestSeconds = 253'402'300'799 + 12 * 3600;

bool digits(std::string_view text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i)
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  return true;
}

int number(std::string_view text, std::size_t from, std::size_t count) {
  int v = 0;
  for (std::size_t i = from; i < from + count; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

// "2026-03-05": a four-digit year without a leading zero and a day the month has.
bool isDayKey(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || text[0] == '0' || !digits(text, 0, 4) ||
      !digits(text, 5, 2) || !digits(text, 8, 2))
    return false;
  const int year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool isYearOrMonth(std::string_view text) {
  if (text.size() == 4) return text[0] != '0' && digits(text, 0, 4);
  return isMonthKey(text);
}

bool blank(std::string_view text) { return text::trim(text, true).empty(); }

std::optional<Decimal> decimalOf(std::string_view text) { return Decimal::parse(text::trim(text, true)); }

bool formHolds(TextForm form, std::string_view text) {
  switch (form) {
    case TextForm::any: return true;
    case TextForm::monthKey: return isMonthKey(text);
    case TextForm::dayKey: return isDayKey(text);
    case TextForm::yearOrMonth: return isYearOrMonth(text);
    case TextForm::positiveDecimal: {
      if (blank(text)) return true;  // "no price": the row rules say when it may be
      const auto d = decimalOf(text);
      return d && d->sign() > 0;
    }
    case TextForm::notBelowZero: {
      // As the account's writers read a holding: trimmed; one that is no number counts as none.
      const auto d = decimalOf(text);
      return !d || d->sign() >= 0;
    }
    case TextForm::fxRate: {
      const auto d = Decimal::parse(text);
      return d && !fxRateProblem(*d);
    }
  }
  return true;
}

const char* formWords(TextForm form) {
  switch (form) {
    case TextForm::monthKey: return "不是有效的月份";
    case TextForm::dayKey: return "不是有效的日期";
    case TextForm::yearOrMonth: return "不是有效的年份或月份";
    case TextForm::positiveDecimal: return "不大于 0";
    case TextForm::notBelowZero: return "为负数";
    case TextForm::fxRate: return "无效";
    case TextForm::any: break;
  }
  return "";
}

std::optional<std::string> amountFault(AmountSign sign, int64_t v) {
  switch (sign) {
    case AmountSign::positive:
      if (v <= 0 || !amountWithinBound(v)) return "不大于 0 或超出范围";
      break;
    case AmountSign::notNegative:
      if (v < 0 || !amountWithinBound(v)) return "为负数或超出范围";
      break;
    case AmountSign::any:
      if (!amountWithinBound(v)) return "超出金额范围";
      break;
  }
  return std::nullopt;
}

// A currency code as writers store it: as given, once it reads as a code in upper case and
// without blanks (normalizeCurrencyCode); earlier versions kept an account's "usd" as typed.
bool isCode(std::string_view text) { return isCurrencyCode(text) || normalizeCurrencyCode(text).has_value(); }

}  // namespace

ValueView ValueView::of(const Value& v) {
  ValueView out;
  if (const auto* i = std::get_if<int64_t>(&v)) {
    out.type = SQLITE_INTEGER;
    out.integer = *i;
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    out.type = SQLITE_TEXT;
    out.text = *s;
  }
  return out;
}

ValueView ValueView::column(sqlite3_stmt* stmt, int i) {
  // One call into the statement; the value's own readers take no lock (a million rows of a
  // backup's check read every column).
  sqlite3_value* v = sqlite3_column_value(stmt, i);
  ValueView out;
  out.type = sqlite3_value_type(v);
  if (out.type == SQLITE_INTEGER) {
    out.integer = sqlite3_value_int64(v);
  } else if (out.type == SQLITE_TEXT) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    out.text = std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
  }
  return out;
}

std::vector<std::string> RowRule::reads() const {
  std::vector<std::string> out = columns;
  if (!whenColumn.empty()) out.push_back(whenColumn);
  return out;
}

bool RowRule::broken(std::span<const ValueView> v) const {
  if (!whenColumn.empty()) {
    const ValueView& when = v[columns.size()];
    if (when.type != SQLITE_TEXT || std::find(whenValues.begin(), whenValues.end(), when.text) == whenValues.end())
      return false;
  }
  switch (kind) {
    case Kind::required:
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (v[i].null()) return true;
      return false;
    case Kind::distinct:
      return !v[0].null() && !v[1].null() && v[0].type == v[1].type && v[0].integer == v[1].integer &&
             v[0].text == v[1].text;
    case Kind::blankTogether: {
      const bool a = v[0].null() || blank(v[0].text), b = v[1].null() || blank(v[1].text);
      return a != b;
    }
    case Kind::productWithinBound: {
      // As the ledger values a holding: the stored texts, read as decimals only as they stand.
      if (v[0].type != SQLITE_TEXT || v[1].type != SQLITE_TEXT) return false;
      const auto a = Decimal::parse(v[0].text), b = Decimal::parse(v[1].text);
      return a && b && !amountWithinBound(Money::fromDecimal(*a * *b));
    }
  }
  return false;
}

std::optional<std::string> kindFault(const ColumnInfo& c, const ValueView& v) {
  if (v.null()) {
    if (c.nullable) return std::nullopt;
    return std::string("为空");
  }
  switch (c.kind) {
    case ColumnKind::Integer:
      if (v.type != SQLITE_INTEGER) return std::string("不是整数");
      return std::nullopt;
    case ColumnKind::Boolean:
      if (v.type != SQLITE_INTEGER || (v.integer != 0 && v.integer != 1)) return std::string("无效");
      return std::nullopt;
    case ColumnKind::DateTime:
      // Whole seconds the clock can show: a text ("2025-02-30") or a number past any clock (9e18)
      // would read as another time and be written back as it.
      if (v.type != SQLITE_INTEGER || v.integer < kEarliestSeconds || v.integer > kLatestSeconds)
        return std::string("不是有效的时间");
      return std::nullopt;
    case ColumnKind::Enumeration:
      if (v.type != SQLITE_TEXT || std::find(c.names.begin(), c.names.end(), v.text) == c.names.end())
        return std::string("无效");
      return std::nullopt;
    case ColumnKind::Text:
      if (v.type != SQLITE_TEXT) return std::string("不是文本");
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> valueFault(const ColumnInfo& c, const ValueView& v) {
  if (auto why = kindFault(c, v)) return why;
  if (v.null()) return std::nullopt;
  switch (c.kind) {
    case ColumnKind::Integer:
      if (c.amount)
        if (auto why = amountFault(*c.amount, v.integer)) return why;
      if (c.within && (v.integer < c.within->first || v.integer > c.within->second)) {
        if (c.within->second == std::numeric_limits<int64_t>::max())
          return "小于 " + std::to_string(c.within->first);
        return "不在 " + std::to_string(c.within->first) + " 到 " + std::to_string(c.within->second) + " " +
               c.withinUnit + "之间";
      }
      return std::nullopt;
    case ColumnKind::Boolean:
    case ColumnKind::DateTime:
    case ColumnKind::Enumeration:
      return std::nullopt;
    case ColumnKind::Text:
      if (!c.names.empty() && std::find(c.names.begin(), c.names.end(), v.text) == c.names.end())
        return std::string("无效");
      if (c.notBlank && blank(v.text)) return std::string("为空");
      if (c.mostUnits && text::utf16Length(v.text) > *c.mostUnits)
        return "超过 " + std::to_string(*c.mostUnits) + " 个字";
      if (c.currency && !isCode(v.text)) return std::string("不是有效的代码");
      if (!formHolds(c.form, v.text)) return std::string(formWords(c.form));
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> lengthFault(const ColumnInfo& c, std::string_view text) {
  if (!c.minLength && !c.maxLength) return std::nullopt;
  const std::size_t len = text::utf16Length(text);
  if (c.minLength && len < *c.minLength) return "少于 " + std::to_string(*c.minLength) + " 个字";
  if (c.maxLength && len > *c.maxLength) return "超过 " + std::to_string(*c.maxLength) + " 个字";
  return std::nullopt;
}

std::pair<int64_t, int64_t> storedTimeRange() { return {kEarliestSeconds, kLatestSeconds}; }

}  // namespace vellumar::db
