/*
 * Turns Decimal values into exact texts and numbers without any floating point. fixed1 and
 * ratioPercent round the magnitude and then put the sign back. AnnualRate keeps only its ratio and
 * year count, and computes the root only when percentText or approx is called. Both go through
 * scaledRootFloor, which scales the ratio by a power and takes a GMP integer root, so no root is
 * ever approximated. roundedMean sums in Decimal. markdownTable and yuanToMinor are plain string
 * and checked integer helpers.
 */
#include "features/snapshot/domain/snapshot_numbers.h"

#include <stdexcept>

#include "core/money/minor_units.h"

namespace vellumar {

namespace {

// Computes base^exp as an arbitrary-precision integer, so scale^n cannot overflow however large n
// is.
mpz_class powUi(unsigned long base, unsigned long exp) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), base, exp);
  return r;
}

// floor(ratio^(1/n) × scale) for ratio > 0, and whether that floor is the exact value: the integer
// n-th root of floor(ratio × scale^n) (for an integer k, k ≤ x^(1/n) exactly when k^n ≤ floor(x)).
std::pair<mpz_class, bool> scaledRootFloor(const mpq_class& ratio, unsigned long n, unsigned long scale) {
  // Example: ratio 2, n 2, scale 10 gives x = 200, floor 200 and integer root 14 (196 ≤ 200 <
  // 225). That is not perfect, so floor(√2 × 10) = 14 is returned with false.
  const mpq_class x = ratio * mpq_class(powUi(scale, n));
  mpz_class fl;
  // Floor division of numerator by denominator; both are positive because callers pass ratio > 0.
  mpz_fdiv_q(fl.get_mpz_t(), x.get_num_mpz_t(), x.get_den_mpz_t());
  mpz_class root;
  // mpz_root returns non-zero only when the root it stores is exact.
  const bool perfect = mpz_root(root.get_mpz_t(), fl.get_mpz_t(), n) != 0;
  // The root is exact only when x itself is an integer and a perfect power.
  return {root, perfect && x.get_den() == 1};
}

// The sign comes in separately, so zero tenths of a negative rate still prints "-0.0". For
// example, tenths −68 with negative true gives "-6.8".
std::string tenthsText(const mpz_class& tenths, bool negative) {
  const mpz_class mag = abs(tenths);
  const mpz_class whole = mag / 10;
  const mpz_class last = mag % 10;
  return std::string(negative ? "-" : "") + whole.get_str(10) + "." + last.get_str(10);
}

}  // namespace

// Rounding the magnitude makes rounding symmetric around zero, and prefixing the sign afterwards
// keeps "-" on values whose magnitude rounds to 0.0.
std::string fixed1(const Decimal& value) {
  const std::string digits = value.abs().toFixed(1);
  return (value.sign() < 0 ? "-" : "") + digits;
}

std::string ratioPercent(const Decimal& ratio) { return fixed1(ratio * Decimal::fromInt(100)) + "%"; }

AnnualRate AnnualRate::exact(const Decimal& rate) {
  const Decimal ratio = Decimal::fromInt(1) + rate;
  // A rate of −1 or less gives a ratio of zero or below, which has no real root to format.
  if (ratio.sign() <= 0) throw std::invalid_argument("rate at or below -1");
  return AnnualRate(ratio, 1);
}

AnnualRate AnnualRate::root(const Decimal& ratio, int64_t years) {
  if (ratio.sign() <= 0 || years < 1) throw std::invalid_argument("root rate needs ratio > 0 and years >= 1");
  return AnnualRate(ratio, years);
}

std::string AnnualRate::percentText() const {
  // Tenths of a percent: x = 1000 (ρ − 1), ρ = ratio^(1/n). With y = 2000 ρ, half away from zero
  // is floor((floor(y) + 1) / 2) − 1000 for x ≥ 0 and ceil((ceil(y) − 1) / 2) − 1000 for x < 0.
  const auto n = static_cast<unsigned long>(years_);
  // Trace for rate 0.0675: ratio 1.0675, n 1, y = 2135 exactly, floor((2135+1)/2) = 1068, minus
  // 1000 gives 68, so "6.8%". For −0.0675: y = 1865, ceil(1864/2) = 932, minus 1000 gives −68, so
  // "-6.8%".
  const auto [fl, exactRoot] = scaledRootFloor(ratio_.rational(), n, 2000);
  const bool below = negative();
  mpz_class tenths;
  if (!below) {
    mpz_fdiv_q_ui(tenths.get_mpz_t(), mpz_class(fl + 1).get_mpz_t(), 2);
  } else {
    // When y is not an integer (not an exact root), ceil(y) is floor(y) + 1; only an exact root
    // lets the floor stand for the ceiling.
    const mpz_class ceiling = exactRoot ? fl : mpz_class(fl + 1);
    mpz_cdiv_q_ui(tenths.get_mpz_t(), mpz_class(ceiling - 1).get_mpz_t(), 2);
  }
  // The 1000 tenths stand for ρ = 1, leaving the rate itself in tenths of a percent.
  tenths -= 1000;
  return tenthsText(tenths, below) + "%";
}

// The 0..18 bound keeps scale an integer power of ten no larger than 10^18.
Decimal AnnualRate::approx(int places) const {
  if (places < 0 || places > 18) throw std::invalid_argument("approx places must be 0..18");
  unsigned long scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  const auto [fl, exactRoot] = scaledRootFloor(ratio_.rational(), static_cast<unsigned long>(years_), scale);
  (void)exactRoot;
  // Gives floor(ρ × 10^places) / 10^places − 1; subtracting the integer 1 keeps the cut toward
  // minus infinity. Example: ratio 2, years 2, places 1 gives 14/10 − 1 = 0.4.
  return Decimal(mpq_class(fl, mpz_class(scale))) - Decimal::fromInt(1);
}

// The Decimal sum cannot overflow; only the final mean is clamped into int64. For example {−1, −2}
// averages −1.5 and becomes −2.
std::optional<int64_t> roundedMean(const std::vector<int64_t>& values) {
  if (values.empty()) return std::nullopt;
  Decimal sum;
  for (int64_t v : values) sum += Decimal::fromInt(v);
  return (sum / Decimal::fromInt(static_cast<int64_t>(values.size()))).toInt64Clamped(Rounding::HalfAwayFromZero);
}

std::string markdownTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                          const std::set<std::size_t>& rightAligned) {
  // Each row is written with as many cells as it has; nothing pads or checks it against the header
  // count.
  auto line = [](const std::vector<std::string>& cells) {
    std::string out = "| ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out += " | ";
      out += cells[i];
    }
    return out + " |\n";
  };
  std::string out = line(headers);
  out += "|";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i > 0) out += "|";
    out += rightAligned.count(i) ? "---:" : "---";
  }
  out += "|\n";
  for (const auto& row : rows) out += line(row);
  return out;
}

// The overflow builtin catches any product beyond int64 before it could wrap, and throws the
// amount range error instead.
int64_t yuanToMinor(int64_t yuan) {
  int64_t out = 0;
  if (__builtin_mul_overflow(yuan, int64_t{100}, &out)) throwAmountOutOfRange();
  return out;
}

}  // namespace vellumar
