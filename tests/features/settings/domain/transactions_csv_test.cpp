/*
 * Tests for the ledger CSV export. transactionsToCsv turns records, a CategoryTree and an
 * id-to-Account map into text that starts with a fixed mark and header and ends each row with
 * CRLF. csvCell decides for each cell whether to quote it, and csvExportFileName builds the
 * suggested file name from the ledger's name and a local date. Row and date tests pin the time
 * zone with ScopedTz, because every date is written in local time.
 */
#include "features/settings/domain/transactions_csv.h"

#include <gtest/gtest.h>

#include "core/money/money.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// Expected start of every export: three mark bytes, the nine column headings and a CRLF. An empty
// ledger produces exactly this.
constexpr const char* kBomAndHeader = "\xEF\xBB\xBF日期,类型,金额,币种,分类,账户,转入账户,交易对象,备注\r\n";

// Builds a category in ledger 1. A parent id that no category in the tree has is kept as given,
// which the orphan case needs.
LedgerCategory category(int64_t id, const std::string& name, std::optional<int64_t> parent = std::nullopt) {
  LedgerCategory c;
  c.id = id;
  c.ledgerId = 1;
  c.name = name;
  c.parentId = parent;
  return c;
}

Account account(int64_t id, const std::string& name) {
  Account a;
  a.id = id;
  a.ledgerId = 1;
  a.name = name;
  return a;
}

// Every record uses account 10 and leaves currency unset, so rows show the default CNY unless a
// test sets it.
TxRecord tx(int64_t id, TxType type, int64_t amount, std::optional<int64_t> categoryId, const DateTime& at) {
  TxRecord t;
  t.id = id;
  t.ledgerId = 1;
  t.type = type;
  t.amountMinor = amount;
  t.categoryId = categoryId;
  t.accountId = 10;
  t.occurredAt = at;
  return t;
}

TEST(TransactionsCsv, AnEmptyLedgerIsTheMarkTheHeaderAndOneLineEnd) {
  EXPECT_EQ(transactionsToCsv({}, CategoryTree(), {}), kBomAndHeader);
}

TEST(TransactionsCsv, CellsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    const char* text;
    const char* cell;
  };
  const Case cases[] = {
      {"a,b", "\"a,b\""},
      {"他说\"好\"", "\"他说\"\"好\"\"\""},
      {"第一行\n第二行", "\"第一行\n第二行\""},
      {"回车\r", "\"回车\r\""},
      {" 前面有空格", " 前面有空格"},
      {"尾巴 ", "尾巴 "},
      {"x;y", "x;y"},
      {"", ""},
      {"'单引号'", "'单引号'"},
  };
  // Only comma, double quote, LF and CR force quoting, and inner quotes are doubled, so 他说"好"
  // becomes "他说""好""". Leading or trailing spaces, semicolons, single quotes and the empty text
  // stay bare.
  for (const Case& c : cases) EXPECT_EQ(csvCell(c.text), c.cell) << c.text;
}

TEST(TransactionsCsv, WritesEveryColumnOfTheRows) {
  testing::ScopedTz tz("Asia/Shanghai");
  // Category 4 points at parent 99, which is absent, so its path is only its own name.
  const CategoryTree tree({category(1, "餐饮"), category(2, "三餐", 1), category(3, "工资"), category(4, "孤儿", 99)});
  const std::map<int64_t, Account> accounts = {{10, account(10, "工资卡")}, {11, account(11, "余额宝, 活期")}};

  // 1234567 minor units prints as 12345.67. The seconds of 09:05:59 are dropped rather than
  // rounded, giving 09:05.
  TxRecord child = tx(9, TxType::expense, 1234567, 2, DateTime::local(2026, 3, 1, 9, 5, 59));
  child.note = "a,b";
  child.counterparty = "食堂";
  TxRecord root = tx(8, TxType::income, 5, 3, DateTime::local(2026, 2, 28, 23, 0));
  root.note = " 前导空格";
  // Category 42 is not in the tree and the none record has no category, so both rows read 未分类. The
  // amount -250 prints as -2.50.
  TxRecord deleted = tx(7, TxType::expense, -250, 42, DateTime::local(2025, 12, 31, 0, 0));
  deleted.note = "他说\"行\"";
  TxRecord none = tx(6, TxType::expense, 100, std::nullopt, DateTime::local(2025, 1, 2, 3, 4));
  none.note = "两行\n备注";
  // The transfer row leaves the category column empty although category 1 exists, and shows the
  // currency it carries. The target account goes in its own column, and toAmountMinor 1400 appears
  // in no column.
  TxRecord transfer = tx(5, TxType::transfer, 10000, 1, DateTime::local(2024, 6, 7, 8, 9));
  transfer.toAccountId = 11;
  transfer.toAmountMinor = 1400;
  transfer.currency = "USD";
  // Unknown account ids leave both account columns empty rather than failing the export.
  TxRecord orphan = tx(4, TxType::expense, 1, 4, DateTime::local(2024, 1, 1, 0, 0));
  orphan.accountId = 77;  // not among the accounts
  orphan.toAccountId = 78;

  // Privacy mode masks what the screen shows, never the export.
  privacyModeOn = true;
  const std::string text = transactionsToCsv({child, root, deleted, none, transfer, orphan}, tree, accounts);
  privacyModeOn = false;
  // Rows come out in the order they were passed, not re-sorted by date.
  EXPECT_EQ(text, std::string(kBomAndHeader) +
                      "2026-03-01 09:05,支出,12345.67,CNY,餐饮 / 三餐,工资卡,,食堂,\"a,b\"\r\n"
                      "2026-02-28 23:00,收入,0.05,CNY,工资,工资卡,,, 前导空格\r\n"
                      "2025-12-31 00:00,支出,-2.50,CNY,未分类,工资卡,,,\"他说\"\"行\"\"\"\r\n"
                      "2025-01-02 03:04,支出,1.00,CNY,未分类,工资卡,,,\"两行\n备注\"\r\n"
                      "2024-06-07 08:09,转账,100.00,USD,,工资卡,\"余额宝, 活期\",,\r\n"
                      "2024-01-01 00:00,支出,0.01,CNY,孤儿,,,,\r\n");
}

TEST(TransactionsCsv, DatesAreLocalTime) {
  // 20:30 UTC on Jan 31 is 04:30 the next day at +8 and 15:30 the same day at -5. The leading CRLF
  // anchors each match to the start of the first data row.
  const TxRecord t = tx(1, TxType::expense, 100, std::nullopt, DateTime::utcOf(2026, 1, 31, 20, 30));
  {
    testing::ScopedTz tz("Asia/Shanghai");
    EXPECT_NE(transactionsToCsv({t}, CategoryTree(), {}).find("\r\n2026-02-01 04:30,"), std::string::npos);
  }
  {
    testing::ScopedTz tz("America/New_York");
    EXPECT_NE(transactionsToCsv({t}, CategoryTree(), {}).find("\r\n2026-01-31 15:30,"), std::string::npos);
  }
}

TEST(TransactionsCsv, SuggestsLedgerNameAndDate) {
  testing::ScopedTz tz("Asia/Shanghai");
  // 23:59 local time still gives that day's date.
  EXPECT_EQ(csvExportFileName("日常", DateTime::local(2026, 3, 1, 23, 59)), "日常-流水-2026-03-01.csv");
  // A separator or a control character in the ledger's name never makes the name a path.
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"家/2026", "家_2026-流水-2026-03-01.csv"},
      {"a\\b", "a_b-流水-2026-03-01.csv"},
      {"../上级", ".._上级-流水-2026-03-01.csv"},
      {"tab\there\nnewline", "tab_here_newline-流水-2026-03-01.csv"},
      {"del\x7f", "del_-流水-2026-03-01.csv"},
  };
  // Slash, backslash, tab, newline and DEL each become "_". Dots are kept, so "../上级" yields
  // ".._上级" with no separator left in it.
  for (const auto& c : cases)
    EXPECT_EQ(csvExportFileName(c.name, DateTime::local(2026, 3, 1, 12, 0)), c.expected) << c.name;
}

}  // namespace
}  // namespace vellumar
