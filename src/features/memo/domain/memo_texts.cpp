/*
 * Builds the entry-dependent strings: the name in the deletion question falls back from the title
 * to the body's trimmed first line, and the foot line joins whichever of account and symbol is
 * non-empty.
 */
#include "features/memo/domain/memo_texts.h"

#include "core/utils/text.h"

namespace vellumar {

namespace {
constexpr std::size_t kDeleteNameUnits = 40;
}

std::string memoDeleteName(const InvestmentMemo& memo) {
  std::string name;
  if (memo.title) {
    name = *memo.title;
  } else {
    // With no newline find gives npos, and substr then takes the whole body.
    const auto end = memo.body.find('\n');
    name = text::trim(memo.body.substr(0, end));
  }
  if (text::utf16Length(name) > kDeleteNameUnits) name = text::utf16Cut(name, kDeleteNameUnits) + "…";
  return name;
}

std::string memoDeletePrompt(const InvestmentMemo& memo) { return "删除「" + memoDeleteName(memo) + "」？"; }

std::string memoFootLine(const std::optional<std::string>& accountName, const std::optional<std::string>& symbol) {
  std::string out;
  if (accountName && !accountName->empty()) out = *accountName;
  if (symbol && !symbol->empty()) out += (out.empty() ? "" : " · ") + *symbol;
  return out;
}

}  // namespace vellumar
