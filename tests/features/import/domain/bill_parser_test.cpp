/*
 * Checks the bill import steps from CSV text to bills: parseBillTime on single cells, parseBills
 * on rows from parseCsv (source detection from the header, column mapping, skip counts, status
 * filtering), and suggestCategoryName on hand-built bills. Time tests fix the zone with ScopedTz,
 * so the local fields that stamp prints give fixed text. Tests on the shared export files run
 * decodeBillBytes, parseCsv and parseBills in that order, and they skip when the files are absent.
 * Expected bills are compared field by field through expectBills, where nullptr stands for an
 * absent optional.
 */
#include "features/import/domain/bill_parser.h"

#include <gtest/gtest.h>

#include "core/money/money.h"
#include "core/utils/month.h"
#include "features/import/domain/bill_test_support.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Prints the six time fields zero-padded, so a test compares one string instead of six numbers. A
// four-digit year gives 19 characters, and these plus the terminator fit in buf.
std::string stamp(const DateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(),
                t.hour(), t.minute(), t.second());
  return buf;
}

// Runs the two steps a real import takes after decoding, so the tests below can pass CSV text
// straight in.
BillParseResult parseText(const std::string& csv) { return parseBills(parseCsv(csv)); }

// A date alone comes out at 12:00:00. Slashes and dashes may mix, one-digit fields are accepted,
// and so is an ideographic space before the time. These give no time: out-of-range fields,
// impossible days (2023-02-29 but not 2024-02-29), an hour without minutes, no gap between date
// and time, wrong field widths, trailing text, full-width digits and the empty string.
TEST(ParseBillTime, AcceptsAndRefuses) {
  testing::ScopedTz tz("Asia/Shanghai");
  struct Case {
    const char* text;
    const char* expected;  // nullptr: no time
  } cases[] = {
      {"2024/3/5", "2024-03-05 12:00:00"},
      {"2024-03-05 08:07", "2024-03-05 08:07:00"},
      {"2024-3/05 8:7:9", "2024-03-05 08:07:09"},
      {"2024-03-05\u3000 23:59:59", "2024-03-05 23:59:59"},
      {"2024-13-01", nullptr},
      {"2024-02-30 10:00", nullptr},
      {"2024-02-30", nullptr},
      {"2023-02-29", nullptr},
      {"2024-02-29", "2024-02-29 12:00:00"},
      {"2024-00-10", nullptr},
      {"2024-01-00", nullptr},
      {"2024-01-01 24:00", nullptr},
      {"2024-01-01 10:60", nullptr},
      {"2024-01-01 10:00:60", nullptr},
      {"2024-01-01 10", nullptr},
      {"2024-01-0110:00", nullptr},
      {"24-01-01", nullptr},
      {"2024-001-01", nullptr},
      {"2024-01-01 10:00:00x", nullptr},
      {"２０２４-01-01", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto t = parseBillTime(c.text);
    if (c.expected) {
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(stamp(*t), c.expected) << c.text;
      // A parsed bill time must not be flagged as UTC.
      EXPECT_FALSE(t->utc);
    } else {
      // gtest builds the streamed message only when the check fails, that is when t holds a value,
      // so stamp(*t) never sees an empty optional.
      EXPECT_FALSE(t) << c.text << " gave " << stamp(*t);
    }
  }
}

// 数额 does not count as the amount column, so no row qualifies as a header, and parseBills throws
// instead of returning an empty result.
TEST(ParseBills, NoHeaderRowIsAFormatError) {
  try {
    parseText("交易时间,数额\n2024-01-01,1\n");
    FAIL() << "no error";
  } catch (const BillFormatError& e) {
    EXPECT_STREQ(e.what(), "没有找到账单表头（需要包含「交易时间」和「金额」列）");
  }
}

// The header row decides the source. The WeChat column set and the Alipay set (even its
// four-column form with 收/付款方式) are recognised. Anything else is generic, including a header that
// has 交易时间 and 金额（元） but no other marks.
TEST(ParseBills, SourceDetection) {
  struct Case {
    const char* header;
    BillSource source;
  } cases[] = {
      {"交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号\t,商户单号,备注",
       BillSource::wechat},
      {"交易时间,交易分类,交易对方,商品说明,收/支,金额,收/付款方式,交易状态,交易订单号",
       BillSource::alipay},
      {"交易时间,收/支,金额,收/付款方式", BillSource::alipay},
      {"日期,类型,金额,对方,分类,备注", BillSource::generic},
      {"交易时间,金额（元）,交易单号", BillSource::generic},
  };
  for (const auto& c : cases) {
    // A preface line comes before each header, so detection must look past the first row.
    EXPECT_EQ(parseText(std::string("前言一行\n") + c.header + "\n").source, c.source) << c.header;
  }
}

TEST(ParseBills, GenericColumnsAndSkippedRows) {
  testing::ScopedTz tz("Asia/Shanghai");
  const auto r = parseText(
      "导出说明,,\n"
      ",,\n"
      "日期,类型,金额,对方,分类,备注\n"
      "2024/3/5,支出,¥12.50,美团外卖,餐饮,午饭\n"
      "2024-03-06 08:07,收入,\"1,000\",公司,工资,/\n"
      "2024-03-07,支出,-5.00,x,,\n"
      "2024-03-07,支出,0,x,,\n"
      "2024-03-07,支出,abc,x,,\n"
      "2024-03-07,不计收支,5,x,,\n"
      "2024-02-30,支出,5,x,,\n"
      "2024-03-08,支出\n"
      "2024-03-09,支出,￥ 3,,,\n");
  EXPECT_EQ(r.source, BillSource::generic);
  // Three bills and six skips: the negative, zero and unreadable amounts, the 不计收支 direction, the
  // impossible date and the two-cell row. The lines above the header count toward neither.
  ASSERT_EQ(r.bills.size(), 3u);
  EXPECT_EQ(r.skipped, 6);

  const auto& a = r.bills[0];
  // A date with no time gets 12:00:00, the same as in ParseBillTime.
  EXPECT_EQ(stamp(a.time), "2024-03-05 12:00:00");
  EXPECT_EQ(a.type, TxType::expense);
  EXPECT_EQ(a.amountMinor, 1250);
  EXPECT_EQ(a.counterparty, "美团外卖");
  EXPECT_EQ(a.description, "午饭");
  EXPECT_EQ(a.category, "餐饮");

  const auto& b = r.bills[1];
  EXPECT_EQ(stamp(b.time), "2024-03-06 08:07:00");
  EXPECT_EQ(b.type, TxType::income);
  // The quoted 1,000 keeps its thousands comma and reads as 100000 minor units.
  EXPECT_EQ(b.amountMinor, 100000);
  // A note of / counts as no note.
  EXPECT_EQ(b.description, std::nullopt);

  const auto& c = r.bills[2];
  // The ￥ and the blank after it are dropped before 3 is read. Empty counterparty and category
  // cells become nullopt.
  EXPECT_EQ(c.amountMinor, 300);
  EXPECT_EQ(c.counterparty, std::nullopt);
  EXPECT_EQ(c.category, std::nullopt);
}

// A cell of plain digits is read without the general money parser: every amount, plain or not,
// must come out as that parser reads it (after the currency signs and blanks go), and a cell it
// refuses or reads as nothing above zero gives no bill.
TEST(ParseBills, AmountsReadAsTheMoneyParserReadsThem) {
  testing::ScopedTz tz("Asia/Shanghai");
  const char* cells[] = {"12.5", "12.50", "0.07", "007.50", "1250", "0", "0.00", "12.345", "12.355", "12.",
                         ".5", "1e3", "-5", "+5", "9999999999999999.99", "99999999999999999", "1,234.50",
                         "¥12.50", "￥ 3", "12.5.1", "1 2.5", "12.5a", "１２"};
  // Quoting the cell keeps 1,234.50 as a single cell.
  for (const std::string cell : cells) {
    const std::string csv = "日期,类型,金额\n2024-03-05,支出,\"" + cell + "\"\n";
    std::string cleaned;
    // Builds what Money::parse should see: ¥ (two UTF-8 bytes), ￥ (three) and ASCII spaces are
    // removed, and every other byte is copied.
    for (std::size_t i = 0; i < cell.size();) {
      if (cell.compare(i, 2, "¥") == 0) { i += 2; continue; }
      if (cell.compare(i, 3, "￥") == 0) { i += 3; continue; }
      if (cell[i] == ' ') { ++i; continue; }
      cleaned += cell[i++];
    }
    const auto expected = Money::parse(cleaned);
    // The rows as given, and the rows read straight out of the text (cells already trimmed).
    for (const auto& r : {parseText(csv), parseBillsOfCsv(csv)}) {
      // A cell the money parser refuses, or reads as zero or below (such as 0.00), must give no
      // bill. Any other cell must give one bill at exactly the parsed amount.
      if (!expected || *expected <= 0) {
        EXPECT_TRUE(r.bills.empty()) << cell;
      } else {
        ASSERT_EQ(r.bills.size(), 1u) << cell;
        EXPECT_EQ(r.bills[0].amountMinor, *expected) << cell;
      }
    }
  }
}

// Rows with the status 交易关闭, 支付失败 or 已全额退款 are skipped. A partly refunded row is kept at its full
// amount (4 gives 400), not reduced by the refund named in its status.
TEST(ParseBills, StatusFilter) {
  const auto r = parseText(
      "交易时间,收/支,金额,交易状态,收/付款方式\n"
      "2024-01-01 10:00,支出,1,交易关闭,余额\n"
      "2024-01-01 10:00,支出,2,支付失败,余额\n"
      "2024-01-01 10:00,支出,3,已全额退款,余额\n"
      "2024-01-01 10:00,支出,4,已退款(￥1.00),余额\n"
      "2024-01-01 10:00,支出,5,交易成功,余额\n");
  // Detected as Alipay from 收/付款方式 in a header that also holds 交易状态.
  EXPECT_EQ(r.source, BillSource::alipay);
  ASSERT_EQ(r.bills.size(), 2u);
  EXPECT_EQ(r.bills[0].amountMinor, 400);
  EXPECT_EQ(r.bills[1].amountMinor, 500);
  EXPECT_EQ(r.skipped, 3);
}

TEST(ParseBills, ShortRowIsSkippedUnread) {
  // Four header cells: a row of one cell is short, a row of two is read.
  const auto r = parseText("交易时间,收/支,金额,备注\n2024-01-01\n2024-01-01,支出\n");
  // Neither row gives a bill. The one-cell row is skipped as short, and the two-cell row is read
  // but has no amount, so it is skipped too.
  EXPECT_EQ(r.bills.size(), 0u);
  EXPECT_EQ(r.skipped, 2);
}

// One expected bill, in the order the parser returns them. A null counterparty, description or
// category means the bill must hold nullopt there.
struct Expected {
  const char* time;
  TxType type;
  int64_t amountMinor;
  const char* counterparty;  // nullptr: none
  const char* description;
  const char* category;
};

// Stops at a size mismatch, then checks every field and tags each failure with the bill index, so
// one wrong row is easy to find.
void expectBills(const std::vector<ImportedBill>& bills, const std::vector<Expected>& expected) {
  ASSERT_EQ(bills.size(), expected.size());
  auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
  for (std::size_t i = 0; i < bills.size(); ++i) {
    const auto& b = bills[i];
    const auto& e = expected[i];
    EXPECT_EQ(stamp(b.time), e.time) << "bill " << i;
    EXPECT_EQ(b.type, e.type) << "bill " << i;
    EXPECT_EQ(b.amountMinor, e.amountMinor) << "bill " << i;
    EXPECT_EQ(b.counterparty, opt(e.counterparty)) << "bill " << i;
    EXPECT_EQ(b.description, opt(e.description)) << "bill " << i;
    EXPECT_EQ(b.category, opt(e.category)) << "bill " << i;
  }
}

// Returns an empty path when the shared directory is unset or the file is not there. Callers skip
// on an empty path instead of failing.
std::filesystem::path billFile(const char* name) {
  const auto dir = testing::sharedDir();
  if (dir.empty()) return {};
  const auto path = dir / "testdata" / "bills" / name;
  return std::filesystem::exists(path) ? path : std::filesystem::path{};
}

TEST(RealBills, AlipayGbkExport) {
  testing::ScopedTz tz("Asia/Shanghai");
  const auto path = billFile("alipay-2023-gbk.csv");
  if (path.empty()) GTEST_SKIP() << "shared bill file alipay-2023-gbk.csv is absent; not checked";
  // The GBK bytes are decoded first, so the parser gets the same UTF-8 text as for any other
  // import.
  const auto r = parseBills(parseCsv(decodeBillBytes(testing::readBytes(path))));
  EXPECT_EQ(r.source, BillSource::alipay);
  // Of ten rows: two neutral refunds, one neutral fund sale, one closed neutral and one closed
  // expense give no bill.
  EXPECT_EQ(r.skipped, 5);
  const auto E = TxType::expense;
  // Bills keep the file's row order, not time order: February, then January, then July.
  expectBills(r.bills, {
      {"2023-02-12 21:32:14", E, 4974, "xxxxxxxxxxxx", "亲情卡", "亲友代付"},
      {"2023-02-08 14:16:52", E, 2000, "x4***6", "商品示例", "日用百货"},
      {"2023-01-18 10:17:29", TxType::income, 22222850, "xxxx", "转账", "转账红包"},
      {"2023-07-10 13:10:16", E, 990, "xxxx", "xxxx", "日用百货"},
      {"2023-07-10 13:20:16", E, 8200, "xxxx", "xxxx", "日用百货"},
  });
}

TEST(RealBills, WechatUtf8Export) {
  testing::ScopedTz tz("Asia/Shanghai");
  const auto path = billFile("wechat-2019-utf8.csv");
  if (path.empty()) GTEST_SKIP() << "shared bill file wechat-2019-utf8.csv is absent; not checked";
  const auto r = parseBills(parseCsv(decodeBillBytes(testing::readBytes(path))));
  EXPECT_EQ(r.source, BillSource::wechat);
  // Eleven neutral rows ("/" as direction: top-ups, withdrawals, fund moves) give no bill.
  EXPECT_EQ(r.skipped, 11);
  const auto E = TxType::expense;
  const auto I = TxType::income;
  expectBills(r.bills, {
      {"2019-09-26 12:45:27", E, 2816, "云膳过桥米线(传奇广场店)", "总共消费:28.16", "商户消费"},
      {"2019-09-24 10:10:11", I, 35, "同性好友", nullptr, "微信红包"},
      {"2021-01-17 18:03:35", E, 1200, "某餐厅", "收款方备注:二维码收款", "扫二维码付款"},
      {"2021-01-22 12:34:56", E, 50000, "房东", "转账备注:微信转账", "转账"},
      {"2020-11-27 19:29:00", I, 2300, "用户A", "收款方备注:二维码收款", "二维码收款"},
      {"2021-10-19 16:08:00", E, 224346, "哈哈", "亲属卡", "亲属卡交易"},
      {"2021-12-15 00:06:35", E, 1200, "某餐厅", "测试 T+1", "扫二维码付款"},
      {"2021-12-15 23:51:35", E, 1200, "某餐厅", "测试 T-1", "扫二维码付款"},
      {"2021-07-18 10:48:09", I, 7, "打开拼多多，点击底部多多视频", nullptr, "商户消费"},
      {"2022-07-18 10:48:09", I, 7, "测试时间戳，点击底部多多视频", nullptr, "商户消费"},
      {"2022-09-24 02:24:20", E, 3699, "YingDev", nullptr, "赞赏码"},
      {"2023-06-23 11:01:51", I, 500, "赞赏作者的收款_20230623", nullptr, "其他"},
      {"2023-07-09 13:25:22", E, 990, "美团平台商户", "美团订单-12345", "商户消费"},
      {"2023-07-09 13:30:22", E, 5000, "美团平台商户", "美团订单-54321", "商户消费"},
      {"2024-06-07 23:40:27", E, 1, "腾讯公益慈善基金会", "焕新乐园", "分分捐"},
      {"2024-06-07 23:40:27", E, 1, "测试", "ignore-invalid-tx-types", "deg-不认识的-txType"},
  });
}

// ktv misses while KTV hits, so matching is case-sensitive. An expense keyword does not apply to
// income: 外卖 as income falls to 其他收入. 房东 with 转账 matches no expense keyword.
TEST(SuggestCategoryName, KeywordTables) {
  auto bill = [](TxType type, const char* cp, const char* desc, const char* cat) {
    ImportedBill b;
    b.type = type;
    // A fixed nonzero amount, so only the type and the text fields differ between cases.
    b.amountMinor = 100;
    if (cp) b.counterparty = cp;
    if (desc) b.description = desc;
    if (cat) b.category = cat;
    return b;
  };
  const auto E = TxType::expense;
  const auto I = TxType::income;
  struct Case {
    ImportedBill bill;
    const char* name;
  } cases[] = {
      {bill(E, "美团外卖", "午餐", nullptr), "外卖"},
      {bill(E, "食堂", nullptr, nullptr), "三餐"},
      {bill(E, nullptr, nullptr, "12306"), "长途出行"},
      {bill(E, "ktv", nullptr, nullptr), "其他支出"},
      {bill(E, "KTV", nullptr, nullptr), "休闲娱乐"},
      {bill(E, "房东", "转账", nullptr), "其他支出"},
      {bill(E, "同性好友", nullptr, "微信红包"), "红包礼金"},
      {bill(I, nullptr, "理财收益", nullptr), "利息"},
      {bill(I, "公司", "三月薪资", nullptr), "工资"},
      {bill(I, "某店", "退款", nullptr), "报销退款"},
      {bill(I, "外卖", nullptr, nullptr), "其他收入"},
      // The joined text can match across the parts' boundary.
      {bill(E, "京", "东", nullptr), "日用品"},
  };
  for (const auto& c : cases) EXPECT_EQ(suggestCategoryName(c.bill), c.name) << c.name;
}

}  // namespace
}  // namespace vellumar
