#include "features/import/domain/bill_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "features/import/domain/bill_test_support.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(DecodeBillBytes, KeepsUtf8AndItsByteOrderMark) {
  const std::string text = "\xEF\xBB\xBF交易时间,金额\n";
  EXPECT_EQ(decodeBillBytes(text), text);
}

TEST(DecodeBillBytes, ReadsGbkWhenNotUtf8) {
  const std::string utf8 = "交易时间,金额(元),收/支\n2024-03-05,¥12.50,支出\n";
  const std::string gbk = testing::toGbk("交易时间,金额(元),收/支\n2024-03-05,￥12.50,支出\n");
  ASSERT_NE(gbk.size(), utf8.size());
  EXPECT_EQ(decodeBillBytes(gbk), "交易时间,金额(元),收/支\n2024-03-05,￥12.50,支出\n");
}

// UTF-16 (a spreadsheet's "Unicode text" has a byte-order mark) is recognised by its mark, in
// either byte order, and the user is told to save the file as UTF-8 or GBK; a lone 0xff without the
// rest of a mark is still a GBK fault.
TEST(DecodeBillBytes, Utf16ByItsByteOrderMarkIsToldToBeSavedAgain) {
  const std::string text = "交易时间\t金额\n2024-03-05 09:07\t12.50\n";
  const std::string cases[] = {
      "\xFF\xFE" + testing::convert(text, "UTF-16LE", "UTF-8"),
      "\xFE\xFF" + testing::convert(text, "UTF-16BE", "UTF-8"),
      "\xFF\xFE",
      "\xFE\xFF",
  };
  for (const std::string& bytes : cases) {
    try {
      decodeBillBytes(bytes);
      ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
    } catch (const BillFormatError& e) {
      EXPECT_STREQ(e.what(), kUtf16BillMessage);
      EXPECT_NE(std::string(e.what()).find("UTF-8 或 GBK"), std::string::npos);
    }
  }
  try {
    decodeBillBytes("\xFF" "abc");
    ADD_FAILURE() << "no error";
  } catch (const BillFormatError& e) {
    EXPECT_STREQ(e.what(), "Bad GBK encoding 0xff");
  }
}

TEST(DecodeBillBytes, BadGbkPairNamesTheCode) {
  const std::string bytes = testing::toGbk("交易") + "\x81\x7f" + "tail";
  try {
    decodeBillBytes(bytes);
    FAIL() << "no error";
  } catch (const BillFormatError& e) {
    EXPECT_STREQ(e.what(), "Bad GBK encoding 0x817f");
  }
}

// The message names the byte at fault: a byte that begins no GBK character is named alone, not
// together with the innocent byte after it.
TEST(DecodeBillBytes, BadGbkNamesTheByteAtFault) {
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {testing::toGbk("交易") + "\xff" + "abc", "Bad GBK encoding 0xff"},
      {testing::toGbk("交易") + "a\xff" + "\xb0\xa1", "Bad GBK encoding 0xff"},
      {testing::toGbk("交易") + "\x81\x7f", "Bad GBK encoding 0x817f"},
      {testing::toGbk("交易") + "\xff", "Bad GBK encoding 0xff"},
      {testing::toGbk("交易") + "\xb0", "Unfinished GBK octet sequence"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::thrownText<BillFormatError>([&] { decodeBillBytes(c.bytes); }, "no error"), c.message)
        << c.message;
  }
}

// What the system's decoder makes of the whole text in one call, or its refusal.
std::string decodedWhole(const std::string& gbk) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  std::string out(gbk.size() * 3 + 16, '\0');
  char* in = const_cast<char*>(gbk.data());
  std::size_t inLeft = gbk.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return "refused at " + std::to_string(in - gbk.data());
  out.resize(out.size() - dstLeft);
  return out;
}

// ASCII is copied and only the rest goes through the decoder, in pieces: the text and the faults
// must be what the decoder gives for the whole text, wherever ASCII and two-byte characters meet
// (trail bytes in the ASCII range, the single byte 0x80, runs longer and shorter than a word).
TEST(DecodeBillBytes, GbkPiecesReadAsTheWholeText) {
  const std::string han = testing::toGbk("交易时间");
  const std::string cases[] = {
      han,
      "2024-03-05 09:07:00," + han + ",12.50,\t\t,\n",
      "\x81\x40" "A" "\x81\x40" "AB" "\x81\x7e" "\x81\x40",  // trails 0x40 and 0x7e
      "\x81\x40" "ABCDEFGHIJKLMNOP" + han + "x",
      "\x80" "ab" "\x80" "\x80" "a" + han,  // 0x80 stands alone
      "a" + han + "b" + han + "cd" + han + "efghijklmnopqrstuvwxyz0123456789" + han,
      std::string(70, 'a') + han + std::string(9, 'b'),
  };
  for (const auto& gbk : cases) {
    const std::string whole = decodedWhole(gbk);
    ASSERT_EQ(whole.rfind("refused", 0), std::string::npos) << whole;
    EXPECT_EQ(decodeBillBytes(gbk), whole);
  }
  // Faults after ASCII runs and after characters whose trail is ASCII-range.
  const struct {
    std::string bytes;
    const char* message;
  } faults[] = {
      {"abcdefghij" + han + "0123456789\x81\x7f" + "tail", "Bad GBK encoding 0x817f"},
      {"\x81\x40" "AB\xff" "CD", "Bad GBK encoding 0xff"},
      {"\x81\x40" "ABCDEFGHIJ" "\xb0", "Unfinished GBK octet sequence"},
      {han + "\x81" "\n" "more text", "Bad GBK encoding 0x810a"},
  };
  for (const auto& f : faults) {
    ASSERT_EQ(decodedWhole(f.bytes).rfind("refused", 0), 0u) << f.message;
    EXPECT_EQ(testing::thrownText<BillFormatError>([&] { decodeBillBytes(f.bytes); }, "no error"), f.message)
        << f.message;
  }
}

TEST(DecodeBillBytes, TruncatedGbkIsUnfinished) {
  const std::string whole = testing::toGbk("交易时间");
  const std::string bytes = whole.substr(0, whole.size() - 1);
  try {
    decodeBillBytes(bytes);
    FAIL() << "no error";
  } catch (const BillFormatError& e) {
    EXPECT_STREQ(e.what(), "Unfinished GBK octet sequence");
  }
}

TEST(ParseCsv, QuotedFieldKeepsCommaLineBreakAndQuote) {
  const Rows rows = parseCsv("a,\"x, y\nz \"\"q\"\"\",b\r\nc,d");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"a", "x, y\nz \"q\"", "b"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"c", "d"}));
}

TEST(ParseCsv, DropsBomBlankLinesAndTrimsFields) {
  const Rows rows = parseCsv("\xEF\xBB\xBF 交易单号\t , x\u3000\n\n,,,\r\n\r\n y ");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"交易单号", "x"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"y"}));
}

TEST(ParseCsv, QuoteInsideAFieldAndUnterminatedQuote) {
  EXPECT_EQ(parseCsv("ab\"c,d\"e,f"), (Rows{{"abc,de", "f"}}));
  EXPECT_EQ(parseCsv("a,\"b,\nc"), (Rows{{"a", "b,\nc"}}));
  EXPECT_EQ(parseCsv("a\rb"), (Rows{{"a"}, {"b"}}));
}

// Plain fields are taken from the text in one piece and searched eight bytes at a time: breaks at
// every offset within and across those eight, long and short fields, a quote after a long plain
// start, and text that is not UTF-8 (its fields trimmed the checking way).
TEST(ParseCsv, BreaksAtEveryOffsetOfLongFields) {
  for (std::size_t len = 0; len <= 17; ++len) {
    const std::string a(len, 'a');
    const std::string b(17 - len, 'b');
    Rows expected = {{a, b}};
    if (!b.empty()) expected.push_back({b});  // a row of empty fields is dropped
    if (!a.empty()) expected.push_back({a});
    EXPECT_EQ(parseCsv(a + "," + b + "\n" + b + "\r\n" + a), expected) << len;
  }
  EXPECT_EQ(parseCsv("abcdefghijklmnop,qrstuvwxyz0123456789\r\nABCDEFGHIJ"),
            (Rows{{"abcdefghijklmnop", "qrstuvwxyz0123456789"}, {"ABCDEFGHIJ"}}));
  EXPECT_EQ(parseCsv("  交易时间交易时间交易时间  \t,金额\r交易"), (Rows{{"交易时间交易时间交易时间", "金额"}, {"交易"}}));
  EXPECT_EQ(parseCsv("abcdefghijkl\"mn,op\"qrstuvwxyz,end"), (Rows{{"abcdefghijklmn,opqrstuvwxyz", "end"}}));
  EXPECT_EQ(parseCsv("abcdefghijkl\"\"x"), (Rows{{"abcdefghijklx"}}));
  EXPECT_EQ(parseCsv(" \xFF abcdefghij ,x"), (Rows{{"\xEF\xBF\xBD abcdefghij", "x"}}));
  EXPECT_EQ(parseCsv("abcdefghij   "), (Rows{{"abcdefghij"}}));
  EXPECT_EQ(parseCsv("a,b\n   \n,\n"), (Rows{{"a", "b"}}));
}

TEST(ParseCsv, BomUtf8AndGbkCopiesGiveTheSameRows) {
  const std::string utf8 =
      "说明,,\n交易时间,收/支,金额,交易对方,收/付款方式\n"
      "2024-03-05 09:07,支出,\"1,250.00\",美团外卖,余额\n"
      "2024/3/6,收入,8.00,\"公司 \"\"甲\"\"\",银行卡\n";
  const Rows fromBom = parseCsv(decodeBillBytes("\xEF\xBB\xBF" + utf8));
  const Rows fromGbk = parseCsv(decodeBillBytes(testing::toGbk(utf8)));
  EXPECT_EQ(fromBom, fromGbk);
  ASSERT_EQ(fromBom.size(), 4u);
  EXPECT_EQ(fromBom[3][3], "公司 \"甲\"");
}

TEST(ParseCsv, RealAlipayExportReadsTheSameAsItsUtf8Copy) {
  const auto dir = testing::sharedDir();
  if (dir.empty()) GTEST_SKIP() << "shared test data folder is absent; real bill files not checked";
  const auto path = dir / "testdata" / "bills" / "alipay-2023-gbk.csv";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "missing " << path << "; not checked";
  const std::string gbk = testing::readBytes(path);
  const std::string utf8 = testing::convert(gbk, "UTF-8", "GBK");
  EXPECT_EQ(decodeBillBytes(gbk), utf8);
  EXPECT_EQ(parseCsv(decodeBillBytes(gbk)), parseCsv(decodeBillBytes("\xEF\xBB\xBF" + utf8)));
}

}  // namespace
}  // namespace vellumar
