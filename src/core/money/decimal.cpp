/*
 * Holds exact decimal values as canonical GMP rationals and converts them to and from text.
 * scanDecimalText splits a string into sign, digits, fraction count and exponent. Decimal::parse
 * turns those parts into a rational, with a machine-word fast path for short inputs and a GMP path
 * for long ones. roundQuotient is the one rounding step shared by round, toFixed and
 * toInt64Clamped. digitsWithPoint writes a scaled integer back as text by itself, with no locale.
 */
#include "core/money/decimal.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <stdexcept>

#include "core/utils/text.h"

namespace vellumar {

namespace {

// The saturated exponent leaves headroom, so that exponent minus fractionDigits and the sums with
// trailing zeros and kMaxScale in parse stay inside int64.
constexpr int64_t kExponentCap = std::numeric_limits<int64_t>::max() / 4;

// n must be non-negative; callers pass decimal places or a scale already known to be at least
// zero.
mpz_class pow10(int64_t n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return r;
}

// Rounds num/den (den > 0) to an integer.
mpz_class roundQuotient(const mpz_class& num, const mpz_class& den, Rounding mode) {
  mpz_class q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
  if (mode == Rounding::TowardZero || r == 0) return q;
  // Truncating division leaves the remainder with the sign of num, so the magnitude is compared
  // with den. For 7/2, q=3 and r=1, and 2 >= 2 gives 4. For -7/2, q=-3, which becomes -4.
  mpz_class twice = mpz_class(abs(r)) * 2;
  if (twice >= den) q += (sgn(num) < 0 ? -1 : 1);
  return q;
}

// Places are padded with leading zeros first. For scaled=-5 with places=2: "5" becomes "005", then
// "0.05", then "-0.05".
std::string digitsWithPoint(const mpz_class& scaled, int places) {
  const bool neg = sgn(scaled) < 0;
  std::string digits = mpz_class(abs(scaled)).get_str(10);
  if (places > 0) {
    if (static_cast<int>(digits.size()) <= places)
      digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(places), ".");
  }
  return (neg ? "-" : "") + digits;
}

}  // namespace

// For "00123" at scale -2 (1.23): first=2 and there are 3 significant digits, so 3-1-2=0, and 10^0
// ≤ 1.23 < 10^1.
std::optional<int64_t> DecimalText::magnitude() const {
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return std::nullopt;
  const int64_t significant = static_cast<int64_t>(digits.size() - first);
  return significant - 1 + scale();
}

std::optional<DecimalText> scanDecimalText(std::string_view s) {
  DecimalText out;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    out.negative = s[i] == '-';
    ++i;
  }
  std::size_t mantissaDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    out.digits.push_back(s[i]);
    ++i;
    ++mantissaDigits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      out.digits.push_back(s[i]);
      ++out.fractionDigits;
      ++mantissaDigits;
      ++i;
    }
  }
  // Rejects texts with no mantissa digit, such as "", "+", "." or "e5". Both "5." and ".5" pass.
  if (mantissaDigits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNeg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      expNeg = s[i] == '-';
      ++i;
    }
    std::size_t expDigits = 0;
    int64_t e = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Saturate before multiplying: e * 10 must never leave int64, or a long exponent would
      // wrap around to a small (or negative) one.
      const int d = s[i] - '0';
      e = e > (kExponentCap - d) / 10 ? kExponentCap : e * 10 + d;
      ++i;
      ++expDigits;
    }
    // An exponent marker with no digits after it, as in "1e" or "1e+", is refused.
    if (expDigits == 0) return std::nullopt;
    out.exponent = expNeg ? -e : e;
  }
  // Any leftover character, including a blank or a grouping comma, makes the whole text invalid.
  if (i != s.size()) return std::nullopt;
  return out;
}

Decimal Decimal::fromInt(int64_t v) {
  mpz_class z;
  mpz_set_si(z.get_mpz_t(), v);
  return Decimal(mpq_class(z));
}

Decimal Decimal::fromScaled(int64_t v, int places) {
  mpz_class z;
  mpz_set_si(z.get_mpz_t(), v);
  return Decimal(mpq_class(z, pow10(places)));
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  const auto scanned = scanDecimalText(text);
  if (!scanned) return std::nullopt;
  const auto first = scanned->digits.find_first_not_of('0');
  // An all-zero mantissa, including "-0", is zero before any scale check, so "0e99999" still
  // parses.
  if (first == std::string::npos) return Decimal();
  // Trailing zeros only move the point; dropping them keeps long texts like "1.000…0" in range.
  const auto last = scanned->digits.find_last_not_of('0');
  // For "1.2300": digits "12300" and scale -4. The last non-zero digit is at index 2, so
  // trailing=2 and the scale becomes -2, read as 123 × 10^-2.
  const int64_t trailing = static_cast<int64_t>(scanned->digits.size() - 1 - last);
  const int64_t scale = scanned->scale() + trailing;
  // What is impractical is a point moved far beyond the digits written: a long text that spells
  // out its digits ("1." and 5000 zeros and "1") costs no more to build than it took to read.
  const int64_t written = static_cast<int64_t>(scanned->digits.size());
  if (scale > kMaxScale + written || scale < -(kMaxScale + written)) return std::nullopt;
  // Significant digits that fit a machine word (every rate and amount in practice): no text
  // conversion, no temporaries.
  constexpr int64_t kWordDigits = sizeof(unsigned long) >= 8 ? 18 : 9;
  static constexpr unsigned long kPow10[] = {1ul, 10ul, 100ul, 1000ul, 10000ul, 100000ul, 1000000ul, 10000000ul,
                                             100000000ul, 1000000000ul,
#if ULONG_MAX > 0xFFFFFFFFul
                                             10000000000ul, 100000000000ul, 1000000000000ul, 10000000000000ul,
                                             100000000000000ul, 1000000000000000ul, 10000000000000000ul,
                                             100000000000000000ul, 1000000000000000000ul
#endif
  };
  // At most kWordDigits significant digits fit an unsigned long. A scale within ±kWordDigits stays
  // inside kPow10, which has 19 entries (or 10 with a 32-bit long).
  if (static_cast<int64_t>(last - first) < kWordDigits && scale <= kWordDigits && scale >= -kWordDigits) {
    unsigned long n = 0;
    for (std::size_t i = first; i <= last; ++i) n = n * 10 + static_cast<unsigned long>(scanned->digits[i] - '0');
    Decimal out;
    mpz_ptr num = mpq_numref(out.q_.get_mpq_t());
    mpz_ptr den = mpq_denref(out.q_.get_mpq_t());
    mpz_set_ui(num, n);
    if (scale >= 0) mpz_mul_ui(num, num, kPow10[scale]);
    else mpz_set_ui(den, kPow10[-scale]);
    if (scanned->negative) mpz_neg(num, num);
    // Canonicalising is required because the numerator and the power of ten may share factors:
    // "0.50" arrives as 5/10 and must become 1/2 before mpq arithmetic.
    mpq_canonicalize(out.q_.get_mpq_t());
    return out;
  }
  // Longer mantissas go through GMP's text conversion, using only the significant digits.
  mpz_class num(scanned->digits.substr(first, last - first + 1), 10);
  if (scanned->negative) num = -num;
  if (scale >= 0) return Decimal(mpq_class(num * pow10(scale)));
  return Decimal(mpq_class(num, pow10(-scale)));
}

std::optional<Decimal> Decimal::parseTrimmed(std::string_view text) {
  return parse(text::trim(text));
}

bool Decimal::isTerminating() const {
  // Strips every factor 2 and 5 from the denominator. 3/40 reduces 40 to 1 and so terminates,
  // while 1/3 keeps 3 and does not.
  mpz_class d = q_.get_den();
  while (mpz_divisible_ui_p(d.get_mpz_t(), 2)) d /= 2;
  while (mpz_divisible_ui_p(d.get_mpz_t(), 5)) d /= 5;
  return d == 1;
}

Decimal Decimal::operator/(const Decimal& o) const {
  if (o.isZero()) throw std::domain_error("division by zero");
  return Decimal(q_ / o.q_);
}

Decimal Decimal::round(int places, Rounding mode) const {
  const mpz_class scale = pow10(places);
  // The value is exact, so 1.005 (201/200) becomes 20100/200 = 100.5, which rounds to 101, giving
  // 1.01.
  const mpz_class scaled = roundQuotient(q_.get_num() * scale, q_.get_den(), mode);
  return Decimal(mpq_class(scaled, scale));
}

Decimal Decimal::cutIfNonTerminating(int places) const {
  if (isTerminating()) return *this;
  return round(places, Rounding::TowardZero);
}

// Integer rounding clamps to the int64 bounds, which are built once in function-local statics.
int64_t Decimal::toInt64Clamped(Rounding mode) const {
  const mpz_class z = roundQuotient(q_.get_num(), q_.get_den(), mode);
  static const mpz_class kMax = [] {
    mpz_class m;
    mpz_set_si(m.get_mpz_t(), std::numeric_limits<int64_t>::max());
    return m;
  }();
  static const mpz_class kMin = [] {
    mpz_class m;
    mpz_set_si(m.get_mpz_t(), std::numeric_limits<int64_t>::min());
    return m;
  }();
  if (z > kMax) return std::numeric_limits<int64_t>::max();
  if (z < kMin) return std::numeric_limits<int64_t>::min();
  return mpz_get_si(z.get_mpz_t());
}

std::string Decimal::toFixed(int places, Rounding mode) const {
  // 12.3 at 2 places becomes 12300/10 = 1230, written as "12.30".
  const mpz_class scaled = roundQuotient(q_.get_num() * pow10(places), q_.get_den(), mode);
  return digitsWithPoint(scaled, places);
}

std::string Decimal::toString(int maxPlaces) const {
  // The cut makes the value terminating, so the loop below always reaches den == 1.
  const Decimal v = cutIfNonTerminating(maxPlaces);
  // Find the fewest places that represent v exactly.
  int places = 0;
  mpz_class den = v.q_.get_den();
  // For 3/8, each step divides out gcd(den, 10): 8 becomes 4, then 2, then 1, giving 3 places and
  // "0.375".
  while (den != 1) {
    // Each step multiplies by 10 and removes common factors.
    ++places;
    mpz_class g;
    const mpz_class ten = 10;
    mpz_gcd(g.get_mpz_t(), den.get_mpz_t(), ten.get_mpz_t());
    if (g == 1) break;  // cannot happen for terminating values
    den /= g;
  }
  // This division is exact, because den divides 10^places.
  const mpz_class scaled = v.q_.get_num() * pow10(places) / v.q_.get_den();
  return digitsWithPoint(scaled, places);
}

}  // namespace vellumar
