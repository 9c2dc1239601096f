#include "core/utils/text.h"

#include <gtest/gtest.h>

namespace vellumar::text {
namespace {

TEST(Text, CountsAndCutsInUtf16Units) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("日常"), 2u);
  EXPECT_EQ(utf16Length("😀"), 2u);
  EXPECT_EQ(utf16Cut("a😀b", 2), "a");  // never half a surrogate pair
  EXPECT_EQ(utf16Cut("a😀b", 3), "a😀");
  EXPECT_EQ(utf16Cut("日常账本", 2), "日常");
  EXPECT_EQ(utf16Cut("abc", 10), "abc");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\xE3\x80\x80 名称\xC2\xA0\t"), "名称");
  EXPECT_EQ(trim("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
  EXPECT_EQ(trim("\xEF\xBB\xBFx", true), "x");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("a b"), "a b");
  // Wide blanks on both ends of CJK text, and nothing to trim at all.
  EXPECT_EQ(trim("\xE3\x80\x80\xE3\x80\x80账单\xE2\x80\x83\xE3\x80\x80"), "账单");
  EXPECT_EQ(trim("账 单"), "账 单");
  EXPECT_EQ(trim("\xEF\xBB\xBF \xEF\xBB\xBF", true), "");
  // Bytes that are no UTF-8 come back as U+FFFD, blanks around them trimmed.
  EXPECT_EQ(trim(" \xFF a\t"), "\xEF\xBF\xBD a");
  EXPECT_EQ(trim("\xE8\xB4"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, ValidatesUtf8AndOrdersByUtf16) {
  EXPECT_TRUE(isValidUtf8("日常 ok"));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(isValidUtf8("\xE6\x97"));      // truncated
  // U+FF01 sorts after U+1F600 by code point but before it by UTF-16 units.
  EXPECT_TRUE(lessUtf16("😀", "！"));
  EXPECT_TRUE(lessUtf16("a", "ab"));
  EXPECT_EQ(compareUtf16("x", "x"), 0);
}

}  // namespace
}  // namespace vellumar::text
