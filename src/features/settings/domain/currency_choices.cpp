/*
 * Gives the fixed list of ledger currencies, optionally without "CNY", and appends a caller's
 * currency when the list lacks it.
 */
#include "features/settings/domain/currency_choices.h"

#include <algorithm>

namespace vellumar {

const std::vector<std::string>& ledgerCurrencies() {
  static const std::vector<std::string> list = {"CNY", "USD", "HKD", "EUR", "JPY", "GBP", "USDT"};
  return list;
}

std::vector<std::string> currencyChoices(const std::string& given, bool withoutCny) {
  std::vector<std::string> out;
  for (const std::string& c : ledgerCurrencies())
    if (!(withoutCny && c == "CNY")) out.push_back(c);
  // The check runs after the filter. Example: given "CNY" with withoutCny yields the six others
  // plus "CNY" at the end.
  if (!given.empty() && std::find(out.begin(), out.end(), given) == out.end()) out.push_back(given);
  return out;
}

}  // namespace vellumar
