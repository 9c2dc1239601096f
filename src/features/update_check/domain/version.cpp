/*
 * Reads a release version text into three whole numbers and compares two such readings.
 * parseVersion trims the text, drops one leading "v"/"V" and everything from the first "+", then
 * fills up to three slots with the dot-separated parts that wholeNumber reads; isNewerVersion
 * compares two filled arrays.
 */
#include "features/update_check/domain/version.h"

#include <limits>
#include <string>

#include "core/utils/text.h"

namespace vellumar {

namespace {

std::optional<int64_t> wholeNumber(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Rejects a digit that would pass the int64_t maximum: with value 922337203685477580, the
    // digit 7 still fits (the result is the maximum), but 8 fails.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::array<int64_t, 3>> parseVersion(std::string_view text) {
  const std::string trimmed = text::trim(text);
  std::string_view v = trimmed;
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  if (const auto plus = v.find('+'); plus != std::string_view::npos) v = v.substr(0, plus);
  if (v.empty()) return std::nullopt;

  std::array<int64_t, 3> numbers{0, 0, 0};
  std::size_t index = 0;
  while (true) {
    if (index == numbers.size()) return std::nullopt;  // a fourth part
    const auto dot = v.find('.');
    // substr with npos takes the rest; an empty part, as in "1..2" or "1.", fails the read.
    const auto number = wholeNumber(v.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[index++] = *number;
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return numbers;
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
  const auto a = parseVersion(candidate);
  const auto b = parseVersion(current);
  if (!a || !b) return false;
  // std::array compares element by element, so {1,10,0} beats {1,9,9}; equal versions give false.
  return *a > *b;
}

}  // namespace vellumar
