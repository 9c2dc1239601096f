/*
 * Converts between typed text, Decimal values and int64 hundredths, and renders hundredths as
 * text. parse drops ASCII and full-width commas and screens the magnitude, so absurd input clamps
 * or becomes zero without building a Decimal. Everything else is rounded through fromDecimal.
 * format reads the shared privacy flag before it prints any digit.
 */
#include "core/money/money.h"

#include <limits>

#include "core/utils/text.h"

namespace vellumar {

std::atomic<bool> privacyModeOn{false};

std::optional<int64_t> Money::parse(std::string_view input) {
  std::string t = text::trim(input, /*withBom=*/true);
  std::string cleaned;
  cleaned.reserve(t.size());
  static const std::string kFullWidthComma = "\xEF\xBC\x8C";  // "，"
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == ',') {
      ++i;
    } else if (t.compare(i, kFullWidthComma.size(), kFullWidthComma) == 0) {
      i += kFullWidthComma.size();
    } else {
      cleaned.push_back(t[i]);
      ++i;
    }
  }
  if (cleaned.empty()) return std::nullopt;
  const auto scanned = scanDecimalText(cleaned);
  if (!scanned) return std::nullopt;
  const auto mag = scanned->magnitude();
  if (!mag) return 0;
  // In hundredths the most significant digit sits at 10^(mag+2). int64 holds < 9.3·10^18, so
  // anything at 10^19 or above clamps without building the number; anything below 10^-1
  // (i.e. under 0.001 of a unit) rounds to zero.
  const int64_t hundredthsMag = *mag + 2;
  if (hundredthsMag >= 19) {
    return scanned->negative ? std::numeric_limits<int64_t>::min()
                             : std::numeric_limits<int64_t>::max();
  }
  // Example: 0.0004 has magnitude -4, so hundredthsMag is -2 and the result is 0. 0.005 has
  // magnitude -3, so hundredthsMag is -1; it goes on and rounds half away from zero to 1
  // hundredth.
  if (hundredthsMag < -1) return 0;
  const auto value = Decimal::parse(cleaned);
  if (!value) return std::nullopt;
  return fromDecimal(*value);
}

std::string Money::format(int64_t minor, MoneyFormat flags) {
  std::string sign;
  if (minor < 0)
    sign = "-";
  else if (flags.sign && minor > 0)
    sign = "+";
  // The sign survives the mask, so -1234 shows as "-***".
  if (privacyModeOn.load(std::memory_order_relaxed) && !flags.raw) return sign + "***";
  // Working in unsigned as -(minor+1)+1 lets INT64_MIN, whose negation overflows int64, still give
  // 9223372036854775808.
  const uint64_t magnitude =
      minor < 0 ? static_cast<uint64_t>(-(minor + 1)) + 1 : static_cast<uint64_t>(minor);
  const std::string digits = std::to_string(magnitude / 100);
  std::string integer;
  if (flags.thousands) {
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
      // A comma goes before each digit that starts a group of three counted from the right, so
      // 1234567 becomes 1,234,567.
      if (i > 0 && (n - i) % 3 == 0) integer.push_back(',');
      integer.push_back(digits[i]);
    }
  } else {
    integer = digits;
  }
  const unsigned fraction = static_cast<unsigned>(magnitude % 100);
  std::string frac;
  frac.push_back(static_cast<char>('0' + fraction / 10));
  frac.push_back(static_cast<char>('0' + fraction % 10));
  return sign + integer + "." + frac;
}

int64_t Money::fromDecimal(const Decimal& value) {
  return (value * Decimal::fromInt(100)).toInt64Clamped(Rounding::HalfAwayFromZero);
}

Decimal Money::toDecimal(int64_t minor) { return Decimal::fromScaled(minor, 2); }

std::string Money::currencySymbol(std::string_view code) {
  if (code == "CNY") return "¥";
  if (code == "USD") return "US$";
  if (code == "HKD") return "HK$";
  if (code == "EUR") return "€";
  if (code == "JPY") return "JP¥";
  if (code == "GBP") return "£";
  // Any other code is printed as itself plus a space, as in "CHF 12.00".
  return std::string(code) + " ";
}

std::string Money::formatWithCurrency(int64_t minor, std::string_view code) {
  return currencySymbol(code) + format(minor);
}

}  // namespace vellumar
