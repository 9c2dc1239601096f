#pragma once
// The one rule for a currency code the ledger stores (an account's, a ledger's base, a rate's, a
// transaction's or a trade's currency): three ASCII letters ("CNY", "USD"), or four for the stable
// coins the program offers beside them ("USDT"). "A B" or "€" would otherwise become an exchange
// rate nobody can look up. The agents' tools hand on the upper-case form; the repositories refuse
// what has none (an account an older version stored as "usd" still passes).
//
//   if (!normalizeCurrencyCode(draft.currency)) throw ArgumentError(kCurrencyCodeMessage);
//   normalizeCurrencyCode(" usd ")   // "USD"; nothing for "A B", "€", "" or "US1"
#include <optional>
#include <string>
#include <string_view>

namespace vellumar {

inline constexpr const char* kCurrencyCodeMessage = "币种须为 3 到 4 个英文字母，如 CNY、USD、USDT";

// Exactly the stored form: 3 or 4 letters A to Z.
bool isCurrencyCode(std::string_view code);

// The text trimmed (Unicode white space) and upper-cased; nothing when that is no currency code.
std::optional<std::string> normalizeCurrencyCode(std::string_view text);

}  // namespace vellumar
