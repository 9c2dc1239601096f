#pragma once
// The diary's texts that depend on an entry: the deletion question and the card's foot line.
//
//   memoDeletePrompt(memo)                 // "删除「止盈一半」？"; a long first body line cut at 40
//   memoFootLine("招行卡", "510300")       // "招行卡 · 510300"; empty when neither is there
#include <optional>
#include <string>

#include "core/db/tables/history.h"

namespace vellumar {

// The title, else the trimmed first line of the body; beyond 40 UTF-16 units its first 40 and "…".
std::string memoDeleteName(const InvestmentMemo& memo);
// "删除「" + memoDeleteName + "」？"
std::string memoDeletePrompt(const InvestmentMemo& memo);
// The account name and the symbol, whichever are present, joined by " · ".
std::string memoFootLine(const std::optional<std::string>& accountName, const std::optional<std::string>& symbol);

}  // namespace vellumar
