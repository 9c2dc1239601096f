/*
 * Converts between epoch milliseconds and calendar fields in local time or UTC, and reads and
 * writes ISO-8601 text. Reading fields goes through fieldsOf, which splits the instant with floor
 * division and hands the seconds to localtime_r or gmtime_r. Building from fields goes through
 * tmOf and then mktime or timegm. LocalTimeConverter instead computes wall-clock seconds itself
 * with daysFromCivil and subtracts a zone offset cached per calendar day; it falls back to
 * DateTime::local when that day's offset is not uniform. parseIso8601 scans the text with
 * IsoReader and ends in utcOf minus the offset, or in local.
 */
#include "core/utils/date_time.h"

#include <cstdio>
#include <ctime>

namespace vellumar {

namespace {

// Rounds toward negative infinity, where C++ division truncates toward zero: floorDiv(-1500, 1000)
// gives -2, not -1, so an instant before the epoch lands in the earlier second.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct Fields {
  std::tm tm{};
  int ms = 0;
};

Fields fieldsOf(const DateTime& dt) {
  Fields f;
  const int64_t s = floorDiv(dt.ms, 1000);
  // Always 0..999 because s is floored: for ms = -1500, s is -2 and f.ms is 500.
  f.ms = static_cast<int>(dt.ms - s * 1000);
  const std::time_t t = static_cast<std::time_t>(s);
  if (dt.utc)
    gmtime_r(&t, &f.tm);
  else
    localtime_r(&t, &f.tm);
  return f;
}

// Folds the month into the year first so that tm_mon stays small and mktime never overflows.
void normaliseMonth(int64_t& year, int64_t& month) {
  const int64_t m0 = month - 1;
  // Month 13 gives m0 = 12, so the year goes up by one and the month becomes 1. Month 0 gives m0 =
  // -1, so the year goes down by one and the month becomes 12.
  year += floorDiv(m0, 12);
  month = m0 - floorDiv(m0, 12) * 12 + 1;
}

// The calendar fields for mktime or timegm, which normalise day, hour, minute and second overflow.
std::tm tmOf(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  normaliseMonth(year, month);
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(month - 1);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_sec = static_cast<int>(second);
  return tm;
}

}  // namespace

DateTime DateTime::local(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                         int64_t second, int64_t millisecond) {
  std::tm tm = tmOf(year, month, day, hour, minute, second);
  // A value of -1 lets mktime decide from the zone rules whether daylight saving applies to these
  // fields, instead of forcing it on or off.
  tm.tm_isdst = -1;
  const std::time_t t = mktime(&tm);
  // The millisecond is added after mktime and not normalised into tm, so a value past 999 simply
  // moves the instant forward.
  return DateTime{static_cast<int64_t>(t) * 1000 + millisecond, false};
}

DateTime DateTime::utcOf(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                         int64_t second, int64_t millisecond) {
  std::tm tm = tmOf(year, month, day, hour, minute, second);
  // timegm reads the fields as UTC, whatever the process zone is.
  const std::time_t t = timegm(&tm);
  return DateTime{static_cast<int64_t>(t) * 1000 + millisecond, true};
}

namespace {

// Days from 1970-01-01 to the proleptic Gregorian date (month 1..12, any day).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March so that the leap day falls last. January and February therefore
  // belong to the previous year.
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // The day of the year counted from March 1, where month index 0 is March. The expression (153 *
  // index + 2) / 5 yields the running total of the 31/30-day month pattern.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked example for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080. Then 4 *
  // 146097 + 135080 = 719468, and subtracting 719468 gives 0.
  return era * 146097 + doe - 719468;
}

// Seconds east of UTC at that instant. localtime_r, unlike mktime, does not look at the zone file.
int64_t offsetAt(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

}  // namespace

// Loads the zone rules here, because offsetAt relies on localtime_r, which need not load them
// itself.
LocalTimeConverter::LocalTimeConverter() { tzset(); }

DateTime LocalTimeConverter::local(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                   int64_t second, int64_t millisecond) {
  normaliseMonth(year, month);
  // The fields read as if they were UTC, in seconds. The day is added to the first of the month,
  // so a day past the month's end carries into the following month, the same way mktime carries
  // it.
  const int64_t wall = (daysFromCivil(year, month, 1) + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
  // This is the cache key. Fields that normalise to the same day, such as January 32 and February
  // 1, share one lookup.
  const int64_t wallDay = floorDiv(wall, 86400);
  if (!known_ || wallDay != day_) {
    // A wall-clock time of this day is an instant within a day's width of zone offsets of it
    // (offsets stay within ±26 hours): one offset at both ends means no change in between.
    constexpr int64_t kReach = 26 * 3600;
    // Offsets are sampled just outside the day, widened by the reach on each side, so that any
    // instant this day's wall times can map to lies between the two samples.
    const int64_t before = offsetAt(wallDay * 86400 - kReach);
    const int64_t after = offsetAt(wallDay * 86400 + 86400 + kReach);
    day_ = wallDay;
    known_ = true;
    uniform_ = before == after;
    // Stored even when the day is not uniform, but it is only used when uniform_ is set.
    offset_ = before;
  }
  if (uniform_) {
    // Seconds east of UTC are subtracted from the wall time to get UTC. With an offset of +3600, a
    // wall time of 36000 gives t = 32400.
    const int64_t t = wall - offset_;
    // Two changes that cancel out within the reach are not seen at its ends: caught here.
    if (offsetAt(t) == offset_) return DateTime{t * 1000 + millisecond, false};
  }
  // Reached for a day with a zone change in reach, or when the check at t failed. mktime then
  // normalises the same fields.
  return DateTime::local(year, month, day, hour, minute, second, millisecond);
}

// Floor division, so an instant 1 ms before the epoch gives second -1.
int64_t DateTime::seconds() const { return floorDiv(ms, 1000); }
// Each accessor calls fieldsOf again, so reading several fields costs one localtime_r or gmtime_r
// call apiece.
int DateTime::year() const { return fieldsOf(*this).tm.tm_year + 1900; }
int DateTime::month() const { return fieldsOf(*this).tm.tm_mon + 1; }
int DateTime::day() const { return fieldsOf(*this).tm.tm_mday; }
int DateTime::hour() const { return fieldsOf(*this).tm.tm_hour; }
int DateTime::minute() const { return fieldsOf(*this).tm.tm_min; }
int DateTime::second() const { return fieldsOf(*this).tm.tm_sec; }
int DateTime::millisecond() const { return fieldsOf(*this).ms; }
int DateTime::weekday() const {
  const int w = fieldsOf(*this).tm.tm_wday;  // 0 = Sunday
  // tm_wday already gives Monday..Saturday as 1..6; only Sunday moves from 0 to 7.
  return w == 0 ? 7 : w;
}

// The days are added to the day of the month and the constructors normalise the result: January 31
// plus 1 becomes day 32, which is February 1. The hour, minute and second are kept as they are.
DateTime DateTime::addDays(int64_t days) const {
  const Fields f = fieldsOf(*this);
  if (utc)
    return utcOf(f.tm.tm_year + 1900, f.tm.tm_mon + 1, f.tm.tm_mday + days, f.tm.tm_hour, f.tm.tm_min,
                 f.tm.tm_sec, f.ms);
  return local(f.tm.tm_year + 1900, f.tm.tm_mon + 1, f.tm.tm_mday + days, f.tm.tm_hour, f.tm.tm_min,
               f.tm.tm_sec, f.ms);
}

std::string DateTime::toIso8601() const {
  const Fields f = fieldsOf(*this);
  char buf[64];
  // %04d pads to at least four digits, so a year above 9999 prints in full.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%s", f.tm.tm_year + 1900,
                f.tm.tm_mon + 1, f.tm.tm_mday, f.tm.tm_hour, f.tm.tm_min, f.tm.tm_sec, f.ms,
                utc ? "Z" : "");
  return buf;
}

namespace {

// A cursor over the text of parseIso8601.
struct IsoReader {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i >= s.size(); }
  bool peek(char c) const { return i < s.size() && s[i] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++i;
    return true;
  }
  // Bounds-checked, so looking past the end counts as no digit instead of reading out of range.
  bool digitAt(std::size_t k) const { return k < s.size() && s[k] >= '0' && s[k] <= '9'; }
  // Exactly n digits.
  std::optional<int64_t> digits(int n) {
    int64_t v = 0;
    for (int k = 0; k < n; ++k) {
      if (!digitAt(i)) return std::nullopt;
      v = v * 10 + (s[i++] - '0');
    }
    return v;
  }
};

}  // namespace

std::optional<DateTime> DateTime::parseIso8601(std::string_view text) {
  IsoReader r{text};
  // After the four-digit year, a '-' chooses the extended form, and that form then also needs a
  // '-' between month and day.
  const auto year = r.digits(4);
  if (!year) return std::nullopt;
  const bool extended = r.take('-');
  const auto month = r.digits(2);
  // In the basic form there is no dash, so "20240305" reads month and day straight from the
  // digits.
  if (!month || (extended && !r.take('-'))) return std::nullopt;
  const auto day = r.digits(2);
  if (!day) return std::nullopt;
  int64_t hour = 0, minute = 0, second = 0, millis = 0;
  std::optional<int64_t> offsetMinutes;
  // The time is optional and may follow 'T', 't' or a blank. Without a time there is no zone
  // either, so a trailing "Z" after a bare date fails at done().
  if (r.take('T') || r.take('t') || r.take(' ')) {
    const auto h = r.digits(2);
    if (!h) return std::nullopt;
    hour = *h;
    const bool colon = r.take(':');
    // A colon after the hour selects the extended time and a digit selects the basic one. With
    // neither, the time has only an hour.
    if (colon || r.digitAt(r.i)) {
      const auto m = r.digits(2);
      if (!m) return std::nullopt;
      minute = *m;
      // The seconds separator must match the one used for minutes: "09:07:00" and "090700" are
      // read, while "09:0700" leaves text over and fails at done().
      if ((colon && r.take(':')) || (!colon && r.digitAt(r.i))) {
        const auto sec = r.digits(2);
        if (!sec) return std::nullopt;
        second = *sec;
        if (r.take('.') || r.take(',')) {
          if (!r.digitAt(r.i)) return std::nullopt;
          // The first fraction digit is worth 100 ms. The scale reaches 0 after the third digit,
          // so further digits add nothing but are still consumed: ".1234" gives 123.
          int64_t scale = 100;
          while (r.digitAt(r.i)) {
            millis += (r.s[r.i++] - '0') * scale;
            scale /= 10;
          }
        }
      }
    }
    if (r.take('Z') || r.take('z')) {
      offsetMinutes = 0;
    } else if (r.peek('+') || r.peek('-')) {
      // The comma operator consumes the '+' and then yields 1.
      const int64_t sign = r.take('-') ? -1 : (r.take('+'), 1);
      const auto oh = r.digits(2);
      if (!oh) return std::nullopt;
      int64_t om = 0;
      if (r.take(':') || r.digitAt(r.i)) {
        const auto m = r.digits(2);
        if (!m) return std::nullopt;
        om = *m;
      }
      if (*oh > 23 || om > 59) return std::nullopt;
      offsetMinutes = sign * (*oh * 60 + om);
    }
  }
  // Any text left over rejects the whole input.
  if (!r.done()) return std::nullopt;
  // Day 31 is accepted for every month, so "2024-02-31" passes this check and is then normalised
  // to March 2. A second of 60 is rejected.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  if (offsetMinutes) {
    const DateTime utc = utcOf(*year, *month, *day, hour, minute, second, millis);
    // utcOf reads the fields as UTC, and subtracting the offset gives the actual instant. "+02:00"
    // gives 120 minutes, so 7,200,000 ms are subtracted. The result stays marked as UTC.
    return utc.addMs(-*offsetMinutes * 60000);
  }
  return local(*year, *month, *day, hour, minute, second, millis);
}

}  // namespace vellumar
