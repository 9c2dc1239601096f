// Decimal text from anywhere (typed amounts, bill files, agent arguments): the scanner, the exact
// parser, Money::parse and trimDecimal never crash, never overflow, and agree with each other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/money/decimal.h"
#include "core/money/money.h"
#include "core/utils/month.h"

using namespace vellumar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;  // long enough for every interesting shape, short enough to be fast
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto scanned = scanDecimalText(text);
  const auto exact = Decimal::parse(text);
  const auto minor = Money::parse(text);
  const std::string trimmed = trimDecimal(text);
  (void)trimmed;
  // The exact parser accepts only what the scanner accepts.
  if (exact && !scanned) __builtin_trap();
  if (exact) {
    // A strict decimal text has no blanks or commas: Money::parse reads the same value.
    if (!minor || *minor != Money::fromDecimal(*exact)) __builtin_trap();
    // The shortest form reads back as the same value.
    const auto again = Decimal::parse(exact->toString());
    if (!again || !(*again == *exact)) __builtin_trap();
  }
  // An exponent, however long, never wraps around: a grammatical non-zero text whose value is
  // certainly beyond the range clamps to the end of its sign.
  if (scanned && scanned->magnitude() && *scanned->magnitude() >= 20) {
    const int64_t end = scanned->negative ? INT64_MIN : INT64_MAX;
    if (!minor || *minor != end) __builtin_trap();
  }
  return 0;
}
