/*
 * Turns a holding's stored decimal texts into a market value and a floating profit in minor units.
 * Both functions return nothing unless every text they need parses. The value rounds through
 * Money::fromDecimal; the profit goes through a checked conversion that throws when it leaves
 * range.
 */
#include "features/account/domain/holdings.h"

#include "core/money/amount_range.h"
#include "core/money/decimal.h"
#include "core/money/money.h"

namespace vellumar {

namespace {
std::optional<Decimal> read(const std::optional<std::string>& text) {
  // A missing text is parsed as an empty view rather than skipped, so every case goes through
  // Decimal::parse.
  return Decimal::parse(text ? std::string_view(*text) : std::string_view());
}
}  // namespace

std::optional<int64_t> holdingValueMinor(const std::optional<std::string>& quantity,
                                         const std::optional<std::string>& price) {
  const auto q = read(quantity);
  const auto p = read(price);
  if (!q || !p) return std::nullopt;
  return Money::fromDecimal(*q * *p);
}

std::optional<int64_t> holdingProfitMinor(const Account& account) {
  const auto q = read(account.quantity);
  const auto cost = read(account.costPrice);
  const auto latest = read(account.latestPrice);
  if (!q || !cost || !latest) return std::nullopt;
  // Example: cost 1.25, latest 1.32 and quantity 1000 give a decimal profit of 70 before
  // conversion.
  return minorFromDecimalChecked((*latest - *cost) * *q);
}

}  // namespace vellumar
