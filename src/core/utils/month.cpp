/*
 * Builds and reads "YYYY-MM" month keys and month boundaries on DateTime, and formats dates and
 * decimal numbers as text. Every boundary goes through DateTime::local with day 1, so a month past
 * 12 or below 1 rolls into another year. parseMonthKey is the lenient reader and isMonthKey the
 * strict check.
 */
#include "core/utils/month.h"

#include <cstdio>

#include "core/errors.h"
#include "core/money/decimal.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

int64_t parsePiece(std::string_view piece, std::string_view key) {
  // A limit of twelve digits keeps v within int64_t (999,999,999,999 fits). An empty piece, as in
  // "2024-", is rejected.
  if (piece.empty() || piece.size() > 12) throw ArgumentError("无效的月份：" + std::string(key));
  int64_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') throw ArgumentError("无效的月份：" + std::string(key));
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::string monthKey(const DateTime& dt) { return std::to_string(dt.year()) + "-" + twoDigits(dt.month()); }

DateTime parseMonthKey(std::string_view key) {
  const auto pieces = text::split(key, "-");
  // Pieces beyond the second are ignored, so "2024-05-17" reads as May 2024.
  if (pieces.size() < 2) throw ArgumentError("无效的月份：" + std::string(key));
  const int64_t year = parsePiece(pieces[0], key);
  const int64_t month = parsePiece(pieces[1], key);
  // Month 0 becomes December of the previous year, just as 13 becomes January of the next.
  return DateTime::local(year, month, 1);
}

bool isMonthKey(std::string_view text) {
  const auto dash = text.find('-');
  // A dash at index 4 or earlier limits the year to one to four digits. The size check demands
  // exactly two month digits, and a leading '0' rules out years such as "0999" and the year 0.
  if (dash == std::string_view::npos || dash == 0 || dash > 4 || text.size() != dash + 3 || text[0] == '0')
    return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < dash; ++i)
    if (!digit(text[i])) return false;
  if (!digit(text[dash + 1]) || !digit(text[dash + 2])) return false;
  const int month = (text[dash + 1] - '0') * 10 + (text[dash + 2] - '0');
  return month >= 1 && month <= 12;
}

DateTime monthStart(const DateTime& dt) { return DateTime::local(dt.year(), dt.month(), 1); }

// December plus one is month 13, which is normalised to January of the next year.
DateTime nextMonthStart(const DateTime& dt) { return DateTime::local(dt.year(), dt.month() + 1, 1); }

DateTime addMonths(const DateTime& dt, int64_t months) {
  // The month may go negative: month 1 plus -1 gives month 0, which is December of the previous
  // year. Fields are read in dt's own zone, but the result is always local.
  return DateTime::local(dt.year(), dt.month() + months, 1);
}

std::vector<std::string> monthKeysBetween(const DateTime& from, const DateTime& to) {
  std::vector<std::string> keys;
  DateTime cur = monthStart(from);
  const DateTime end = monthStart(to);
  // Both ends are inclusive: from January 15 to March 2 gives three keys, and a `to` earlier than
  // `from` gives none.
  while (cur <= end) {
    keys.push_back(monthKey(cur));
    cur = nextMonthStart(cur);
  }
  return keys;
}

std::string formatDate(const DateTime& dt) {
  return std::to_string(dt.year()) + "-" + twoDigits(dt.month()) + "-" + twoDigits(dt.day());
}

std::string formatDateTime(const DateTime& dt) {
  return formatDate(dt) + " " + twoDigits(dt.hour()) + ":" + twoDigits(dt.minute());
}

std::string trimDecimal(std::string_view input) {
  // Trimmed as Money::parse trims: a byte-order mark left by a pasted or exported text goes too.
  const std::string t = text::trim(input, /*withBom=*/true);
  const auto value = Decimal::parse(t);
  // Text that is not a number comes back trimmed, and no error is thrown.
  if (!value) return t;
  return value->toString();
}

}  // namespace vellumar
