#pragma once
// A point in time that remembers whether it is read in local time or in UTC. Local fields come
// from localtime_r; building a local time goes through mktime, which normalises month 13 or day 0.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumar {

struct DateTime {
  int64_t ms = 0;     // milliseconds since the Unix epoch
  bool utc = false;   // fields are read in UTC instead of local time

  static DateTime fromMs(int64_t ms, bool utc = false) { return DateTime{ms, utc}; }
  static DateTime fromSeconds(int64_t s) { return DateTime{s * 1000, false}; }
  // A local date-time from fields; out-of-range fields are normalised (month 13 → next January).
  static DateTime local(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0,
                        int64_t second = 0, int64_t millisecond = 0);
  static DateTime utcOf(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0,
                        int64_t second = 0, int64_t millisecond = 0);

  // Whole seconds since the epoch, the instant rounded down to the second.
  int64_t seconds() const;

  int year() const;
  int month() const;     // 1..12
  int day() const;       // 1..31
  int hour() const;      // 0..23
  int minute() const;
  int second() const;
  int millisecond() const;
  int weekday() const;   // 1 = Monday .. 7 = Sunday

  DateTime toLocal() const { return DateTime{ms, false}; }
  DateTime toUtc() const { return DateTime{ms, true}; }
  DateTime addMs(int64_t d) const { return DateTime{ms + d, utc}; }
  // Same wall-clock time on the calendar day `days` later (local days, across DST correctly).
  DateTime addDays(int64_t days) const;

  // ISO-8601 text: local "2024-03-05T09:07:00.000", UTC with a trailing "Z".
  std::string toIso8601() const;
  // Reads ISO-8601 date-time text, extended ("2024-03-05T09:07:00.123") or basic ("20240305T090700")
  // form, a blank allowed in place of "T", the time or its seconds optional, a fraction after "." or
  // "," (digits past milliseconds are cut), an optional "Z" or offset (±HH, ±HH:MM, ±HHMM). Without
  // a zone the time is local; with one the result is that instant read in UTC. Nothing for text that
  // is none of these or has a field out of range.
  static std::optional<DateTime> parseIso8601(std::string_view text);

  friend bool operator==(const DateTime& a, const DateTime& b) { return a.ms == b.ms; }
  friend auto operator<=>(const DateTime& a, const DateTime& b) { return a.ms <=> b.ms; }
};

// DateTime::local for many times in a row (an import's bills): mktime checks the zone file on every
// call, a system call per row. This reads the zone once, when made, and keeps the offset of the
// last calendar day it converted; a day with a zone change in reach goes through mktime.
//
//   LocalTimeConverter zone;
//   for (auto& r : rows) r.time = zone.local(r.year, r.month, r.day, r.hour, r.minute, r.second);
class LocalTimeConverter {
 public:
  LocalTimeConverter();
  // The same instant DateTime::local gives for these fields, out-of-range ones normalised.
  DateTime local(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0,
                 int64_t second = 0, int64_t millisecond = 0);

 private:
  int64_t day_ = 0;          // the wall-clock day (days since 1970-01-01) of offset_
  bool known_ = false;       // day_ holds a day already looked at
  bool uniform_ = false;     // no zone change anywhere that day's times can fall
  int64_t offset_ = 0;       // seconds east of UTC all that day
};

}  // namespace vellumar
