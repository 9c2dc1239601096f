#pragma once
// The currencies the settings offer for a ledger's base currency and for a new exchange rate.
#include <string>
#include <vector>

namespace vellumar {

// "CNY", "USD", "HKD", "EUR", "JPY", "GBP", "USDT", in this order.
const std::vector<std::string>& ledgerCurrencies();

// The list followed by `given` when it is not in it (so a currency kept elsewhere is not lost);
// without "CNY" when `withoutCny`.
std::vector<std::string> currencyChoices(const std::string& given, bool withoutCny = false);

}  // namespace vellumar
