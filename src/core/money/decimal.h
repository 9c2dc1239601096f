#pragma once
// Exact decimal numbers (and the rationals their quotients make) over GMP's mpq_class.
// GMP cannot read "0.1", so decimal text goes through our own strict parser; formatting writes
// digits itself and never depends on the process locale.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumar {

enum class Rounding {
  HalfAwayFromZero,  // 0.005 → 0.01, -0.005 → -0.01
  TowardZero,        // truncation
};

// The parts of a text that follows the decimal grammar:
// [+-] digits* [. digits*] [(e|E) [+-] digits+], with at least one digit before the exponent.
struct DecimalText {
  bool negative = false;
  std::string digits;      // integer and fraction digits, point removed
  int64_t fractionDigits = 0;
  int64_t exponent = 0;    // saturates at ±INT64_MAX/4 for absurd exponents, never wraps

  // The scale of the value: value = digits × 10^(exponent − fractionDigits).
  int64_t scale() const { return exponent - fractionDigits; }
  // Position of the most significant non-zero digit (10^p ≤ |value| < 10^(p+1)); nullopt for zero.
  std::optional<int64_t> magnitude() const;
};

std::optional<DecimalText> scanDecimalText(std::string_view text);

class Decimal {
 public:
  // A point moved more than this many places beyond the digits the text spells out makes it
  // "impractical to build": parse refuses it (Money::parse clamps such values instead).
  static constexpr int64_t kMaxScale = 4096;

  Decimal() = default;
  explicit Decimal(const mpq_class& q) : q_(q) { q_.canonicalize(); }
  static Decimal fromInt(int64_t v);
  // Exact value of v / 10^places.
  static Decimal fromScaled(int64_t v, int places);

  // Strict: the whole text must follow the decimal grammar (no blanks, no grouping). Nothing for
  // anything else, and for exponents that move the point more than kMaxScale places beyond the
  // digits written.
  static std::optional<Decimal> parse(std::string_view text);
  // Like parse, but first removes Unicode white space at both ends.
  static std::optional<Decimal> parseTrimmed(std::string_view text);

  const mpq_class& rational() const { return q_; }
  int sign() const { return sgn(q_); }
  bool isZero() const { return sgn(q_) == 0; }
  bool isInteger() const { return q_.get_den() == 1; }
  // True when the value has a finite decimal expansion (denominator of the form 2^a·5^b).
  bool isTerminating() const;

  Decimal operator+(const Decimal& o) const { return Decimal(q_ + o.q_); }
  Decimal operator-(const Decimal& o) const { return Decimal(q_ - o.q_); }
  Decimal operator*(const Decimal& o) const { return Decimal(q_ * o.q_); }
  // Throws std::domain_error on division by zero.
  Decimal operator/(const Decimal& o) const;
  Decimal operator-() const { return Decimal(-q_); }
  Decimal abs() const { return Decimal(::abs(q_)); }
  Decimal& operator+=(const Decimal& o) { q_ += o.q_; return *this; }
  Decimal& operator-=(const Decimal& o) { q_ -= o.q_; return *this; }
  Decimal& operator*=(const Decimal& o) { q_ *= o.q_; return *this; }

  friend bool operator==(const Decimal& a, const Decimal& b) { return a.q_ == b.q_; }
  friend bool operator<(const Decimal& a, const Decimal& b) { return a.q_ < b.q_; }
  friend bool operator>(const Decimal& a, const Decimal& b) { return a.q_ > b.q_; }
  friend bool operator<=(const Decimal& a, const Decimal& b) { return a.q_ <= b.q_; }
  friend bool operator>=(const Decimal& a, const Decimal& b) { return a.q_ >= b.q_; }

  // The value rounded to `places` decimal places (places may be 0).
  Decimal round(int places, Rounding mode = Rounding::HalfAwayFromZero) const;
  // A terminating value unchanged; otherwise cut after `places` decimals toward zero.
  Decimal cutIfNonTerminating(int places) const;

  // The nearest integer (halves away from zero) clamped to the int64 range.
  int64_t toInt64Clamped(Rounding mode = Rounding::HalfAwayFromZero) const;

  // Fixed number of decimals: "12.30", "-0.05"; rounding with `mode`.
  std::string toFixed(int places, Rounding mode = Rounding::HalfAwayFromZero) const;
  // Shortest exact form of a terminating value ("1.5", "0.0015", "-3", "0"). A non-terminating
  // value is first cut after `maxPlaces` decimals toward zero.
  std::string toString(int maxPlaces = 20) const;

 private:
  mpq_class q_;
};

}  // namespace vellumar
