#include "core/utils/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The byte-wise check agrees with decoding: text is valid exactly when decoding and encoding it
// again gives the same bytes (an invalid byte would come back as U+FFFD). Every lead and second
// byte, and after a three- or four-byte lead the third and fourth at the edges of the continuation
// range; alone and after a run of ASCII long enough for the eight-byte steps; cut after each byte.
TEST(Text, ValidityAgreesWithDecoding) {
  const std::vector<unsigned char> edges = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};
  const std::vector<unsigned char> plain = {0x41};
  for (const std::string prefix : {"", "abcdefghi"}) {
    for (unsigned a = 0; a < 256; ++a) {
      for (unsigned b = 0; b < 256; ++b) {
        for (unsigned char c : a >= 0xE0 ? edges : plain) {
          for (unsigned char d : a >= 0xE0 ? edges : plain) {
            const std::string s = prefix + std::string{static_cast<char>(a), static_cast<char>(b),
                                                       static_cast<char>(c), static_cast<char>(d)};
            for (std::size_t cut = prefix.size() + 1; cut <= s.size(); ++cut) {
              const std::string_view v(s.data(), cut);
              ASSERT_EQ(isValidUtf8(v), fromCodePoints(toCodePoints(v)) == v) << testing::PrintToString(std::string(v));
            }
          }
        }
      }
    }
  }
}

// Trimming text known to be valid gives what the checking trim gives.
TEST(Text, TrimValidAgreesWithTrim) {
  for (const char* s : {"", " ", "a", " a ", "\t账单 \r\n", "\xE3\x80\x80账\xE3\x80\x80", "\xC2\x85x\xC2\xA0",
                        "\xEF\xBB\xBF a \xEF\xBB\xBF", "\v\f", "x\xE2\x80\x8A"}) {
    for (bool bom : {false, true}) EXPECT_EQ(trimValid(s, bom), trim(s, bom)) << s << bom;
  }
  // Every blank beyond ASCII, and characters that share its first byte without being blank, at
  // either end of CJK text and of Latin text.
  const char* ends[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x8A", "\xE2\x80\xA8",
                        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF",
                        "\xC2\xA9", "\xE1\x9A\x81", "\xE2\x80\x8B", "\xE3\x80\x81", "\xEF\xBC\x8C", "\xF0\x9F\x98\x80",
                        "账", "\xD0\x96"};
  for (const char* end : ends) {
    for (const std::string middle : {"账单", "ab"}) {
      for (const std::string& s : {end + middle, middle + end, end + middle + end, std::string(end) + end}) {
        for (bool bom : {false, true}) EXPECT_EQ(trimValid(s, bom), trim(s, bom)) << s << bom;
      }
    }
  }
}

}  // namespace
}  // namespace vellumar::text
