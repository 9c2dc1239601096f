/*
 * Turns a goal's stored baseline, the current financial base and an optional yearly surplus into a
 * GoalProgress, and that into the row's texts. Baselines round-trip through a compact JSON object:
 * decoding drops any entry that fails a check, seeding appends (today, base) for names without
 * one, and encoding writes them back in vector order. goalProgress fills its result step by step
 * and stops early at a blocked reason or at "achieved"; only rows past every check get the
 * required rates and, with a baseline, the track point and the gap. The text functions only read
 * those fields.
 */
#include "features/overview/domain/goal_progress.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "core/money/money.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/snapshot/domain/key_metrics.h"

namespace vellumar {

namespace {

using ordered_json = nlohmann::ordered_json;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counting March as the first month puts the leap day at the end of the year; e.g. 1970-01-01
  // gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 − 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  // For negative years the extra −399 makes the division floor instead of truncating toward zero,
  // so yoe stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Only the date parts count, so two times on the same calendar day give the same number whatever
// their time of day.
int64_t dayNumber(const DateTime& t) { return daysFromCivil(t.year(), t.month(), t.day()); }

// Rounds half away from zero into int64; none for a value outside it (or not a number).
std::optional<int64_t> roundedMinor(long double v) {
  // The bounds sit just inside int64's range so llround cannot overflow; NaN and infinities fail
  // isfinite.
  if (!std::isfinite(v) || v >= 9.2e18L || v <= -9.2e18L) return std::nullopt;
  return static_cast<int64_t>(std::llround(v));
}

std::string oneDecimal(double v) {
  // The years left: a display figure of a real number, rounded half away from zero.
  const auto tenths = static_cast<int64_t>(std::llround(v * 10.0));
  return Decimal::fromScaled(tenths, 1).toFixed(1);
}

}  // namespace

// A name given twice would keep one key, with the later value; setBaseline keeps names unique, so
// that does not arise from its lists.
std::string encodeGoalBaselines(const GoalBaselines& baselines) {
  ordered_json o = ordered_json::object();
  for (const auto& [name, b] : baselines) {
    ordered_json entry = ordered_json::object();
    entry["date"] = formatDate(b.date);
    entry["minor"] = b.minor;
    o[name] = std::move(entry);
  }
  // Indent −1 writes no whitespace; the replace handler substitutes invalid UTF-8 in a name
  // instead of throwing.
  return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

GoalBaselines decodeGoalBaselines(const std::optional<std::string>& text) {
  GoalBaselines out;
  if (!text) return out;
  // With exceptions off, text that does not parse gives a discarded value, which fails is_object
  // and yields an empty list.
  const ordered_json doc = ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return out;
  for (const auto& [name, value] : doc.items()) {
    if (!value.is_object()) continue;
    const auto date = value.find("date");
    const auto minor = value.find("minor");
    if (date == value.end() || minor == value.end()) continue;
    if (!minor->is_number_integer()) continue;
    // An unsigned integer above INT64_MAX could not be read as int64, so its entry is dropped.
    if (minor->is_number_unsigned() && minor->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) continue;
    // A non-string date is tried in its dumped form, e.g. the number 20260105 as "20260105", and
    // stays only if that parses.
    const std::string dateText = date->is_string() ? date->get<std::string>() : date->dump();
    const auto parsed = DateTime::parseIso8601(dateText);
    if (!parsed) continue;
    setBaseline(out, name, GoalBaseline{calendarDate(*parsed), minor->get<int64_t>()});
  }
  return out;
}

// The pointer aims into the vector, so anything that grows it (seedBaselines, emplace_back)
// invalidates it.
const GoalBaseline* findBaseline(const GoalBaselines& baselines, std::string_view name) {
  for (const auto& [n, b] : baselines)
    if (n == name) return &b;
  return nullptr;
}

void setBaseline(GoalBaselines& baselines, const std::string& name, const GoalBaseline& baseline) {
  for (auto& [n, b] : baselines)
    if (n == name) {
      b = baseline;
      return;
    }
  baselines.emplace_back(name, baseline);
}

DateTime calendarDate(const DateTime& at) { return DateTime::local(at.year(), at.month(), at.day()); }

// Existing entries are never changed; a name listed twice gets one entry, since findBaseline sees
// the earlier append.
bool seedBaselines(GoalBaselines& baselines, const std::vector<std::string>& names, const DateTime& today,
                   int64_t baseMinor) {
  bool added = false;
  for (const std::string& name : names) {
    if (findBaseline(baselines, name)) continue;
    baselines.emplace_back(name, GoalBaseline{calendarDate(today), baseMinor});
    added = true;
  }
  return added;
}

std::vector<FinancialGoal> trackedGoals(const Preference& profile) {
  std::vector<FinancialGoal> out;
  for (const FinancialGoal& g : profile.goals)
    if (g.amountYuan && *g.amountYuan >= 1 && g.years && *g.years >= 1) out.push_back(g);
  return out;
}

// E.g. 2026-01-05 to 2027-01-05 is 365 days, 365 ÷ 365.25 ≈ 0.9993 years.
double elapsedYears(const std::optional<GoalBaseline>& baseline, const DateTime& now) {
  if (!baseline) return 0.0;
  const int64_t days = dayNumber(now) - dayNumber(baseline->date);
  return days <= 0 ? 0.0 : static_cast<double>(days) / 365.25;
}

std::optional<int64_t> trackExpected(const std::optional<GoalBaseline>& baseline, int64_t years, int64_t targetMinor,
                                     const std::optional<Decimal>& surplusYuan, double elapsed) {
  if (!baseline) return std::nullopt;
  // Once the horizon is reached the track sits at the target.
  if (elapsed >= static_cast<double>(years)) return targetMinor;
  const int64_t b = baseline->minor;
  const long double e = elapsed;
  // With a surplus the track compounds the baseline at the solved rate and adds the surplus as an
  // annuity: b·(1+r)^e + s·((1+r)^e − 1)/r, with s·e for a rate of 0. Amounts go to the solver in
  // yuan and the surplus returns to minor units.
  if (surplusYuan) {
    const SolvedRate solved = solveRequiredRate(years, Decimal::fromInt(b) / Decimal::fromInt(100), *surplusYuan,
                                                Decimal::fromInt(targetMinor) / Decimal::fromInt(100));
    if (!solved.rate) return std::nullopt;
    // A fractional number of years has no exact power: the track is drawn in long double and
    // rounded to the hundredth, like every other shown amount.
    const long double r = solved.rate->approx().rational().get_d();
    const long double g = std::pow(1.0L + r, e);
    const long double s = surplusYuan->rational().get_d() * 100.0L;
    const long double added = r == 0.0L ? s * e : s * (g - 1.0L) / r;
    return roundedMinor(static_cast<long double>(b) * g + added);
  }
  // Without a surplus the track is geometric from b to the target: e.g. b 100000, target 400000, 2
  // years, e 1 gives 100000·4^0.5 = 200000.
  if (b < 0) return std::nullopt;
  if (b == 0) return 0;
  const long double ratio = static_cast<long double>(targetMinor) / static_cast<long double>(b);
  return roundedMinor(static_cast<long double>(b) * std::pow(ratio, e / static_cast<long double>(years)));
}

// The order of checks decides which reason shows: a missing amount or year count first, then a
// base ≤ 0, then achieved, then a horizon too long. targetMinor, ratio and yearsLeft are set even
// on blocked rows.
GoalProgress goalProgress(const std::optional<GoalBaseline>& baseline, int64_t currentMinor, const FinancialGoal& goal,
                          const std::optional<std::string>& surplusReason, const std::optional<Decimal>& surplusYuan,
                          const DateTime& now) {
  GoalProgress g;
  g.name = goal.name;
  g.currentMinor = currentMinor;
  g.baseline = baseline;
  const bool hasAmount = goal.amountYuan && *goal.amountYuan >= 1;
  const int64_t years = goal.years.value_or(0);
  g.targetMinor = goal.amountYuan ? yuanToMinor(*goal.amountYuan) : 0;
  // E.g. 50000 of 200000 gives 0.25.
  g.ratio = g.targetMinor > 0 ? static_cast<double>(currentMinor) / static_cast<double>(g.targetMinor) : 0.0;
  const double elapsed = elapsedYears(baseline, now);
  g.yearsLeft = static_cast<double>(years) - elapsed;

  std::vector<std::string> missing;
  if (!hasAmount) missing.push_back("目标金额");
  if (years < 1) missing.push_back("年限");
  if (!missing.empty()) {
    g.blockedReason = "缺" + text::join(missing, "、");
    return g;
  }
  if (currentMinor <= 0) {
    g.blockedReason = "金融资产（不含房产）减负债 ≤ 0";
    return g;
  }
  if (currentMinor >= g.targetMinor) {
    g.achieved = true;
    return g;
  }
  // The solver and the root stop at a lifetime's horizon (see kMaxGoalYears).
  if (years > kMaxGoalYears) {
    g.blockedReason = kYearsTooLongReason;
    return g;
  }
  const Decimal hundred = Decimal::fromInt(100);
  // The rate from the base alone, from the ratio target ÷ current over the goal's years.
  g.rate = AnnualRate::root(Decimal::fromInt(g.targetMinor) / Decimal::fromInt(currentMinor), years);
  if (!surplusYuan) {
    g.surplusReason = surplusReason ? *surplusReason : std::string("缺结余数据");
  } else {
    const SolvedRate solved = solveRequiredRate(years, Decimal::fromInt(currentMinor) / hundred, *surplusYuan,
                                                Decimal::fromInt(g.targetMinor) / hundred);
    g.surplusRate = solved.rate;
    g.surplusReason = solved.reason;
  }
  // The track starts from the baseline's base, not the current one; a positive gap means ahead.
  g.expectedMinor = trackExpected(baseline, years, g.targetMinor, surplusYuan, elapsed);
  if (g.expectedMinor) g.gapMinor = currentMinor - *g.expectedMinor;
  return g;
}

std::string goalYearsText(const GoalProgress& g) {
  return g.yearsLeft > 0 ? "剩 " + oneDecimal(g.yearsLeft) + " 年" : std::string("已到期限");
}

std::string goalPercentText(const GoalProgress& g) {
  if (g.targetMinor <= 0) return "0%";
  // Not capped: 150000 of 100000 shows "150%".
  const Decimal pct = Decimal::fromInt(g.currentMinor) * Decimal::fromInt(100) / Decimal::fromInt(g.targetMinor);
  return pct.toFixed(0) + "%";
}

std::string goalMainLine(const GoalProgress& g) {
  if (g.blockedReason) return "无法计算：" + *g.blockedReason;
  if (g.achieved) return "已达成（当前金融资产 ≥ 目标金额）";
  // "—" stands in the text when no rate came out.
  std::string line = "仅靠现有资产约 " + (g.rate ? g.rate->percentText() : std::string("—")) + " / 年";
  if (g.surplusRate)
    line += " · 含每年结余约 " + g.surplusRate->percentText() + " / 年";
  else
    line += " · 含每年结余：无法计算（" + g.surplusReason.value_or("") + "）";
  return line;
}

int goalTrackLead(const GoalProgress& g) {
  if (!g.gapMinor) return 0;
  // The gap is an integer, so ≥ 1 means any positive gap; exactly 0 is on track.
  return *g.gapMinor >= 1 ? 1 : (*g.gapMinor < 0 ? -1 : 0);
}

std::string goalTrackLine(const GoalProgress& g) {
  // Blocked, achieved and trackless rows show no track line.
  if (g.blockedReason || g.achieved || !g.expectedMinor) return {};
  std::string line = "轨道应达 " + Money::format(*g.expectedMinor);
  switch (goalTrackLead(g)) {
    case 1: line += "，领先 " + Money::format(*g.gapMinor); break;
    // Behind shows the shortfall as a positive amount.
    case -1: line += "，落后 " + Money::format(-*g.gapMinor); break;
    default: line += "，在轨道上"; break;
  }
  if (g.baseline) line += "（基准 " + formatDate(g.baseline->date) + "）";
  return line;
}

}  // namespace vellumar
