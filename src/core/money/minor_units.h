#pragma once
// Arithmetic on amounts in minor units that never wraps. A balance, an effect, a total or a sum
// of ticked rows that would leave the int64 range is refused with the argument error
// "金额超出范围" instead of turning silently into a wrong amount of the opposite sign.
//
//   int64_t balance = addMinor(stored, delta);          // ArgumentError when out of range
//   MinorSum total;  for (auto& r : rows) total += r.amountMinor;  total.value();
//
// Drafts bound each amount by kMaxAmountMinor, so a form field refuses an amount that could not
// be added up with others; the checked sums still guard every path (imports, agents, old files).
#include <cstdint>

#include "core/errors.h"

namespace vellumar {

inline constexpr const char* kAmountOutOfRange = "金额超出范围";

// The largest amount one draft may carry: 10,000,000,000,000.00 units. Nine thousand of them
// still add up inside int64.
inline constexpr int64_t kMaxAmountMinor = 1'000'000'000'000'000;

// True when |minor| is within the bound drafts accept.
constexpr bool amountWithinBound(int64_t minor) { return minor <= kMaxAmountMinor && minor >= -kMaxAmountMinor; }

[[noreturn]] inline void throwAmountOutOfRange() { throw ArgumentError(kAmountOutOfRange); }

inline int64_t addMinor(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) throwAmountOutOfRange();
  return out;
}

inline int64_t subMinor(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) throwAmountOutOfRange();
  return out;
}

// -a; the most negative amount has no positive counterpart and is refused.
inline int64_t negateMinor(int64_t a) { return subMinor(0, a); }

// A running sum of minor units; each step is checked.
class MinorSum {
 public:
  MinorSum() = default;
  explicit MinorSum(int64_t start) : value_(start) {}
  MinorSum& operator+=(int64_t v) {
    value_ = addMinor(value_, v);
    return *this;
  }
  MinorSum& operator-=(int64_t v) {
    value_ = subMinor(value_, v);
    return *this;
  }
  int64_t value() const { return value_; }

 private:
  int64_t value_ = 0;
};

}  // namespace vellumar
