/*
 * Tests month keys, month boundaries and date formatting from month.h, and trimDecimal's shortest
 * form of a number's text. The Month tests set a zone with ScopedTz first, since keys and
 * boundaries are built from local DateTimes; the last Month test shows that a UTC DateTime is
 * keyed and formatted by its own fields.
 */
#include "core/utils/month.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::ScopedTz;

TEST(Month, KeysAndBoundaries) {
  ScopedTz tz("Asia/Shanghai");
  const DateTime d = DateTime::local(2024, 3, 5, 23, 59);
  EXPECT_EQ(monthKey(d), "2024-03");
  // Years below 1000 are not padded: year 999 gives 999-01.
  EXPECT_EQ(monthKey(DateTime::local(999, 1, 10)), "999-01");
  EXPECT_EQ(monthStart(d), DateTime::local(2024, 3, 1));
  EXPECT_EQ(nextMonthStart(DateTime::local(2024, 12, 31, 23, 59)), DateTime::local(2025, 1, 1));
  // addMonths lands on the first day of the month: 20 January 2024 minus one is 1 December 2023,
  // and plus 25 is 1 February 2026.
  EXPECT_EQ(addMonths(DateTime::local(2024, 1, 20), -1), DateTime::local(2023, 12, 1));
  EXPECT_EQ(addMonths(DateTime::local(2024, 1, 20), 25), DateTime::local(2026, 2, 1));
  EXPECT_EQ(formatDate(DateTime::local(2024, 3, 5, 9, 7)), "2024-03-05");
  EXPECT_EQ(formatDateTime(DateTime::local(2024, 3, 5, 9, 7)), "2024-03-05 09:07");
  // Hours and minutes are padded to two digits, midnight hours included.
  EXPECT_EQ(formatDateTime(DateTime::local(2024, 3, 5, 0, 5)), "2024-03-05 00:05");
  EXPECT_EQ(formatDateTime(DateTime::local(2024, 3, 5, 13, 0)), "2024-03-05 13:00");
}

TEST(Month, ParseMonthKeyNormalisesAndRefusesGarbage) {
  ScopedTz tz("Europe/Berlin");
  EXPECT_EQ(parseMonthKey("2024-05"), DateTime::local(2024, 5, 1));
  // parseMonthKey takes a one-digit month and ignores a day part, always giving the first of the
  // month.
  EXPECT_EQ(parseMonthKey("2024-5"), DateTime::local(2024, 5, 1));
  EXPECT_EQ(parseMonthKey("2024-05-17"), DateTime::local(2024, 5, 1));
  // Months out of range roll over instead of being refused: month 13 of 2024 is January 2025, and
  // month 00 is December 2023.
  EXPECT_EQ(parseMonthKey("2024-13"), DateTime::local(2025, 1, 1));
  EXPECT_EQ(parseMonthKey("2024-00"), DateTime::local(2023, 12, 1));
  // Refused with ArgumentError: no month, no text, an empty half, a letter in the year, and a
  // signed month.
  for (const char* bad : {"2024", "", "2024-", "-05", "20x4-05", "2024-+5"}) {
    EXPECT_THROW(parseMonthKey(bad), ArgumentError) << bad;
  }
  // For years from 1 to 9999, the key of any day parses back to the start of its month.
  for (int year : {1, 999, 1970, 2024, 9999}) {
    const DateTime d = DateTime::local(year, 7, 19, 18);
    EXPECT_EQ(parseMonthKey(monthKey(d)), monthStart(d)) << year;
  }
}

// What a stored month must be: exactly what monthKey writes, so no lenient reading can move it.
TEST(Month, IsMonthKeyOnlyForKeysAsMonthKeyWritesThem) {
  ScopedTz tz("Europe/Berlin");
  for (int year : {1, 999, 1970, 2024, 9999})
    for (int month : {1, 9, 10, 12}) {
      const std::string key = monthKey(DateTime::local(year, month, 1));
      EXPECT_TRUE(isMonthKey(key)) << key;
    }
  // Unlike parseMonthKey, isMonthKey refuses months out of range, a one-digit month, a day part,
  // padded or five-digit years, year 0, blanks and text that is no key.
  for (const char* bad : {"2024-13", "2024-00", "2024-5", "2024-05-17", "02024-05", "0-01", "12345-01", "2024", "",
                          "-05", "20x4-05", "2024-+5", " 2024-05", "2024-05 ", "十二月"})
    EXPECT_FALSE(isMonthKey(bad)) << bad;
}

TEST(Month, KeysBetween) {
  ScopedTz tz("America/New_York");
  // Both ends are inclusive, with one key for each month touched: mid-November to early February
  // gives four keys.
  EXPECT_EQ(monthKeysBetween(DateTime::local(2024, 11, 15), DateTime::local(2025, 2, 2)),
            (std::vector<std::string>{"2024-11", "2024-12", "2025-01", "2025-02"}));
  EXPECT_EQ(monthKeysBetween(DateTime::local(2024, 3, 1), DateTime::local(2024, 3, 31)),
            std::vector<std::string>{"2024-03"});
  // A start after the end gives no keys.
  EXPECT_TRUE(monthKeysBetween(DateTime::local(2024, 4, 1), DateTime::local(2024, 3, 31)).empty());
}

TEST(Month, UtcDateTimesKeepTheirOwnFields) {
  ScopedTz tz("Asia/Shanghai");
  const DateTime utc = DateTime::utcOf(2024, 1, 31, 20, 30);  // 04:30 on 1 Feb in Shanghai
  // monthKey and formatDateTime use the UTC fields as stored, and only toLocal moves the instant
  // into February.
  EXPECT_EQ(monthKey(utc), "2024-01");
  EXPECT_EQ(formatDateTime(utc), "2024-01-31 20:30");
  EXPECT_EQ(monthKey(utc.toLocal()), "2024-02");
}

TEST(TrimDecimal, ShortestExactForm) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"1.500", "1.5"}, {"2.000", "2"},     {"0012.30", "12.3"}, {".5", "0.5"},
      {"-0.0", "0"},    {"+7", "7"},        {"1.5e3", "1500"},   {"1.5E-3", "0.0015"},
      {"100", "100"},   {" 3.10 ", "3.1"},  {"abc", "abc"},      {"1,000", "1,000"},
      {"", ""},         {"   ", ""},        {"\xE3\x80\x80" "-2.50", "-2.5"},
      {"1e999999999999", "1e999999999999"},
  };
  // Leading zeros, trailing fraction zeros, a plus sign and the sign of a negative zero are
  // dropped, exponents are written out, and blanks at either end are trimmed; text that is not a
  // plain number, including one with a huge exponent, comes back as it was.
  for (const auto& c : cases) EXPECT_EQ(trimDecimal(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vellumar
