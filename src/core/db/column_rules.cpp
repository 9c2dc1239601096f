/*
 * Checks single column values, whole rows and keyed settings against the rules their column
 * descriptions carry, and builds the message for the first rule a value breaks. Two scopes run the
 * same checks: `made` is a value about to be written, while `stored` is one already in the file,
 * where the `kept…` variants, `blankKept`, `keptAny`, unknown keys, U+0000 and forbidden values
 * are let through. `valueFault` first asks `kindFault` whether the stored type fits the column
 * kind. Only then does it apply the amount, range and text rules, in a fixed order. Each message
 * comes from `ruleText`, which prefers the column's own text over the one it builds from the
 * column's words.
 */
#include "core/db/column_rules.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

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

// True only when every position in [from, from + count) exists and holds an ASCII digit, so a
// range running past the end fails rather than reading out of bounds.
bool digits(std::string_view text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i)
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Precondition: `digits` has already passed the same range; nothing here checks bounds or
// characters. For example, "2026-03-05" from 0 for 4 gives 2026.
int number(std::string_view text, std::size_t from, std::size_t count) {
  int v = 0;
  for (std::size_t i = from; i < from + count; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

// "2026-03-05": a four-digit year without a leading zero and a day the month has.
bool isDayKey(std::string_view text) {
  // The length test comes first so that indexes 4 and 7 exist. A year written with a leading zero
  // such as "0999" is refused.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || text[0] == '0' || !digits(text, 0, 4) ||
      !digits(text, 5, 2) || !digits(text, 8, 2))
    return false;
  const int year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
  // February holds 28 days plus one in a leap year. "2024-02-29" passes (divisible by 4, not by
  // 100), while "2100-02-29" fails (divisible by 100, not by 400).
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Four characters are read as a bare year with no leading zero; anything else must be a month key.
bool isYearOrMonth(std::string_view text) {
  if (text.size() == 4) return text[0] != '0' && digits(text, 0, 4);
  return isMonthKey(text);
}

// Blank as every writer trims: Unicode white space and U+FEFF.
bool blank(std::string_view text) { return text::trim(text, true).empty(); }

// Trimmed before parsing, as in `blank`, so " 1.5 " reads as 1.5.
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
    case TextForm::decimal: return blank(text) || decimalOf(text).has_value();
    case TextForm::notBelowZero: {
      // As the account's writers read a holding: trimmed; one that is no number counts as none.
      const auto d = decimalOf(text);
      return !d || d->sign() >= 0;
    }
    // Unlike the other decimal forms, the rate is parsed untrimmed, so surrounding blanks make it
    // fail.
    case TextForm::fxRate: {
      const auto d = Decimal::parse(text);
      return d && !fxRateProblem(*d);
    }
  }
  return true;
}

// Returns only the suffix that `ruleText` appends to the column's words. The `any` form breaks
// nothing and has no words.
const char* formWords(TextForm form) {
  switch (form) {
    case TextForm::monthKey: return "不是有效的月份";
    case TextForm::dayKey: return "不是有效的日期";
    case TextForm::yearOrMonth: return "不是有效的年份或月份";
    case TextForm::positiveDecimal: return "必须是大于 0 的数字";
    case TextForm::decimal: return "必须是数字";
    case TextForm::notBelowZero: return "不能为负数";
    case TextForm::fxRate: return "无效";
    case TextForm::any: break;
  }
  return "";
}

// A currency code as writers store it: as given, once it reads as a code in upper case and
// without blanks (normalizeCurrencyCode); earlier versions kept an account's "usd" as typed.
bool isCode(std::string_view text) { return isCurrencyCode(text) || normalizeCurrencyCode(text).has_value(); }

// At most 18 digits, so the running value stays below 10^18 and cannot overflow int64. An empty
// text or a sign fails.
bool wholeNumber(std::string_view text, int64_t& out) {
  if (text.empty() || text.size() > 18) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// Keyed settings hold text values only; each form checks the whole value as stored, with no
// trimming.
bool keyedFormHolds(const KeyedValue& k, std::string_view text) {
  using F = KeyedValue::Form;
  switch (k.form) {
    case F::onOff: return text == "on" || text == "off";
    case F::wholeNumber: {
      int64_t n = 0;
      return wholeNumber(text, n) && n >= k.low && n <= k.high;
    }
    case F::numberList: {
      // An empty list fails, and each comma-separated piece must itself be a whole number.
      if (text.empty()) return false;
      for (const std::string& piece : text::split(text, ",")) {
        int64_t n = 0;
        if (!wholeNumber(piece, n)) return false;
      }
      return true;
    }
    case F::monthKey: return isMonthKey(text);
    case F::jsonArray:
    case F::jsonObject: {
      // With exceptions off, bad JSON yields a discarded value that is neither array nor object,
      // so it fails either form.
      const auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
      return k.form == F::jsonArray ? j.is_array() : j.is_object();
    }
    case F::oneOf: return std::find(k.names.begin(), k.names.end(), text) != k.names.end();
    case F::text: return true;
  }
  return true;
}

// Replaces each occurrence of `mark`, searching again from the start after every replacement.
std::string replaced(std::string text, std::string_view mark, std::string_view value) {
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  return text;
}

}  // namespace

// Only int64 and string alternatives get a type; any other alternative keeps the view's defaults.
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

// The when-column goes last, which is the position `broken` reads it from, at index
// `columns.size()`.
std::vector<std::string> RowRule::reads() const {
  std::vector<std::string> out = columns;
  if (!whenColumn.empty()) out.push_back(whenColumn);
  return out;
}

// `v` must hold the values in the order given by `reads()`. With a when-column, the rule applies
// only when that column is text equal to one of `whenValues`; otherwise the row passes.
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
      return !v[0].null() && !v[1].null() && v[0] == v[1];
    // NULL counts as blank, so the pair (NULL, "x") breaks the rule while (NULL, " ") does not.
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
    case Kind::absent: return firstPresent(v) >= 0;
  }
  return false;
}

// Index of the first non-NULL rule column, or -1 when all are NULL; `absent` uses it both to
// decide and to name the column.
int RowRule::firstPresent(std::span<const ValueView> v) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (!v[i].null()) return static_cast<int>(i);
  return -1;
}

const KeyedValue* KeyedValues::find(std::string_view key) const {
  for (const KeyedValue& k : keys)
    if (k.key == key) return &k;
  return nullptr;
}

std::string ruleText(const ColumnInfo& c, RuleId rule) {
  const RuleTexts& t = c.texts;
  // A column's own text, when set, replaces the built one.
  auto own = [](const std::string& text, std::string built) { return text.empty() ? built : text; };
  switch (rule) {
    case RuleId::blank: return own(t.blank, c.words + "不能为空");
    case RuleId::tooLong: {
      // `maxLength` wins over `mostUnits`; the same choice is made in `valueFault`, so the message
      // names the limit that was checked.
      const std::size_t most = c.maxLength ? *c.maxLength : c.mostUnits.value_or(0);
      return own(t.tooLong, c.words + "最多 " + std::to_string(most) + " 个字");
    }
    case RuleId::sign:
      return own(t.sign, c.amount == AmountSign::positive ? c.words + "必须大于 0" : c.words + "不能为负数");
    case RuleId::bound: return own(t.bound, kAmountOutOfRange);
    case RuleId::within: {
      // With no own text and no range, this returns the empty own text.
      if (!t.within.empty() || !c.within) return t.within;
      // A range whose top is int64 max states only the lower end. Otherwise both ends are stated,
      // with the unit when the column has one.
      if (c.within->second == std::numeric_limits<int64_t>::max())
        return c.words + "不能小于 " + std::to_string(c.within->first);
      return c.words + "须在 " + std::to_string(c.within->first) + " 到 " + std::to_string(c.within->second) +
             (c.withinUnit.empty() ? " " : " " + c.withinUnit) + "之间";
    }
    case RuleId::form:
      if (c.currency && t.form.empty()) return kCurrencyCodeMessage;
      return own(t.form, c.words + formWords(c.form));
    case RuleId::names: return own(t.names, c.words + "无效");
    case RuleId::missing: return own(t.missing, c.words + "不存在");
    case RuleId::otherLedger: return own(t.otherLedger, c.words + "不属于该账本");
    case RuleId::topLevel: return own(t.topLevel, c.words + "须是一级");
  }
  return c.words + "无效";
}

// A NULL passes only on a nullable column. Otherwise the stored SQLite type must match the kind: a
// Boolean must be exactly 0 or 1, and an enumeration must be text among `names`.
std::optional<std::string> kindFault(const ColumnInfo& c, const ValueView& v) {
  if (v.null()) {
    if (c.nullable) return std::nullopt;
    return c.words + "不能为空";
  }
  switch (c.kind) {
    case ColumnKind::Integer:
      if (v.type != SQLITE_INTEGER) return c.words + "不是整数";
      return std::nullopt;
    case ColumnKind::Boolean:
      if (v.type != SQLITE_INTEGER || (v.integer != 0 && v.integer != 1)) return c.words + "无效";
      return std::nullopt;
    case ColumnKind::DateTime:
      // Whole seconds the clock can show: a text ("2025-02-30") or a number past any clock (9e18)
      // would read as another time and be written back as it.
      if (v.type != SQLITE_INTEGER || v.integer < kEarliestSeconds || v.integer > kLatestSeconds)
        return c.words + "不是有效的时间";
      return std::nullopt;
    case ColumnKind::Enumeration:
      if (v.type != SQLITE_TEXT || std::find(c.names.begin(), c.names.end(), v.text) == c.names.end())
        return c.words + "无效";
      return std::nullopt;
    case ColumnKind::Text:
      if (v.type != SQLITE_TEXT) return c.words + "不是文本";
      return std::nullopt;
  }
  return std::nullopt;
}

// Checks run in a fixed order, and the first failure is reported: kind, then amount sign, amount
// bound, range, and finally the text rules.
std::optional<std::string> valueFault(const ColumnInfo& c, const ValueView& v, Scope scope) {
  if (auto why = kindFault(c, v)) return why;
  if (v.null()) return std::nullopt;
  switch (c.kind) {
    case ColumnKind::Integer: {
      if (c.amount) {
        const int64_t n = v.integer;
        // A stored value is judged by `keptAmount` when the column has one, and likewise by
        // `keptWithin` below, so older rows stay readable.
        const AmountSign rule = scope == Scope::stored && c.keptAmount ? *c.keptAmount : *c.amount;
        // With a `positive` rule, n = 0 is refused; with `notNegative`, only n < 0 is.
        const bool sign = rule == AmountSign::positive ? n <= 0 : rule == AmountSign::notNegative && n < 0;
        if (sign) return ruleText(c, RuleId::sign);
        if (!amountWithinBound(n)) return ruleText(c, RuleId::bound);
      }
      const auto& range = scope == Scope::stored && c.keptWithin ? c.keptWithin : c.within;
      if (range && (v.integer < range->first || v.integer > range->second)) return ruleText(c, RuleId::within);
      return std::nullopt;
    }
    case ColumnKind::Boolean:
    case ColumnKind::DateTime:
      return std::nullopt;
    case ColumnKind::Enumeration:
    case ColumnKind::Text: {
      // A stored U+0000 (an agent of an earlier build wrote some) is kept: the program shows the
      // rest of the text and leaves it out of the files it writes for elsewhere.
      if (scope == Scope::made && v.text.find('\0') != std::string_view::npos) return c.words + kNoNulCharacter;
      if (c.kind == ColumnKind::Enumeration) return std::nullopt;
      if (c.blankKept && scope == Scope::stored && blank(v.text)) return std::nullopt;
      if (!c.names.empty() && std::find(c.names.begin(), c.names.end(), v.text) == c.names.end())
        return ruleText(c, RuleId::names);
      if (c.notBlank && blank(v.text)) return ruleText(c, RuleId::blank);
      const std::size_t most = c.maxLength ? *c.maxLength : c.mostUnits.value_or(0);
      // The byte count is a quick pre-test. Every UTF-16 unit takes at least one UTF-8 byte, so a
      // text within `most` bytes is within `most` units. For example, with most = 4, "中文" is 6
      // bytes but only 2 units, so it passes.
      if (most && v.text.size() > most && text::utf16Length(v.text) > most) return ruleText(c, RuleId::tooLong);
      if (c.currency && !isCode(v.text)) return ruleText(c, RuleId::form);
      // Forbidden values are compared after trimming and only for new values; `{0}` in the message
      // becomes the trimmed text.
      if (scope == Scope::made && !c.forbidden.empty() &&
          std::find(c.forbidden.begin(), c.forbidden.end(), text::trim(v.text, true)) != c.forbidden.end())
        return replaced(c.forbiddenText, "{0}", text::trim(v.text, true));
      const TextForm form = scope == Scope::stored && c.keptForm ? *c.keptForm : c.form;
      if (!formHolds(form, v.text)) {
        // The rate rule says which of its bounds a rate breaks, whichever scope found it.
        if (c.form == TextForm::fxRate && c.texts.form.empty()) {
          const auto rate = Decimal::parse(v.text);
          return rate ? fxRateProblem(*rate).value_or(kFxRateNotDecimal) : std::string(kFxRateNotDecimal);
        }
        return ruleText(c, RuleId::form);
      }
      // A fixed length (a month, a day) that the form left unsaid.
      if (c.minLength && text::utf16Length(v.text) < *c.minLength) return ruleText(c, RuleId::form);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Keys are looked up by exact text. When either side is not text, the column-kind checks report
// the problem instead.
std::optional<std::string> keyedValueFault(const KeyedValues& keyed, const ValueView& key, const ValueView& value,
                                           Scope scope) {
  if (key.type != SQLITE_TEXT || value.type != SQLITE_TEXT) return std::nullopt;  // the kinds say so
  const KeyedValue* k = keyed.find(key.text);
  // A key no writer stores (an earlier build's, another program's) is kept: nothing reads it.
  if (!k) return scope == Scope::made ? std::optional<std::string>(keyed.unknownWords) : std::nullopt;
  // A known key with `keptAny` accepts any stored value; new values must always match the key's
  // form.
  if (!(k->keptAny && scope == Scope::stored) && !keyedFormHolds(*k, value.text)) return k->words;
  return std::nullopt;
}

// `{0}` becomes the row's own value, as text or as a decimal integer, and `{1}` becomes `named`.
std::string matchWords(const Match& m, const ValueView& own, std::string_view named) {
  std::string mine = own.type == SQLITE_TEXT ? std::string(own.text) : std::to_string(own.integer);
  return replaced(replaced(m.words, "{0}", mine), "{1}", named);
}

// The same bounds `kindFault` applies to DateTime columns, in whole seconds.
std::pair<int64_t, int64_t> storedTimeRange() { return {kEarliestSeconds, kLatestSeconds}; }

}  // namespace vellumar::db
