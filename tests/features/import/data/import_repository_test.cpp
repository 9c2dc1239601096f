#include "features/import/data/import_repository.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <tuple>

#include <sqlite3.h>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/category/data/category_repository.h"
#include "features/import/domain/bill_test_support.h"
#include "features/settings/data/csv_export.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::ScopedTz;

class ImportRepositoryTest : public testing::LedgerTest {
 protected:
  int64_t categoryNamed(const std::string& name, bool child, int64_t inLedger = 0) {
    return db
        ->queryInt(std::string("SELECT \"id\" FROM \"categories\" WHERE \"ledger_id\" = ? AND \"name\" = ? AND ") +
                       (child ? "\"parent_id\" IS NOT NULL" : "\"parent_id\" IS NULL"),
                   inLedger ? inLedger : ledger, name)
        .value();
  }
  int64_t store(TxType type, int64_t amount, DateTime at, std::optional<std::string> counterparty) {
    TxDraft d;
    d.type = type;
    d.amountMinor = amount;
    d.occurredAt = at;
    d.categoryId = type == TxType::income ? categoryNamed("工资", true) : categoryNamed("三餐", true);
    d.counterparty = std::move(counterparty);
    return TransactionRepository(*db).add(ledger, d);
  }
  std::filesystem::path writeFile(const std::string& name, const std::string& bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static ImportedBill bill(TxType type, int64_t amount, DateTime at, const char* cp = nullptr,
                           const char* desc = nullptr) {
    ImportedBill b;
    b.type = type;
    b.amountMinor = amount;
    b.time = at;
    if (cp) b.counterparty = cp;
    if (desc) b.description = desc;
    return b;
  }
  static ImportRow row(ImportedBill b, std::optional<int64_t> categoryId) {
    ImportRow r;
    r.bill = std::move(b);
    r.categoryId = categoryId;
    return r;
  }

  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
};

TEST_F(ImportRepositoryTest, KeyIsLocalMinuteAmountAndCounterparty) {
  EXPECT_EQ(ImportRepository::key(DateTime::local(2024, 3, 5, 9, 7, 59), 1250, "美团"), "2024-3-5 9:7|1250|美团");
  EXPECT_EQ(ImportRepository::key(DateTime::local(2024, 12, 25, 0, 0), 1, std::nullopt), "2024-12-25 0:0|1|");
  // The same instant read in UTC still gives the local key.
  EXPECT_EQ(ImportRepository::key(DateTime::local(2024, 3, 5, 9, 7).toUtc(), 5, "x"), "2024-3-5 9:7|5|x");
}

TEST_F(ImportRepositoryTest, DuplicatesWithinTheSameMinuteAreUnticked) {
  store(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 30), "美团");
  store(TxType::income, 800, DateTime::local(2024, 3, 6, 10, 0, 0), std::nullopt);
  BillParseResult parsed;
  parsed.source = BillSource::alipay;
  parsed.skipped = 2;
  parsed.bills = {
      bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 5), "美团"),   // same minute
      bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 8, 0), "美团"),   // next minute
      bill(TxType::expense, 1251, DateTime::local(2024, 3, 5, 9, 7, 5), "美团"),   // other amount
      bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 5), "美团外卖"),  // other counterparty
      bill(TxType::income, 1250, DateTime::local(2024, 3, 5, 9, 7, 59), "美团"),   // type is not in the key
      bill(TxType::expense, 800, DateTime::local(2024, 3, 6, 10, 0, 1)),          // both without counterparty
      bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 40), "美团"),  // the first row's key again
      bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 8, 1), "美团"),   // the second row's again
  };
  const auto p = ImportRepository::previewOf(*db, ledger, parsed);
  EXPECT_EQ(p.source, BillSource::alipay);
  EXPECT_EQ(p.skipped, 2);
  ASSERT_EQ(p.rows.size(), 8u);
  // Bills of one file are not compared with each other: a key stored once marks every bill of it.
  const bool expected[] = {true, false, false, false, true, true, true, false};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(p.rows[i].duplicate, expected[i]) << i;
    EXPECT_EQ(p.rows[i].selected, !expected[i]) << i;
  }
}

// Every write trims its texts now, but an earlier build stored some with blanks around them: the
// check compares the trimmed forms, so re-importing the export over such rows books none again.
TEST_F(ImportRepositoryTest, RowsStoredUntrimmedMeetTheirBills) {
  struct Case {
    std::string stored;  // as an earlier build wrote it
    std::optional<std::string> bill;
    bool duplicate;
  } cases[] = {
      {"美团 ", "美团", true},
      {" 美团", "美团", true},
      {"\xE3\x80\x80美团\xC2\xA0", "美团", true},  // U+3000 and U+00A0 are blanks too
      {"美团\t\n", "美团", true},
      {"美 团", "美团", false},  // a blank inside is part of the name
      {"美团外卖 ", "美团", false},
      {"  ", std::nullopt, true},  // blank counts as no counterparty
      {"  ", "美团", false},
      {"\xEF\xBB\xBF美团", "美团", true},  // a byte-order mark is trimmed as the bill reader trims it
      {"美团\xEF\xBB\xBF", "美团", true},
  };
  int minute = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("stored '" + c.stored + "'");
    const DateTime at = DateTime::local(2024, 3, 5, 9, ++minute, 30);
    const int64_t id = store(TxType::expense, 1250, at, "x");
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db->handle(), "UPDATE transactions SET counterparty = ? WHERE id = ?", -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, c.stored.data(), static_cast<int>(c.stored.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, id);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    BillParseResult parsed;
    parsed.bills = {bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, minute, 5),
                         c.bill ? c.bill->c_str() : nullptr)};
    const auto p = ImportRepository::previewOf(*db, ledger, parsed);
    EXPECT_EQ(p.rows.at(0).duplicate, c.duplicate);
    EXPECT_EQ(ImportRepository::key(at, 1250, c.stored) == ImportRepository::key(at, 1250, c.bill), c.duplicate);
  }
}

// A byte-order mark at either end of a counterparty (pasted from a file, sent by an agent) is
// trimmed when it is stored, as the bill reader trims it from a cell: the bill it came from is found,
// not booked twice.
TEST_F(ImportRepositoryTest, AByteOrderMarkAroundACounterpartyDoesNotBookItsBillTwice) {
  const int64_t first = store(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 30), "\xEF\xBB\xBF美团");
  const int64_t second = store(TxType::expense, 990, DateTime::local(2024, 3, 5, 12, 1, 0), "饿了么\xEF\xBB\xBF ");
  auto stored = [&](int64_t id) { return db::selectOne<TxRecord>(*db, "WHERE id = ?", id)->counterparty; };
  EXPECT_EQ(stored(first), "美团");
  EXPECT_EQ(stored(second), "饿了么");
  const std::string csv =
      "日期,类型,金额,对方\n2024-03-05 09:07,支出,12.50,美团\n2024-03-05 12:01,支出,9.90,\xEF\xBB\xBF饿了么\n";
  const auto p = ImportRepository(*db).preview(ledger, writeFile("bill.csv", csv));
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_TRUE(p.rows[0].duplicate);
  EXPECT_TRUE(p.rows[1].duplicate);
  EXPECT_EQ(selectedCount(p), 0);
}

// The program's own CSV export, read back as it wrote it (its counterparty column is "交易对象"):
// every counterparty and note comes back, over the ledger it came from every income and expense is
// found as a duplicate, and booked into another ledger each reads as its original did. The ledger
// holds real bills too when the shared files are there.
TEST_F(ImportRepositoryTest, TheProgramsOwnExportComesBackWhole) {
  const int64_t cash = account("钱包", AccountKind::cash, 10000);
  const int64_t card = account("工资卡", AccountKind::cash, 0);
  store(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 30), "美团");
  store(TxType::income, 800000, DateTime::local(2024, 3, 10, 10, 0, 0), "公司 \"甲\", 北京");
  store(TxType::expense, 3300, DateTime::local(2024, 3, 11, 12, 30, 0), std::nullopt);
  TxDraft move;
  move.type = TxType::transfer;
  move.amountMinor = 5000;
  move.occurredAt = DateTime::local(2024, 3, 12, 8, 0, 0);
  move.accountId = cash;
  move.toAccountId = card;
  TransactionRepository(*db).add(ledger, move);
  ImportRepository imports(*db);
  const auto shared = testing::sharedDir();
  const auto wechat = shared.empty() ? shared : shared / "testdata" / "bills" / "wechat-2019-utf8.csv";
  if (!wechat.empty() && std::filesystem::exists(wechat)) {
    const auto real = imports.preview(ledger, wechat);
    EXPECT_GT(imports.importRows(ledger, real.rows, std::nullopt, "CNY"), 10);
  } else {
    std::cout << "shared bill file wechat-2019-utf8.csv is absent; the export is checked without real bills\n";
  }
  // What a row is, as a bill file can carry it: its minute, type, amount, counterparty and note.
  using Line = std::tuple<std::string, TxType, int64_t, std::string, std::string>;
  auto linesOf = [&](int64_t inLedger) {
    std::multiset<Line> out;
    for (const TxRecord& t : db::select<TxRecord>(*db, "WHERE ledger_id = ? AND type <> 'transfer'", inLedger))
      out.insert({formatDateTime(t.occurredAt.toLocal()), t.type, t.amountMinor, t.counterparty.value_or(""),
                  t.note.value_or("")});
    return out;
  };

  const auto file = dir / "export.csv";
  const int64_t exported = exportLedgerCsv(*db, ledger, file.string());
  const auto back = imports.preview(ledger, file);
  EXPECT_EQ(back.source, BillSource::generic);
  EXPECT_EQ(back.skipped, 1) << "the transfer";
  EXPECT_EQ(static_cast<int64_t>(back.rows.size()) + back.skipped, exported);
  for (const auto& r : back.rows) EXPECT_TRUE(r.duplicate) << importRowTitle(r.bill);
  EXPECT_EQ(selectedCount(back), 0);
  std::multiset<std::string> counterparties, stored;
  for (const auto& r : back.rows) counterparties.insert(r.bill.counterparty.value_or(""));
  for (const auto& line : linesOf(ledger)) stored.insert(std::get<3>(line));
  EXPECT_EQ(counterparties, stored);

  const int64_t other = LedgerRepository(*db).create("另一个", "CNY");
  auto elsewhere = imports.preview(other, file);
  for (const auto& r : elsewhere.rows) EXPECT_FALSE(r.duplicate);
  EXPECT_EQ(imports.importRows(other, elsewhere.rows, std::nullopt, "CNY"), static_cast<int>(back.rows.size()));
  EXPECT_EQ(linesOf(other), linesOf(ledger));
}

TEST_F(ImportRepositoryTest, DuplicatesAreLookedUpInTheSameLedgerOnly) {
  const int64_t other = db::insert(*db, LedgersCompanion().set(&Ledger::name, "另一本"));
  seedDefaultCategories(*db, other);
  store(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 30), "美团");
  BillParseResult parsed;
  parsed.bills = {bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 5), "美团")};
  EXPECT_TRUE(ImportRepository::previewOf(*db, ledger, parsed).rows[0].duplicate);
  EXPECT_FALSE(ImportRepository::previewOf(*db, other, parsed).rows[0].duplicate);
}

// The duplicate check reads through a memory map of the file for its scan only: the connection's
// own setting is back afterwards, whatever it was, and the answer is the same either way.
TEST_F(ImportRepositoryTest, ThePreviewLeavesTheConnectionsMapSettingAsItFoundIt) {
  store(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 30), "美团");
  BillParseResult parsed;
  parsed.bills = {bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 5), "美团"),
                  bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 9, 5), "美团")};
  for (const int64_t setting : {int64_t{0}, int64_t{65536}}) {
    db->exec("PRAGMA mmap_size = " + std::to_string(setting));
    const auto p = ImportRepository::previewOf(*db, ledger, parsed);
    EXPECT_TRUE(p.rows[0].duplicate) << setting;
    EXPECT_FALSE(p.rows[1].duplicate) << setting;
    EXPECT_EQ(db->queryInt("PRAGMA mmap_size"), setting);
  }
}

TEST_F(ImportRepositoryTest, CategoryChoicePrefersAChildNamedAsSuggested) {
  const CategoryTree tree = CategoryRepository(*db).tree(ledger);
  const auto at = DateTime::local(2024, 3, 5, 12);
  EXPECT_EQ(ImportRepository::categoryId(tree, bill(TxType::expense, 1, at, "美团外卖")), categoryNamed("外卖", true));
  EXPECT_EQ(tree.fullName(ImportRepository::categoryId(tree, bill(TxType::expense, 1, at, "美团外卖"))), "餐饮 / 外卖");
  EXPECT_EQ(ImportRepository::categoryId(tree, bill(TxType::income, 1, at, "公司", "三月工资")),
            categoryNamed("工资", true));
  EXPECT_NE(categoryNamed("工资", true), categoryNamed("工资", false));
  EXPECT_EQ(ImportRepository::categoryId(tree, bill(TxType::expense, 1, at, "房东")), categoryNamed("其他支出", false));
  EXPECT_EQ(ImportRepository::categoryId(tree, bill(TxType::income, 1, at, "某人")), categoryNamed("其他收入", false));
}

TEST_F(ImportRepositoryTest, CategoryChoiceFallsBackToThePickList) {
  const int64_t other = db::insert(*db, LedgersCompanion().set(&Ledger::name, "空账本"));
  CategoryRepository categories(*db);
  const int64_t first = categories.add(other, "生活", std::nullopt, CategoryType::expense);
  const int64_t child = categories.add(other, "外卖", first, CategoryType::expense);
  const int64_t root = categories.add(other, "外卖", std::nullopt, CategoryType::expense);
  const auto at = DateTime::local(2024, 3, 5, 12);
  CategoryTree tree = categories.tree(other);
  // Without a category of the suggested name and without "其他支出": the first of the pick list.
  EXPECT_EQ(ImportRepository::categoryId(tree, bill(TxType::expense, 1, at, "房东")), first);
  // A child wins over a root of the same name that comes later or earlier.
  EXPECT_EQ(ImportRepository::categoryId(tree, bill(TxType::expense, 1, at, "饿了么")), child);
  // No active income category at all: none.
  EXPECT_EQ(ImportRepository::categoryId(tree, bill(TxType::income, 1, at, "公司", "工资")), std::nullopt);
  categories.setArchived(first, true);
  tree = categories.tree(other);
  // Archived categories are not offered; the root named 外卖 is.
  EXPECT_EQ(ImportRepository::categoryId(tree, bill(TxType::expense, 1, at, "饿了么")), root);
}

TEST_F(ImportRepositoryTest, PreviewReadsFilesAndReportsTheirFailures) {
  const std::string csv =
      "说明\n日期,类型,金额,对方,分类,备注\n2024-03-05 09:07,支出,12.50,美团外卖,餐饮,午饭\n2024-03-05,不计收支,1,x,,\n";
  for (const auto& bytes : {csv, "\xEF\xBB\xBF" + csv, testing::toGbk(csv)}) {
    const auto p = ImportRepository(*db).preview(ledger, writeFile("bill.csv", bytes));
    EXPECT_EQ(p.source, BillSource::generic);
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.skipped, 1);
    EXPECT_EQ(p.rows[0].bill.amountMinor, 1250);
    EXPECT_EQ(p.rows[0].categoryId, categoryNamed("外卖", true));
  }
  EXPECT_THROW(ImportRepository(*db).preview(ledger, dir / "missing.csv"), std::runtime_error);
  try {
    ImportRepository(*db).preview(ledger, writeFile("x.csv", "a,b\n1,2\n"));
    FAIL();
  } catch (const BillFormatError& e) {
    EXPECT_STREQ(e.what(), "没有找到账单表头（需要包含「交易时间」和「金额」列）");
  }
  try {
    ImportRepository(*db).preview(ledger, writeFile("y.csv", testing::toGbk("交易时间") + "\xA1"));
    FAIL();
  } catch (const BillFormatError& e) {
    EXPECT_STREQ(e.what(), kCutGbkBillMessage);
  }
}

TEST_F(ImportRepositoryTest, ImportBooksSelectedRowsWithTheirFields) {
  const int64_t cash = account("钱包", AccountKind::cash, 10000);
  const int64_t takeout = categoryNamed("外卖", true);
  const int64_t pay = categoryNamed("工资", true);
  std::vector<ImportRow> rows = {
      row(bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7, 5), "  美团 ", "午饭"), takeout),
      row(bill(TxType::income, 1000, DateTime::local(2024, 3, 6, 12)), pay),
      row(bill(TxType::expense, 999, DateTime::local(2024, 3, 7, 12), "skip"), takeout),
  };
  rows[2].selected = false;
  EXPECT_EQ(ImportRepository(*db).importRows(ledger, rows, cash, "CNY"), 2);
  EXPECT_EQ(balance(cash), 10000 - 1250 + 1000);
  const auto stored = TransactionRepository(*db).list(
      ledger, TxFilter{DateTime::local(2024, 1, 1), DateTime::local(2025, 1, 1)});
  ASSERT_EQ(stored.size(), 2u);
  const TxRecord& e = stored[1];
  EXPECT_EQ(e.type, TxType::expense);
  EXPECT_EQ(e.amountMinor, 1250);
  EXPECT_EQ(e.occurredAt, DateTime::local(2024, 3, 5, 9, 7, 5));
  EXPECT_EQ(e.currency, "CNY");
  EXPECT_EQ(e.categoryId, takeout);
  EXPECT_EQ(e.accountId, cash);
  EXPECT_EQ(e.toAccountId, std::nullopt);
  EXPECT_EQ(e.note, "午饭");
  EXPECT_EQ(e.counterparty, "美团");
  EXPECT_EQ(e.recurringRuleId, std::nullopt);
  EXPECT_EQ(stored[0].type, TxType::income);
  EXPECT_EQ(stored[0].note, std::nullopt);
}

// Rows are written many to a statement: counts around and across its size book every ticked row,
// in file order (ids rising), with its own fields, and the balance of all of them.
TEST_F(ImportRepositoryTest, ManyRowsAreBookedInFileOrder) {
  const int64_t takeout = categoryNamed("外卖", true);
  const int64_t pay = categoryNamed("工资", true);
  for (const int count : {1, 31, 32, 33, 64, 70}) {
    const int64_t cash = account("钱包" + std::to_string(count), AccountKind::cash, 0);
    const int64_t firstId = db->queryInt("SELECT COALESCE(MAX(\"id\"), 0) + 1 FROM \"transactions\"").value();
    std::vector<ImportRow> rows;
    int64_t expected = 0;
    for (int i = 0; i < count; ++i) {
      const bool income = i % 3 == 0;
      const std::string cp = "对方" + std::to_string(i);
      rows.push_back(row(bill(income ? TxType::income : TxType::expense, 100 + i,
                              DateTime::local(2024, 3, 1 + i % 28, i % 24, i % 60), cp.c_str(),
                              i % 2 ? "说明" : nullptr),
                         income ? pay : takeout));
      if (i % 7 == 5) rows.back().selected = false;
    }
    for (const auto& r : rows) {
      if (r.selected) expected += r.bill.type == TxType::income ? r.bill.amountMinor : -r.bill.amountMinor;
    }
    const int selected = selectedCount(ImportPreview{BillSource::alipay, rows, 0});
    EXPECT_EQ(ImportRepository(*db).importRows(ledger, rows, cash, "CNY"), selected) << count;
    EXPECT_EQ(balance(cash), expected) << count;
    auto st = db->prepare(
        "SELECT \"id\", \"type\", \"amount_minor\", \"occurred_at\", \"counterparty\", \"note\", \"category_id\" "
        "FROM \"transactions\" WHERE \"account_id\" = ? ORDER BY \"id\"");
    st.bind(1, cash);
    std::size_t next = 0;
    int64_t id = firstId;
    while (st.step()) {
      while (next < rows.size() && !rows[next].selected) ++next;
      ASSERT_LT(next, rows.size()) << count;
      const ImportRow& r = rows[next++];
      EXPECT_EQ(st.columnInt64(0), id++) << count;
      EXPECT_EQ(st.columnText(1), r.bill.type == TxType::income ? "income" : "expense") << count;
      EXPECT_EQ(st.columnInt64(2), r.bill.amountMinor) << count;
      EXPECT_EQ(st.columnInt64(3), r.bill.time.seconds()) << count;
      EXPECT_EQ(st.columnOptText(4), r.bill.counterparty) << count;
      EXPECT_EQ(st.columnOptText(5), r.bill.description) << count;
      EXPECT_EQ(st.columnOptInt64(6), r.categoryId) << count;
    }
    EXPECT_EQ(static_cast<int>(id - firstId), selected) << count;
  }
}

TEST_F(ImportRepositoryTest, BalancesMoveOnlyWithAnAccount) {
  const int64_t cash = account("钱包", AccountKind::cash, 10000);
  const int64_t card = account("信用卡", AccountKind::liability, 5000);
  const int64_t usd = account("美元", AccountKind::cash, 0, "USD");
  const int64_t takeout = categoryNamed("外卖", true);
  const int64_t pay = categoryNamed("工资", true);
  const std::vector<ImportRow> rows = {
      row(bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7)), takeout),
      row(bill(TxType::income, 1000, DateTime::local(2024, 3, 6, 12)), pay),
  };
  ImportRepository imports(*db);
  EXPECT_EQ(imports.importRows(ledger, rows, std::nullopt, "CNY"), 2);
  EXPECT_EQ(balance(cash), 10000);
  EXPECT_EQ(balance(card), 5000);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM \"transactions\" WHERE \"account_id\" IS NULL"), 2);

  EXPECT_EQ(imports.importRows(ledger, rows, card, "CNY"), 2);
  EXPECT_EQ(balance(card), 5000 + 1250 - 1000);  // a liability: expenses raise the debt
  EXPECT_EQ(db->queryInt("SELECT \"value_minor\" FROM \"balance_history\" WHERE \"account_id\" = ? AND \"month\" = '2026-12'",
                         card),
            5000 + 1250 - 1000);

  // Rows that cancel out still leave this month's history row, as booking them one by one would.
  const std::vector<ImportRow> even = {
      row(bill(TxType::expense, 700, DateTime::local(2024, 3, 5, 9, 7)), takeout),
      row(bill(TxType::income, 700, DateTime::local(2024, 3, 6, 12)), pay),
  };
  EXPECT_EQ(imports.importRows(ledger, even, cash, "CNY"), 2);
  EXPECT_EQ(balance(cash), 10000);
  EXPECT_EQ(db->queryInt("SELECT \"value_minor\" FROM \"balance_history\" WHERE \"account_id\" = ? AND \"month\" = '2026-12'",
                         cash),
            10000);

  EXPECT_EQ(imports.importRows(ledger, rows, usd, "USD"), 2);
  EXPECT_EQ(balance(usd), -250);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM \"transactions\" WHERE \"currency\" = 'USD' AND \"account_id\" = ?", usd),
            2);
}

TEST_F(ImportRepositoryTest, ImportIsAllOrNothing) {
  const int64_t cash = account("钱包", AccountKind::cash, 10000);
  const int64_t takeout = categoryNamed("外卖", true);
  const std::vector<ImportRow> rows = {
      row(bill(TxType::expense, 1250, DateTime::local(2024, 3, 5, 9, 7)), takeout),
      row(bill(TxType::income, 1000, DateTime::local(2024, 3, 6, 12)), std::nullopt),
      row(bill(TxType::expense, 300, DateTime::local(2024, 3, 7, 12)), takeout),
  };
  const int64_t historyRows = db->queryInt("SELECT count(*) FROM \"balance_history\"").value();
  try {
    ImportRepository(*db).importRows(ledger, rows, cash, "CNY");
    FAIL() << "imported";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "第 2 笔（2024-03-06 12:00）：请选择分类");  // the row named as the list shows it
  }
  EXPECT_EQ(count("transactions"), 0);
  EXPECT_EQ(balance(cash), 10000);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM \"balance_history\""), historyRows);

  // A database failure (a category id without a row) rolls back the same way.
  auto broken = rows;
  broken[1].categoryId = 999999;
  EXPECT_ANY_THROW(ImportRepository(*db).importRows(ledger, broken, cash, "CNY"));
  EXPECT_EQ(count("transactions"), 0);
  EXPECT_EQ(balance(cash), 10000);
}

TEST_F(ImportRepositoryTest, ImportingTwiceMarksEveryRowDuplicate) {
  const auto dir = testing::sharedDir();
  const auto path = dir.empty() ? dir : dir / "testdata" / "bills" / "alipay-2023-gbk.csv";
  if (path.empty() || !std::filesystem::exists(path)) {
    GTEST_SKIP() << "shared bill file alipay-2023-gbk.csv is absent; not checked";
  }
  ImportRepository imports(*db);
  auto first = imports.preview(ledger, path);
  ASSERT_EQ(first.rows.size(), 5u);
  EXPECT_EQ(selectedCount(first), 5);
  for (const auto& r : first.rows) EXPECT_TRUE(r.categoryId.has_value());
  EXPECT_EQ(imports.importRows(ledger, first.rows, std::nullopt, "CNY"), 5);

  auto second = imports.preview(ledger, path);
  for (const auto& r : second.rows) EXPECT_TRUE(r.duplicate);
  EXPECT_EQ(selectedCount(second), 0);
  EXPECT_EQ(imports.importRows(ledger, second.rows, std::nullopt, "CNY"), 0);
  // Ticking a duplicate imports it again.
  second.rows[0].selected = true;
  EXPECT_EQ(imports.importRows(ledger, second.rows, std::nullopt, "CNY"), 1);
  EXPECT_EQ(count("transactions"), 6);
}

}  // namespace
}  // namespace vellumar

namespace vellumar {
namespace {

// Import totals at and past the int64 limits: the whole import is refused with "金额超出范围" and
// nothing is booked; the dialog's ticked total refuses the same way instead of wrapping.
TEST_F(ImportRepositoryTest, ImportTotalsPastTheInt64LimitsAreRefusedAndNothingIsBooked) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t meals = categoryNamed("三餐", true);
  const int64_t salary = categoryNamed("工资", true);
  const DateTime at = DateTime::local(2026, 12, 3, 9);
  struct Case {
    const char* name;
    int64_t start;
    std::vector<ImportRow> rows;
    std::string expected;  // the count booked, or the refusal, which names the account or the row
  };
  const std::string nothing = "，未导入任何流水";
  const auto balancePast = [&](const char* account) {
    return std::string("账户「") + account + "」：导入后余额超出范围（最多 10,000,000,000,000.00）" + nothing;
  };
  const Case cases[] = {
      {"incomes up to the bound of a balance", 0,
       {row(bill(TxType::income, kMaxAmountMinor / 2, at), salary), row(bill(TxType::income, kMaxAmountMinor / 2, at), salary)},
       "2"},
      {"incomes one past the bound of a balance", 1,
       {row(bill(TxType::income, kMaxAmountMinor / 2, at), salary), row(bill(TxType::income, kMaxAmountMinor / 2, at), salary)},
       balancePast("incomes one past the bound of a balance")},
      // Before, a balance far past the bound could grow up to the largest int64 and be stored:
      // net worth then failed for the whole ledger. It is refused like a sum past int64.
      {"incomes up to the largest balance", kMax - 2 * kMaxAmountMinor,
       {row(bill(TxType::income, kMaxAmountMinor, at), salary), row(bill(TxType::income, kMaxAmountMinor, at), salary)},
       balancePast("incomes up to the largest balance")},
      {"incomes one past the largest balance", kMax - 2 * kMaxAmountMinor + 1,
       {row(bill(TxType::income, kMaxAmountMinor, at), salary), row(bill(TxType::income, kMaxAmountMinor, at), salary)},
       balancePast("incomes one past the largest balance")},
      {"a bill beyond what a draft may carry", 0, {row(bill(TxType::expense, kMaxAmountMinor + 1, at, "商户"), meals)},
       "第 1 笔（2026-12-03 09:00 商户）：金额超出范围（单笔最多 10,000,000,000,000.00）"},
      {"a bill of the largest int64 amount", 0,
       {row(bill(TxType::expense, 1, at), meals), row(bill(TxType::expense, kMax, at, nullptr, "说明"), meals)},
       "第 2 笔（2026-12-03 09:00 说明）：金额超出范围（单笔最多 10,000,000,000,000.00）"},
  };
  for (const auto& c : cases) {
    const int64_t cash = account(c.name, AccountKind::cash, 0);
    // A start past the bound is no writer's: an older file holds it.
    db->run("UPDATE accounts SET balance_minor = ? WHERE id = ?", c.start, cash);
    const int64_t booked = count("transactions");
    std::string got;
    try {
      got = std::to_string(ImportRepository(*db).importRows(ledger, c.rows, cash, "CNY"));
    } catch (const ArgumentError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.name;
    if (c.expected.find("超出范围") != std::string::npos) {
      EXPECT_EQ(count("transactions"), booked) << c.name;
      EXPECT_EQ(balance(cash), c.start) << c.name;
    }
  }
}

TEST_F(ImportRepositoryTest, TickedTotalPastTheLimitIsRefused) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const DateTime at = DateTime::local(2026, 12, 3, 9);
  ImportPreview preview;
  preview.rows = {row(bill(TxType::income, kMax, at), std::nullopt), row(bill(TxType::expense, 1, at), std::nullopt)};
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { selectedTotalMinor(preview); }, "ok"), "金额超出范围");
  preview.rows[1].selected = false;
  EXPECT_EQ(selectedTotalMinor(preview), kMax);
}

}  // namespace
}  // namespace vellumar

namespace vellumar {
namespace {

// A generic bill file of the given (time, amount text, counterparty) rows, all expenses.
std::string genericBills(const std::vector<std::array<std::string, 3>>& rows) {
  std::string csv = "日期,类型,金额,对方,分类,备注\n";
  for (const auto& [time, amount, counterparty] : rows) csv += time + ",支出," + amount + "," + counterparty + ",,\n";
  return csv;
}

// A bill past what one transaction may carry is a row in error, never a clamped figure: it starts
// unticked, the summary counts it, and booking it anyway is refused with the row named.
TEST_F(ImportRepositoryTest, ABillPastTheAmountBoundIsARowInError) {
  const auto path = writeFile("huge.csv", genericBills({{"2026-12-03 09:00", "100000000000000000.00", "巨款"},
                                                        {"2026-12-03 09:01", "10000000000000.01", "略超"},
                                                        {"2026-12-03 09:02", "10000000000000.00", "上限"}}));
  ImportRepository imports(*db);
  ImportPreview preview = imports.preview(ledger, path);
  ASSERT_EQ(preview.rows.size(), 3u);
  const std::string error = "金额超出范围（单笔最多 10,000,000,000,000.00）";
  struct Expect {
    std::optional<std::string> error;
    bool selected;
  };
  const Expect expected[] = {{error, false}, {error, false}, {std::nullopt, true}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(preview.rows[i].error, expected[i].error) << i;
    EXPECT_EQ(preview.rows[i].selected, expected[i].selected) << i;
  }
  EXPECT_NE(importSummaryText(preview).find("，2 笔金额超出范围，不能导入"), std::string::npos);
  EXPECT_EQ(selectedTotalMinor(preview), kMaxAmountMinor);

  preview.rows[0].selected = true;  // as a caller that ignores the error would
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { imports.importRows(ledger, preview.rows, std::nullopt, "CNY"); },
                                               "booked"),
            "第 1 笔（2026-12-03 09:00 巨款）：金额超出范围（单笔最多 10,000,000,000,000.00）");
  EXPECT_EQ(count("transactions"), 0);
}

// Each bill within the bound, but thousands of them together past int64: the batch is refused,
// and so is a later batch that would take the ledger's own total past it, so every month, year
// and report of the ledger stays summable.
TEST_F(ImportRepositoryTest, ABatchWhoseSumsLeaveTheRangeIsRefused) {
  std::vector<std::array<std::string, 3>> rows;
  for (int i = 0; i < 9300; ++i)
    rows.push_back({"2026-12-" + std::to_string(1 + i % 28) + " " + std::to_string(i % 24) + ":" +
                        std::to_string(i / 24 % 60),
                    "10000000000000.00", "商户" + std::to_string(i)});
  const auto path = writeFile("many.csv", genericBills(rows));
  ImportRepository imports(*db);
  ImportPreview preview = imports.preview(ledger, path);
  ASSERT_EQ(preview.rows.size(), 9300u);
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { selectedTotalMinor(preview); }, "summed"), "金额超出范围");
  const std::string nothing = "，未导入任何流水";
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { imports.importRows(ledger, preview.rows, std::nullopt, "CNY"); },
                                               "booked"),
            "勾选合计：金额超出范围（最多 92,233,720,368,547,758.07）" + nothing);
  EXPECT_EQ(count("transactions"), 0);

  // Half of them fit, but the other half no longer does beside them.
  for (std::size_t i = 0; i < preview.rows.size(); ++i) preview.rows[i].selected = i < 4600;
  EXPECT_EQ(imports.importRows(ledger, preview.rows, std::nullopt, "CNY"), 4600);
  for (auto& row : preview.rows) row.selected = !row.selected;
  const std::string ledgerName = db->queryText("SELECT name FROM ledgers WHERE id = ?", ledger).value();
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { imports.importRows(ledger, preview.rows, std::nullopt, "CNY"); },
                                               "booked"),
            "账本「" + ledgerName + "」：导入后流水合计超出范围（最多 92,233,720,368,547,758.07）" + nothing);
  EXPECT_EQ(count("transactions"), 4600);
  // December still sums, in SQL as in the reports.
  EXPECT_EQ(db->queryInt("SELECT SUM(amount_minor) FROM transactions WHERE ledger_id = ?", ledger),
            4600 * kMaxAmountMinor);
}

// The ledger the preview was made for is the one booked into; one that went meanwhile is refused
// in words with nothing booked anywhere.
TEST_F(ImportRepositoryTest, ALedgerThatWentIsRefusedInWords) {
  const int64_t other = LedgerRepository(*db).create("旅行", "CNY");
  const auto path = writeFile("one.csv", genericBills({{"2026-12-03 09:00", "12.50", "美团"}}));
  ImportRepository imports(*db);
  const ImportPreview preview = imports.preview(other, path);
  LedgerRepository(*db).remove(other);
  EXPECT_EQ(testing::thrownText<StateError>([&] { imports.importRows(other, preview.rows, std::nullopt, "CNY"); },
                                            "booked"),
            "账本已不存在（id=" + std::to_string(other) + "），未导入任何流水");
  EXPECT_EQ(count("transactions"), 0);
}

}  // namespace
}  // namespace vellumar
