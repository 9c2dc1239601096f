#pragma once
// Exact number texts of the financial snapshot: one-decimal figures, annual rates that are roots of
// a ratio, rounded means and the Markdown pipe tables every block writes. No double anywhere: a
// rate that needs a root is kept as its ratio and root and rounded exactly when written.
//
//   fixed1(Decimal::fromInt(-1) / Decimal::fromInt(30))   // "-0.0" (the sign survives rounding)
//   AnnualRate::root(ratio, 5).percentText()               // "34.3%": ratio^(1/5) − 1, exact rounding
//   AnnualRate::exact(Decimal::parse("-0.0675").value()).percentText()   // "-6.8%"
//   roundedMean({1, 2})                                    // 2 (1.5, half away from zero)
//   markdownTable({"月份", "储蓄率"}, {{"2025-03", "12.5%"}}, {1})
//     // "| 月份 | 储蓄率 |\n|---|---:|\n| 2025-03 | 12.5% |\n"
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/money/decimal.h"

namespace vellumar {

// The value in fixed-point notation with exactly one decimal, rounded half away from zero, no
// grouping; "-" for every value below 0, also one that rounds to 0.0 ("-0.0").
std::string fixed1(const Decimal& value);

// fixed1(value × 100) + "%": a ratio written as a percentage ("0.0675" → "6.8%").
std::string ratioPercent(const Decimal& ratio);

// An annual rate r given exactly by (1 + r)^years = ratio, with ratio > 0 and years ≥ 1: the rate
// is ratio^(1/years) − 1. A rate that needs no root is held with years 1 (ratio = 1 + r). Nothing
// is approximated until a text or an approximation is asked for.
class AnnualRate {
 public:
  // The rate r itself (r > −1).
  static AnnualRate exact(const Decimal& rate);
  // ratio^(1/years) − 1. Throws std::invalid_argument for ratio ≤ 0 or years < 1.
  static AnnualRate root(const Decimal& ratio, int64_t years);

  // The rate × 100 with one decimal and "%", rounded half away from zero from the exact value
  // (an irrational root too); "-" for a rate below 0, also when it rounds to 0.0.
  std::string percentText() const;
  // The rate cut toward minus infinity after `places` decimals (for callers that need a number,
  // e.g. to interpolate a track); exact when the rate has no more places.
  Decimal approx(int places = 12) const;
  // True when the rate is below 0 (ratio < 1).
  bool negative() const { return ratio_ < Decimal::fromInt(1); }

  const Decimal& ratio() const { return ratio_; }
  int64_t years() const { return years_; }
  friend bool operator==(const AnnualRate&, const AnnualRate&) = default;

 private:
  AnnualRate(Decimal ratio, int64_t years) : ratio_(std::move(ratio)), years_(years) {}
  Decimal ratio_;
  int64_t years_ = 1;
};

// The mean of the values rounded half away from zero; nothing for an empty list. Never overflows
// (the sum is taken exactly).
std::optional<int64_t> roundedMean(const std::vector<int64_t>& values);

// A Markdown pipe table: the header line "| " + headers joined by " | " + " |", the alignment line
// "|" + one marker per column joined by "|" + "|" ("---:" for a column index in rightAligned,
// "---" otherwise), then one line per row built like the header. Every line ends with "\n"; no
// empty line before or after; cells are not escaped.
std::string markdownTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                          const std::set<std::size_t>& rightAligned);

// Whole yuan to minor units (× 100), checked: ArgumentError "金额超出范围" beyond int64.
int64_t yuanToMinor(int64_t yuan);

}  // namespace vellumar
