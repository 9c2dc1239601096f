#pragma once
// The reminder settings that travel in watchlist.json for the companion monitor: the daily price
// move worth a reminder, how many days before a maturity to remind, and the monthly review day.
//
// Usage:
//   auto parsed = WatchlistForm::tryParse("30、7，1 0", "5", "");   // remind days, threshold, review day
//   if (!parsed.ok()) toast(parsed.error);                         // the first failing check's text
//   WatchlistForm f = *parsed.form;                                // {5; 30, 7, 1, 0; 1}
//   f.storedRemindDays();                                          // "30,7,1,0"  (the setting's form)
//   f.shownRemindDays();                                           // "30, 7, 1, 0" (the field's form)
//   WatchlistForm g = WatchlistForm::fromStored(days, pct, review); // any bad value: the whole default
//   nlohmann::ordered_json j = f.toJson();   // {"dailyMovePct":5,"remindDaysBefore":[...],"monthlyReviewDay":1}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vellumar {

// Settings of the watch-list export. The first switches the automatic export on ("on"; anything
// else is off); the next three hold the form; the last two are the status the reminders tab shows.
inline constexpr const char* kWatchlistExportKey = "watchlist_export";
inline constexpr const char* kWatchlistDailyMovePctKey = "watchlist_daily_move_pct";
inline constexpr const char* kWatchlistRemindDaysKey = "watchlist_remind_days";
inline constexpr const char* kWatchlistMonthlyReviewDayKey = "watchlist_monthly_review_day";
inline constexpr const char* kWatchlistLastExportAtKey = "watchlist_last_export_at";
inline constexpr const char* kWatchlistLastExportErrorKey = "watchlist_last_export_error";

struct WatchlistForm {
  static constexpr const char* kMovePctError = "单日波动阈值请填正整数";
  static constexpr const char* kReviewDayError = "每月复盘日请填 1 到 31";
  static constexpr const char* kRemindDaysError = "到期提前天数请填非负整数，用逗号分隔";

  int64_t dailyMovePct = 5;                      // at least 1
  std::vector<int64_t> remindDaysBefore{7, 1};   // each at least 0, no duplicates, in the order typed
  int64_t monthlyReviewDay = 1;                  // 1..31

  // Either a form or the text of the first failing check.
  struct Parsed;

  // Checks the move threshold, then the review day, then the remind days; the first failure wins.
  // A blank text gives that field's default. Remind days are split at every run of ",", "，", "、"
  // and white space; a number seen before is skipped, so the first occurrence keeps its place.
  static Parsed tryParse(std::string_view remindDays, std::string_view movePct, std::string_view reviewDay);
  // The three stored settings (a missing one counts as blank); when any of them fails tryParse the
  // whole default form is used, never a mix.
  static WatchlistForm fromStored(const std::optional<std::string>& remindDays,
                                  const std::optional<std::string>& movePct,
                                  const std::optional<std::string>& reviewDay);

  nlohmann::ordered_json toJson() const;

  // The remind days joined by "," (how the setting stores them) or by ", " (how the field shows them).
  std::string storedRemindDays() const;
  std::string shownRemindDays() const;

  bool operator==(const WatchlistForm&) const = default;
};

struct WatchlistForm::Parsed {
  std::optional<WatchlistForm> form;
  std::string error;
  bool ok() const { return form.has_value(); }
};

}  // namespace vellumar
