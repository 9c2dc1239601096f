#pragma once
// The checklist rule: the lines of a model's reply that are checklist items become action items.
//
// Usage:
//   extractActionItems("建议如下\n- [ ] 把应急金补到 6 个月\n  * [x] 定投指数基金  \n")
//     == {"把应急金补到 6 个月", "定投指数基金"}
//
// A line is an item when, as a whole, it reads: optional white space, "-" or "*", optional white
// space, a box "[ ]", "[x]" or "[X]", optional white space, then the item's text up to the end of
// the line. Items keep line order and duplicates; ticked boxes count like empty ones.
// Replies with CRLF line ends (from model services and pastes) read like LF replies, and an item
// that is empty once trimmed is left out.
#include <string>
#include <string_view>
#include <vector>

namespace vellumar {

std::vector<std::string> extractActionItems(std::string_view text);

}  // namespace vellumar
