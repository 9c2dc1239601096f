/*
 * Reads the three reminder-form texts into a WatchlistForm, giving a default for each blank field,
 * and writes a form back as stored text or JSON. tryParse checks the move percentage, then the
 * review day, then the reminder days, and returns only the message of the first field that fails.
 * fromStored goes the same way, but any invalid stored text makes it fall back to a default-built
 * form.
 */
#include "features/settings/domain/watchlist_form.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/utils/text.h"

namespace vellumar {

namespace {

// A whole number written with ASCII digits only (no sign, no blanks), that fits in 64 bits.
std::optional<int64_t> wholeNumber(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    // Tests for overflow before multiplying. Example: "9223372036854775808" is rejected, one past
    // the int64 maximum.
    if (value > (std::numeric_limits<int64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// An ASCII comma, a full-width comma, an ideographic comma or any Unicode space separates days.
bool isDaySeparator(char32_t cp) { return cp == U',' || cp == U'，' || cp == U'、' || text::isUnicodeSpace(cp); }

std::optional<int64_t> movePct(std::string_view input) {
  const std::string t = text::trim(input, true);
  // A blank field means 5. Zero is refused, and there is no upper limit.
  if (t.empty()) return 5;
  const auto n = wholeNumber(t);
  if (!n || *n < 1) return std::nullopt;
  return n;
}

std::optional<int64_t> reviewDay(std::string_view input) {
  const std::string t = text::trim(input, true);
  if (t.empty()) return 1;
  const auto n = wholeNumber(t);
  // The review day must lie in 1 to 31. A blank field means 1.
  if (!n || *n < 1 || *n > 31) return std::nullopt;
  return n;
}

std::optional<std::vector<int64_t>> remindDays(std::string_view input) {
  const std::string t = text::trim(input, true);
  if (t.empty()) return std::vector<int64_t>{7, 1};
  // The list starts with one empty piece, and a separator opens a new one only when the current
  // piece is not empty, so runs of separators collapse. Example: "7，，1 3" gives 7, 1, 3.
  std::vector<std::u32string> pieces(1);
  for (char32_t cp : text::toCodePoints(t)) {
    if (isDaySeparator(cp)) {
      if (!pieces.back().empty()) pieces.emplace_back();
    } else {
      pieces.back().push_back(cp);
    }
  }
  std::vector<int64_t> days;
  for (const std::u32string& piece : pieces) {
    // A trailing separator leaves an empty last piece, which is skipped.
    if (piece.empty()) continue;
    const auto n = wholeNumber(text::fromCodePoints(piece));
    if (!n) return std::nullopt;
    // Duplicates are dropped and the first order is kept: "7,1,7" gives 7, 1. Zero is accepted
    // here, unlike the other two fields.
    if (std::find(days.begin(), days.end(), *n) == days.end()) days.push_back(*n);
  }
  // Text of separators only, such as "，,", trims to something non-blank yet holds no number, so it
  // is refused.
  if (days.empty()) return std::nullopt;
  return days;
}

std::string joined(const std::vector<int64_t>& numbers, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) out += sep;
    out += std::to_string(numbers[i]);
  }
  return out;
}

}  // namespace

WatchlistForm::Parsed WatchlistForm::tryParse(std::string_view remindDaysText, std::string_view movePctText,
                                              std::string_view reviewDayText) {
  const auto pct = movePct(movePctText);
  if (!pct) return {std::nullopt, kMovePctError};
  const auto review = reviewDay(reviewDayText);
  if (!review) return {std::nullopt, kReviewDayError};
  auto days = remindDays(remindDaysText);
  if (!days) return {std::nullopt, kRemindDaysError};
  return {WatchlistForm{*pct, std::move(*days), *review}, {}};
}

WatchlistForm WatchlistForm::fromStored(const std::optional<std::string>& remindDaysText,
                                        const std::optional<std::string>& movePctText,
                                        const std::optional<std::string>& reviewDayText) {
  Parsed parsed = tryParse(remindDaysText.value_or(""), movePctText.value_or(""), reviewDayText.value_or(""));
  // An absent setting counts as blank and takes its default. One invalid field discards all three
  // stored values.
  return parsed.form.value_or(WatchlistForm{});
}

nlohmann::ordered_json WatchlistForm::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["dailyMovePct"] = dailyMovePct;
  j["remindDaysBefore"] = remindDaysBefore;
  j["monthlyReviewDay"] = monthlyReviewDay;
  return j;
}

// Both texts parse back to the same list, because the comma and the space are both separators.
std::string WatchlistForm::storedRemindDays() const { return joined(remindDaysBefore, ","); }
std::string WatchlistForm::shownRemindDays() const { return joined(remindDaysBefore, ", "); }

}  // namespace vellumar
