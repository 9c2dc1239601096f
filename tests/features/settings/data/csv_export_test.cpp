/*
 * Checks exportLedgerCsv, which writes one ledger's transactions to a CSV file and returns how
 * many rows it wrote. Each export begins with kBomAndHeader and then has one CRLF-ended row per
 * transaction, newest first. When two rows share a time, the later-recorded one comes first. The
 * fixture's expense helper adds an expense through TransactionRepository, or plants one directly
 * in another ledger; each test must set wallet before calling it. Other cases cover U+0000 in
 * stored text, writing through a symbolic link and a missing folder.
 */
#include "features/settings/data/csv_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "features/import/domain/bill_text.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

// Every export must begin with these bytes: the marker named in the constant, then the nine-column
// header row ending in CRLF.
constexpr const char* kBomAndHeader = "\xEF\xBB\xBF日期,类型,金额,币种,分类,账户,转入账户,交易对象,备注\r\n";

class CsvExportTest : public testing::LedgerTest {
 protected:
  // Adds an expense of amount minor units at the given time, in the fixture's 三餐 category, on
  // accountId or else wallet, and returns the new row's id. With inLedger set, the row goes
  // straight into that ledger instead of through add.
  int64_t expense(int64_t amount, const DateTime& at, const std::string& note, std::optional<int64_t> inLedger = {},
                  std::optional<int64_t> accountId = {}) {
    TxDraft d;
    d.amountMinor = amount;
    d.occurredAt = at;
    d.categoryId = categoryId("三餐");
    d.accountId = accountId.value_or(wallet);
    d.note = note;
    // Another ledger's row is written as it stands: the repository would refuse this ledger's
    // account and category there, and the export must leave it out whatever it names.
    if (inLedger) return testing::insertAsFound(*db, TransactionRepository::companion(*inLedger, d));
    return TransactionRepository(*db).add(ledger, d);
  }

  // Fixes the zone, so DateTime::local times and the times written in the export agree.
  testing::ScopedTz tz{"Asia/Shanghai"};
  // Stays 0 until a test creates its account; only the empty-ledger test never calls expense.
  int64_t wallet = 0;
};

TEST_F(CsvExportTest, AnEmptyLedgerWritesTheHeaderOnly) {
  const fs::path out = dir / "空.csv";
  // With no rows, the count is 0 and the file holds the marker and header alone.
  EXPECT_EQ(exportLedgerCsv(*db, ledger, out.string()), 0);
  EXPECT_EQ(testing::readFile(out), kBomAndHeader);
}

TEST_F(CsvExportTest, WritesTheLedgersTransactionsNewestFirst) {
  wallet = account("钱包", AccountKind::cash, 100000);
  const DateTime noon = DateTime::local(2026, 3, 1, 12, 0);
  const int64_t first = expense(1000, noon, "早");
  const int64_t second = expense(2000, noon, "同一时刻，后记");
  expense(3000, DateTime::local(2026, 3, 2, 8, 30), "最新");
  // This row in the fixture's ledger, dated before 1970, is not among the written rows: four are
  // added here and the export below counts 3.
  expense(4000, DateTime::local(1969, 12, 31, 23, 59), "1970 年以前");
  const int64_t travel = db::insert(*db, LedgersCompanion().set(&Ledger::name, "旅行"));
  expense(5000, noon, "别的账本", travel);
  // Both rows share the same time, so their order below can only come from the ids: the higher id
  // is written first.
  ASSERT_LT(first, second);

  const fs::path out = dir / "日常-流水-2026-03-02.csv";
  EXPECT_EQ(exportLedgerCsv(*db, ledger, out.string()), 3);
  // Amounts are written from minor units with two decimals, so 2000 becomes 20.00. The category is
  // written with the name above it and a slash, and the empty transfer-account and counterparty
  // columns are written as nothing between commas.
  EXPECT_EQ(testing::readFile(out), std::string(kBomAndHeader) +
                                        "2026-03-02 08:30,支出,30.00,CNY,餐饮 / 三餐,钱包,,,最新\r\n"
                                        "2026-03-01 12:00,支出,20.00,CNY,餐饮 / 三餐,钱包,,,同一时刻，后记\r\n"
                                        "2026-03-01 12:00,支出,10.00,CNY,餐饮 / 三餐,钱包,,,早\r\n");
}

// Notes an earlier build's agent stored with U+0000 in them: the export leaves the character out,
// so the file comes back through the bill reader with every row.
TEST_F(CsvExportTest, ATextHoldingUPlus0000IsWrittenWithoutItAndReadsBackWhole) {
  wallet = account("钱包", AccountKind::cash, 100000);
  for (int i = 0; i < 3; ++i) {
    const int64_t id = expense(1000 + i, DateTime::local(2026, 3, 1 + i, 12, 0), "午饭");
    // Raw SQL puts a U+0000 inside the note and makes the counterparty a lone U+0000, which the
    // repository's add is not used for.
    db->run("UPDATE \"transactions\" SET \"note\" = 'a' || char(0) || 'b', \"counterparty\" = char(0) WHERE \"id\" = ?",
            id);
  }
  const fs::path out = dir / "流水.csv";
  EXPECT_EQ(exportLedgerCsv(*db, ledger, out.string()), 3);
  const std::string bytes = testing::readFile(out);
  EXPECT_EQ(bytes.find('\0'), std::string::npos);
  const auto rows = parseCsv(decodeBillBytes(bytes));
  // The header plus three data rows. rows[1] is the newest row, and its last column, the note,
  // reads back as ab.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].back(), "ab");
}

TEST_F(CsvExportTest, ReplacesAnExistingFileAndFollowsALink) {
  wallet = account("钱包", AccountKind::cash, 0);
  expense(1, DateTime::local(2026, 1, 1, 0, 0), "x");
  fs::create_directory(dir / "real");
  std::ofstream(dir / "real/old.csv") << "an older and much longer export that must disappear completely";
  // The link's target is relative, so it resolves against the link's own folder. The old text is
  // longer than the new export, so any leftover tail would show in the comparison below.
  fs::create_symlink("real/old.csv", dir / "link.csv");

  // The export writes through to the link's target and keeps the link itself in place.
  EXPECT_EQ(exportLedgerCsv(*db, ledger, (dir / "link.csv").string()), 1);
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(testing::readFile(dir / "real/old.csv"),
            std::string(kBomAndHeader) + "2026-01-01 00:00,支出,0.01,CNY,餐饮 / 三餐,钱包,,,x\r\n");
  // Nothing is left over beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
}

TEST_F(CsvExportTest, AFolderThatIsMissingFailsAndWritesNothing) {
  // The throw comes before any folder is made, so the tree stays as it was.
  EXPECT_THROW(exportLedgerCsv(*db, ledger, (dir / "missing/x.csv").string()), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace vellumar
