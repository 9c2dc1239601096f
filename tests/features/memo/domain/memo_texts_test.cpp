/*
 * Tests the text helpers for memos: the delete prompt and its name part, built from the title or
 * else from the body's first line cut at 40 UTF-16 units, and the foot line that joins an account
 * name and a symbol.
 */
#include "features/memo/domain/memo_texts.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

// Builds a memo with only title and body set, since these are the only fields the helpers under
// test read.
InvestmentMemo memo(std::optional<std::string> title, std::string body) {
  InvestmentMemo m;
  m.title = std::move(title);
  m.body = std::move(body);
  return m;
}

TEST(MemoTexts, DeletePromptNamesTheTitleElseTheFirstBodyLineCutAtForty) {
  EXPECT_EQ(memoDeletePrompt(memo("止盈一半", "正文")), "删除「止盈一半」？");
  // With no title, the name is the first body line, trimmed; the second line is dropped.
  EXPECT_EQ(memoDeletePrompt(memo(std::nullopt, "  第一行  \n第二行")), "删除「第一行」？");
  const std::string fifty = std::string(25, 'a') + "一二三四五六七八九十一二三四五六七八九十一二三四五";
  // 25 ASCII letters plus 25 CJK characters make 50 units. The cut keeps 40 units (25 + 15) and
  // adds an ellipsis.
  EXPECT_EQ(memoDeleteName(memo(std::nullopt, fifty + "\n后面")), std::string(25, 'a') + "一二三四五六七八九十一二三四五…");
  const std::string forty(40, 'x');
  EXPECT_EQ(memoDeleteName(memo(std::nullopt, forty)), forty);  // exactly 40: not cut
  // Counted in UTF-16 units: a character outside the BMP counts two and is never split.
  EXPECT_EQ(memoDeleteName(memo(std::nullopt, std::string(39, 'y') + "😀z")), std::string(39, 'y') + "…");
}

TEST(MemoTexts, FootLineJoinsWhatIsThere) {
  // Both parts present: they are joined with a spaced middle dot.
  EXPECT_EQ(memoFootLine("招行卡", "510300"), "招行卡 · 510300");
  EXPECT_EQ(memoFootLine(std::nullopt, "510300"), "510300");
  EXPECT_EQ(memoFootLine("招行卡", std::nullopt), "招行卡");
  // Neither part present: the result is an empty string rather than none.
  EXPECT_EQ(memoFootLine(std::nullopt, std::nullopt), "");
}

}  // namespace
}  // namespace vellumar
