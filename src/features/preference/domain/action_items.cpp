#include "features/preference/domain/action_items.h"

#include "core/utils/text.h"

namespace vellumar {

namespace {

// The regular-expression white-space class the rule was written with: Unicode white space
// without U+0085, plus U+FEFF.
bool isPatternSpace(char32_t cp) { return cp == 0xFEFF || (cp != 0x85 && text::isUnicodeSpace(cp)); }

// Characters "." does not match.
bool isLineTerminator(char32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029; }

// The item of one line (without its line feed), or empty when the line is not an item.
std::string itemOf(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::u32string cps = text::toCodePoints(line);
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < cps.size() && isPatternSpace(cps[i])) ++i;
  };
  auto take = [&](std::u32string_view any) {
    if (i >= cps.size() || any.find(cps[i]) == std::u32string_view::npos) return false;
    ++i;
    return true;
  };
  skipSpace();
  if (!take(U"-*")) return {};
  skipSpace();
  if (!take(U"[") || !take(U" xX") || !take(U"]")) return {};
  skipSpace();
  // What follows the white space must reach the end of the line without a line terminator. When
  // nothing follows it, the pattern could still take the last blank as the text; trimmed, that
  // is an empty item, which is left out.
  const std::u32string_view rest = std::u32string_view(cps).substr(i);
  if (rest.empty()) return {};
  for (char32_t cp : rest)
    if (isLineTerminator(cp)) return {};
  return text::trim(text::fromCodePoints(rest), true);
}

}  // namespace

std::vector<std::string> extractActionItems(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string item = itemOf(line);
    if (!item.empty()) items.push_back(std::move(item));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return items;
}

}  // namespace vellumar
