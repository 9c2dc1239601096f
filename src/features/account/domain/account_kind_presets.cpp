/*
 * Holds the fixed list of suggested type names with their kinds and looks a typed name up in it.
 * Non-ASCII text must match a name exactly, while ASCII text matches regardless of letter case.
 * The first match in list order wins.
 */
#include "features/account/domain/account_kind_presets.h"

#include <algorithm>

#include "core/utils/text.h"

namespace vellumar {



const std::vector<std::pair<std::string, AccountKind>>& accountTypePresets() {
  // A function-local static, built once on first call, so the references callers keep stay valid.
  static const std::vector<std::pair<std::string, AccountKind>> presets = {
      {"债券基金", AccountKind::fixedIncome},
      {"定期存款", AccountKind::fixedIncome},
      {"USDT", AccountKind::crypto},
      {"数字货币", AccountKind::crypto},
      {"余额宝", AccountKind::cash},
      {"货币基金", AccountKind::cash},
      {"指数基金", AccountKind::equity},
      {"主动基金", AccountKind::equity},
      {"个股", AccountKind::equity},
      {"Interactive Brokers", AccountKind::equity},
      {"IBKR", AccountKind::equity},
      {"券商", AccountKind::equity},
      {"海外券商", AccountKind::equity},
      {"证券账户", AccountKind::equity},
      {"股票账户", AccountKind::equity},
  };
  return presets;
}

namespace {
bool asciiOnly(std::string_view s) {
  // Empty text counts as not ASCII, though presetKindForType returns before passing one.
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}
}  // namespace

std::optional<AccountKind> presetKindForType(std::string_view text) {
  const std::string trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  const auto& presets = accountTypePresets();
  // Text with any byte at 0x80 or above is compared byte for byte, so no case folding is tried on
  // multibyte text.
  if (!asciiOnly(trimmed)) {
    for (const auto& [name, kind] : presets) {
      if (name == trimmed) return kind;
    }
    return std::nullopt;
  }
  const std::string upper = asciiUpper(trimmed);
  for (const auto& [name, kind] : presets) {
    // Each preset is upper-cased on every call; "ibkr" becomes "IBKR" and matches that entry.
    if (asciiUpper(name) == upper) return kind;
  }
  return std::nullopt;
}

}  // namespace vellumar
