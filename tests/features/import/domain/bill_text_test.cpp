#include "features/import/domain/bill_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <string>

#include "features/import/domain/bill_test_support.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The words for bytes that are neither UTF-8 nor GBK, at the line that holds the one at fault.
std::string neither(int line, const std::string& code) {
  return "文件既不是 UTF-8 也不是 GBK 编码：第 " + std::to_string(line) + " 行的字节 0x" + code +
         " 无法识别，请另存为 UTF-8 或 GBK 编码的 CSV 后再导入";
}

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
    EXPECT_EQ(e.what(), neither(1, "ff"));
  }
}

TEST(DecodeBillBytes, BadGbkPairNamesTheCode) {
  const std::string bytes = testing::toGbk("交易") + "\x81\x7f" + "tail";
  try {
    decodeBillBytes(bytes);
    FAIL() << "no error";
  } catch (const BillFormatError& e) {
    EXPECT_EQ(e.what(), neither(1, "817f"));
  }
}

// The message names the byte at fault: a byte that begins no GBK character is named alone, not
// together with the innocent byte after it.
TEST(DecodeBillBytes, BadGbkNamesTheByteAtFault) {
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {testing::toGbk("交易") + "\xff" + "abc", neither(1, "ff")},
      {testing::toGbk("交易") + "a\xff" + "\xb0\xa1", neither(1, "ff")},
      {testing::toGbk("交易") + "\x81\x7f", neither(1, "817f")},
      {testing::toGbk("交易\n时间\n") + "\xff", neither(3, "ff")},
      {testing::toGbk("交易") + "\xb0", kCutGbkBillMessage},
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
    std::string message;
  } faults[] = {
      {"abcdefghij" + han + "0123456789\x81\x7f" + "tail", neither(1, "817f")},
      {"\x81\x40" "AB\xff" "CD", neither(1, "ff")},
      {"\x81\x40" "ABCDEFGHIJ" "\xb0", kCutGbkBillMessage},
      {han + "\x81" "\n" "more text", neither(1, "810a")},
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
    EXPECT_STREQ(e.what(), kCutGbkBillMessage);
  }
}

// What is wrong with a file that is neither UTF-8 nor GBK is said in words, on real bill bytes: a
// UTF-8 bill cut inside a character (read as GBK it failed with "Bad GBK encoding 0xaee4"), a GBK
// bill cut inside one ("Unfinished GBK octet sequence"), UTF-16 without its byte-order mark, a file
// marked as UTF-8 with a broken byte, and a file that is no text at all.
TEST(DecodeBillBytes, WhatIsWrongWithARealBillIsSaidInWords) {
  const auto shared = testing::sharedDir();
  const auto bills = shared.empty() ? shared : shared / "testdata" / "bills";
  if (bills.empty() || !std::filesystem::exists(bills / "wechat-2019-utf8.csv") ||
      !std::filesystem::exists(bills / "alipay-2023-gbk.csv"))
    GTEST_SKIP() << "shared bill files are absent; real bill bytes not checked";
  const std::string wechat = testing::readBytes(bills / "wechat-2019-utf8.csv");
  const std::string alipay = testing::readBytes(bills / "alipay-2023-gbk.csv");
  // Cut after the first byte of the last character of three bytes or more (a Chinese one).
  std::size_t lead = wechat.size();
  while (lead > 0 && (static_cast<unsigned char>(wechat[lead - 1]) & 0xF0) != 0xE0) --lead;
  ASSERT_GT(lead, 1000u);
  const std::string cutUtf8 = wechat.substr(0, lead);
  // Cut after the lead byte of the last two-byte character.
  std::size_t gbkLead = alipay.size();
  for (std::size_t i = 0; i < alipay.size();) {
    const auto c = static_cast<unsigned char>(alipay[i]);
    if (c >= 0x81 && c <= 0xFE) gbkLead = i, i += 2;
    else ++i;
  }
  ASSERT_LT(gbkLead, alipay.size());
  const std::string cutGbk = alipay.substr(0, gbkLead + 1);
  std::string brokenUtf8 = "\xEF\xBB\xBF" + wechat;
  const std::size_t fourthLine = brokenUtf8.find('\n', brokenUtf8.find('\n', brokenUtf8.find('\n') + 1) + 1) + 1;
  brokenUtf8.insert(fourthLine, "\xC0");
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"UTF-8 cut inside a character", cutUtf8, kCutUtf8BillMessage},
      {"GBK cut inside a character", cutGbk, kCutGbkBillMessage},
      {"UTF-16LE without its mark", testing::convert(wechat, "UTF-16LE", "UTF-8"), kUtf16BillMessage},
      {"UTF-16BE without its mark", testing::convert(wechat, "UTF-16BE", "UTF-8"), kUtf16BillMessage},
      {"UTF-8 by its mark, broken on line 4", brokenUtf8,
       "文件是 UTF-8 编码，但第 4 行有不是 UTF-8 的字节，文件可能已损坏，请重新导出账单后再导入"},
      {"a workbook", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + alipay.substr(0, 200), kNotTextBillMessage},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::thrownText<BillFormatError>([&] { decodeBillBytes(c.bytes); }, "no error"), c.message) << c.what;
  // Whole, both read as before.
  EXPECT_EQ(decodeBillBytes(wechat), wechat);
  EXPECT_EQ(decodeBillBytes(alipay), testing::convert(alipay, "UTF-8", "GBK"));
}

// A fault is named at the line of its byte: a stray byte deep in a UTF-8 bill without its mark (a
// reading as GBK stops on the first line), a fault in a file whose lines end in a carriage return
// alone; and a text holding U+0000 is told the rule every stored text keeps, at its line, while a
// real workbook (.xlsx, .xls) is still no text.
TEST(DecodeBillBytes, AFaultIsNamedAtTheLineOfItsByte) {
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "2026-03-0" + std::to_string(i % 9 + 1) + ",午饭,食堂,12.50\n";
  auto withAt = [&](int line, const std::string& bytes, const std::string& text) {
    std::string out = text;
    std::size_t at = 0;
    for (int i = 1; i < line; ++i) at = out.find('\n', at) + 1;
    out.insert(at + 11, bytes);
    return out;
  };
  std::string crOnly = lines;
  for (char& c : crOnly)
    if (c == '\n') c = '\r';
  std::string crOnlyZero = crOnly;
  crOnlyZero.insert(crOnly.find('\r', crOnly.find('\r') + 1) + 5, std::string(1, '\0'));
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"a stray byte on line 14", withAt(14, "\xC0", lines),
       "文件是 UTF-8 编码，但第 14 行有不是 UTF-8 的字节，文件可能已损坏，请重新导出账单后再导入"},
      {"a stray byte on line 23", withAt(23, "\xFF", lines),
       "文件是 UTF-8 编码，但第 23 行有不是 UTF-8 的字节，文件可能已损坏，请重新导出账单后再导入"},
      {"U+0000 on line 7", withAt(7, std::string(1, '\0'), lines), "账单第 7 行不能含有空字符（U+0000）"},
      {"U+0000 on line 3 of carriage returns alone", crOnlyZero, "账单第 3 行不能含有空字符（U+0000）"},
      {"an .xlsx", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + lines, kNotTextBillMessage},
      {"an .xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10) + lines, kNotTextBillMessage},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::thrownText<BillFormatError>([&] { decodeBillBytes(c.bytes); }, "no error"), c.message) << c.what;
  std::string crOnlyStray = crOnly;
  std::size_t at = 0;
  for (int i = 1; i < 14; ++i) at = crOnlyStray.find('\r', at) + 1;
  crOnlyStray.insert(at + 11, "\xC0");
  EXPECT_EQ(testing::thrownText<BillFormatError>([&] { decodeBillBytes(crOnlyStray); }, "no error"),
            "文件是 UTF-8 编码，但第 14 行有不是 UTF-8 的字节，文件可能已损坏，请重新导出账单后再导入");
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
