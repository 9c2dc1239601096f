#include "features/transaction/data/transaction_repository.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::ScopedTz;
using testing::TempDir;

class TransactionRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = AppDatabase::open((dir / "ledger.sqlite").string());
    ledger = db->queryInt("SELECT min(\"id\") FROM \"ledgers\"").value();
    meals = db->queryInt("SELECT \"id\" FROM \"categories\" WHERE \"name\" = '三餐'").value();
    salary = db->queryInt("SELECT \"id\" FROM \"categories\" WHERE \"name\" = '副业兼职'").value();
  }

  int64_t account(const std::string& name, AccountKind kind, int64_t balance, const std::string& currency = "CNY") {
    return db::insert(*db, AccountsCompanion()
                               .set(&Account::ledgerId, ledger)
                               .set(&Account::kind, kind)
                               .set(&Account::name, name)
                               .set(&Account::currency, currency)
                               .set(&Account::balanceMinor, balance));
  }
  int64_t balance(int64_t id) {
    return db->queryInt("SELECT \"balance_minor\" FROM \"accounts\" WHERE \"id\" = ?", id).value();
  }
  int64_t count(std::string_view table) {
    return db->queryInt("SELECT count(*) FROM \"" + std::string(table) + "\"").value();
  }
  std::optional<int64_t> history(int64_t id) {
    return db->queryInt("SELECT \"value_minor\" FROM \"balance_history\" WHERE \"account_id\" = ? AND \"month\" = ?",
                        id, monthKey(clock::now()));
  }

  TxDraft expense(int64_t amount, std::optional<int64_t> from, DateTime at = DateTime::local(2026, 12, 3, 12)) {
    TxDraft d;
    d.type = TxType::expense;
    d.amountMinor = amount;
    d.occurredAt = at;
    d.categoryId = meals;
    d.accountId = from;
    return d;
  }
  TxDraft income(int64_t amount, std::optional<int64_t> to) {
    TxDraft d = expense(amount, to);
    d.type = TxType::income;
    d.categoryId = salary;
    return d;
  }
  TxDraft transfer(int64_t amount, int64_t from, int64_t to, std::optional<int64_t> arriving = std::nullopt) {
    TxDraft d = expense(amount, from);
    d.type = TxType::transfer;
    d.categoryId.reset();
    d.toAccountId = to;
    d.toAmountMinor = arriving;
    return d;
  }

  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  TempDir dir;
  std::unique_ptr<AppDatabase> db;
  int64_t ledger = 0, meals = 0, salary = 0;
};

TEST_F(TransactionRepositoryTest, AddStoresRowAndMovesBalances) {
  TransactionRepository repo(*db);
  const int64_t cash = account("现金", AccountKind::cash, 500000);
  const int64_t card = account("信用卡", AccountKind::liability, 0);
  const int64_t usd = account("美元", AccountKind::cash, 10000, "USD");

  const int64_t id = repo.add(ledger, expense(2500, card));
  EXPECT_EQ(balance(card), 2500);  // the debt grows
  EXPECT_EQ(history(card), 2500);

  repo.add(ledger, transfer(100000, cash, card));
  EXPECT_EQ(balance(cash), 400000);
  EXPECT_EQ(balance(card), 2500 - 100000);

  TxDraft fx = transfer(100, usd, cash, 720);
  fx.currency = "USD";
  repo.add(ledger, fx);
  EXPECT_EQ(balance(usd), 9900);
  EXPECT_EQ(balance(cash), 400720);
  EXPECT_EQ(history(cash), 400720);

  const auto row = repo.byId(id).value();
  EXPECT_EQ(row.ledgerId, ledger);
  EXPECT_EQ(row.type, TxType::expense);
  EXPECT_EQ(row.accountId, card);
  EXPECT_EQ(row.categoryId, meals);
  EXPECT_EQ(row.occurredAt, DateTime::local(2026, 12, 3, 12));
}

TEST_F(TransactionRepositoryTest, AddWithoutAccountMovesNothingAndTrimsTexts) {
  TransactionRepository repo(*db);
  TxDraft d = expense(990, std::nullopt);
  d.note = " \u3000 ";
  d.counterparty = "  沙县小吃 ";
  const int64_t id = repo.add(ledger, d);
  const auto row = repo.byId(id).value();
  EXPECT_EQ(row.note, std::nullopt);
  EXPECT_EQ(row.counterparty, "沙县小吃");
  EXPECT_EQ(count("balance_history"), 0);
}

TEST_F(TransactionRepositoryTest, AddIsAllOrNothing) {
  TransactionRepository repo(*db);
  const int64_t cash = account("现金", AccountKind::cash, 500000);
  TxDraft bad = expense(2500, cash);
  bad.categoryId = 999999;
  EXPECT_THROW(repo.add(ledger, bad), db::SqliteError);
  EXPECT_EQ(count("transactions"), 0);
  EXPECT_EQ(balance(cash), 500000);
  EXPECT_EQ(count("balance_history"), 0);

  // A refused draft never reaches the database.
  try {
    repo.add(ledger, transfer(0, cash, cash));
    FAIL() << "no error";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "金额必须大于 0");
  }
  EXPECT_EQ(count("transactions"), 0);
}

TEST_F(TransactionRepositoryTest, IncomeIntoLiabilityLowersItAndWritesHistory) {
  TransactionRepository repo(*db);
  const int64_t card = account("信用卡", AccountKind::liability, 10000);
  repo.add(ledger, income(1234, card));
  EXPECT_EQ(balance(card), 10000 - 1234);
  EXPECT_EQ(history(card), 10000 - 1234);
}

}  // namespace
}  // namespace vellumar
