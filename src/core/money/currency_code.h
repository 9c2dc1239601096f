#pragma once
// The one rule for a currency code the ledger stores (an account's, a ledger's base, a rate's, a
// transaction's or a trade's currency): three ASCII letters ("CNY", "USD"), or one of the stable
// coins the rate service prices with its "USD" quote ("USDT", "USDC"). "A B", "€" or "EURO" would
// otherwise become a currency no rate can ever be found for. The agents' tools hand on the
// upper-case form; the repositories refuse what has none (an account an older version stored as
// "usd" still passes).
//
//   if (!normalizeCurrencyCode(draft.currency)) throw ArgumentError(kCurrencyCodeMessage);
//   normalizeCurrencyCode(" usd ")   // "USD"; nothing for "A B", "€", "", "US1" or "ABCD"
#include <optional>
#include <string>
#include <string_view>

namespace vellumar {

inline constexpr const char* kCurrencyCodeMessage = "币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC";

// Exactly the stored form: 3 letters A to Z, or "USDT" or "USDC".
bool isCurrencyCode(std::string_view code);

// The text trimmed (Unicode white space) and upper-cased; nothing when that is no currency code.
std::optional<std::string> normalizeCurrencyCode(std::string_view text);

}  // namespace vellumar
