#pragma once
// Money is an int64 count of hundredths ("minor units") of its currency. Never a double.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/money/decimal.h"

namespace vellumar {

// Process-wide privacy flag: while set, Money::format masks amounts as "***" (unless raw).
// Written only by the privacy-mode provider; off in the server mode.
extern std::atomic<bool> privacyModeOn;

struct MoneyFormat {
  bool raw = false;        // show the real amount even in privacy mode
  bool sign = false;       // "+" before a positive amount ("signed" in the UI's words)
  bool thousands = true;   // group the integer digits by ","
};

class Money {
 public:
  // Text typed by the user → minor units; nothing for empty or unreadable text. Never throws.
  static std::optional<int64_t> parse(std::string_view text);
  static std::string format(int64_t minor, MoneyFormat flags = {});
  static std::string format(int64_t minor, bool raw, bool sign, bool thousands = true) {
    return format(minor, MoneyFormat{raw, sign, thousands});
  }
  // Half away from zero, clamped to the int64 range.
  static int64_t fromDecimal(const Decimal& value);
  static Decimal toDecimal(int64_t minor);
  static std::string currencySymbol(std::string_view code);
  static std::string formatWithCurrency(int64_t minor, std::string_view code);
};

}  // namespace vellumar
