/*
 * Checks and normalises the currency codes the ledger stores.
 */
#include "core/money/currency_code.h"

#include "core/utils/text.h"

namespace vellumar {

bool isCurrencyCode(std::string_view code) {
  if (code == "USDT" || code == "USDC") return true;
  if (code.size() != 3) return false;
  for (const char c : code)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

std::optional<std::string> normalizeCurrencyCode(std::string_view text) {
  std::string code = text::trim(text, true);
  // Only ASCII letters are raised, so any non-ASCII text stays as it is and then fails the check
  // below.
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (!isCurrencyCode(code)) return std::nullopt;
  return code;
}

}  // namespace vellumar
