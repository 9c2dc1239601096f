#include "features/preference/domain/action_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumar {
namespace {

using Items = std::vector<std::string>;

TEST(ActionItems, ChecklistLines) {
  const std::vector<std::pair<std::string, Items>> cases = {
      {"- [ ] 把应急金补到 6 个月", {"把应急金补到 6 个月"}},
      {"  * [x]   定投指数基金  ", {"定投指数基金"}},
      {"-[X]卖出", {"卖出"}},
      {"\t- [ ]\t制表符", {"制表符"}},
      {"- [ ] \u3000全角空格\u3000", {"全角空格"}},
      {"- [x]x", {"x"}},
      {"- [ ] [ ] 嵌套", {"[ ] 嵌套"}},
      {"1. [ ] 买入", {}},
      {"- [] 买入", {}},
      {"- [-] 买入", {}},
      {"+ [ ] 加号", {}},
      {"\u2013 [ ] 连接号", {}},
      {"- [ ]", {}},
      {"- [ ]  ", {}},  // only blanks after the box: an empty item is left out
      {"- [ ] \u0085", {}},
      {"- [ ] 甲\u2028乙", {}},
      {"- [ ] 甲\r乙", {}},
      {"", {}},
      {"前言\n- [ ] A\n正文\n* [X] B\n\n- [ ] A\n", {"A", "B", "A"}},
      // Replies with CRLF line ends: one trailing CR per line is dropped before matching.
      {"建议：\r\n- [ ] 甲\r\n- [x] 乙\r\n", {"甲", "乙"}},
      {"- [ ] 丙\r", {"丙"}},
      {"- [ ]\r\n- [ ]  \r\n", {}},
      {"- [ ] 丁\r\r\n", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(extractActionItems(text), want) << "[" << text << "]";
}

}  // namespace
}  // namespace vellumar
