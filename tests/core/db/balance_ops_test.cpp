/*
 * Checks the account-balance writes on the database: setting a balance, applying lists of deltas,
 * rolling back with the caller's transaction, and refusing an account that does not exist. Each
 * write is checked in two places: the account row (its balance and updatedAt) and one
 * BalanceRecord row per account and month. The fixture fixes the clock just before a month ends,
 * so a short step of time starts a new month's record.
 */
#include <gtest/gtest.h>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "support/ledger_fixture.h"
#include "support/refusal.h"

namespace vellumar {
namespace {

using testing::ScopedTz;

// Ledger 1 gets two accounts of different kinds, each holding 10000 minor units and stamped with
// updatedAt at one second, so any later stamp shows that a write touched it.
class BalanceOps : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    cash = addAccount(AccountKind::cash, 10000);
    card = addAccount(AccountKind::liability, 10000);
  }
  int64_t addAccount(AccountKind kind, int64_t balance) {
    return db::insert(*db, AccountsCompanion()
                               .set(&Account::ledgerId, 1)
                               .set(&Account::kind, kind)
                               .set(&Account::name, "a")
                               .set(&Account::balanceMinor, balance)
                               .set(&Account::updatedAt, DateTime::fromSeconds(1)));
  }
  Account account(int64_t id) { return *db::selectOne<Account>(*db, "WHERE id = ?", id); }
  std::vector<BalanceRecord> history(int64_t id) {
    return db::select<BalanceRecord>(*db, "WHERE account_id = ? ORDER BY month", id);
  }

  // Declared before the clock, so the zone is already set when the fixed local time below is
  // built.
  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2024, 5, 31, 23, 59, 30)};
  int64_t cash = 0, card = 0;
};

TEST_F(BalanceOps, SetBalanceUpsertsOneRowPerMonth) {
  db->setAccountBalance(cash, 500);
  db->setAccountBalance(cash, 700);
  EXPECT_EQ(history(cash), (std::vector<BalanceRecord>{{cash, "2024-05", 700}}));
  EXPECT_EQ(account(cash).balanceMinor, 700);
  EXPECT_EQ(account(cash).updatedAt, DateTime::local(2024, 5, 31, 23, 59, 30));

  fixed.set(DateTime::local(2024, 6, 1, 0, 0, 10).ms);
  db->setAccountBalance(cash, 700);  // unchanged value still moves updated_at
  EXPECT_EQ(history(cash), (std::vector<BalanceRecord>{{cash, "2024-05", 700}, {cash, "2024-06", 700}}));
  EXPECT_EQ(account(cash).updatedAt, DateTime::local(2024, 6, 1, 0, 0, 10));
}

TEST_F(BalanceOps, DeltasApplyInOrderSkipMissingAccountsAndKeepZeroes) {
  db->applyBalanceDeltas({});
  EXPECT_TRUE(db::select<BalanceRecord>(*db).empty());

  // Cash gets 10000 − 1250 + 250 = 9000 and card 10000 − 10000 = 0; id 999 matches no account and
  // is skipped without a row.
  db->applyBalanceDeltas({{cash, -1250}, {999, 40}, {card, -10000}, {cash, 250}});
  EXPECT_EQ(account(cash).balanceMinor, 9000);
  EXPECT_EQ(account(card).balanceMinor, 0);
  EXPECT_EQ(history(cash), (std::vector<BalanceRecord>{{cash, "2024-05", 9000}}));
  EXPECT_EQ(db::count<BalanceRecord>(*db, "WHERE account_id = 999"), 0);

  const int64_t other = addAccount(AccountKind::cash, 300);
  // A zero delta keeps the balance but still restamps updatedAt (from one second to the fixed
  // time) and writes this month's row.
  db->applyBalanceDeltas({{other, 0}});
  EXPECT_EQ(account(other).balanceMinor, 300);
  EXPECT_EQ(account(other).updatedAt, DateTime::local(2024, 5, 31, 23, 59, 30));
  EXPECT_EQ(history(other), (std::vector<BalanceRecord>{{other, "2024-05", 300}}));

  // Two opposite deltas in one month net out, leaving the row at 300.
  db->applyBalanceDeltas({{other, 500}});
  db->applyBalanceDeltas({{other, -500}});
  EXPECT_EQ(history(other), (std::vector<BalanceRecord>{{other, "2024-05", 300}}));
}

TEST_F(BalanceOps, RollBackWithTheCallersTransaction) {
  int notified = 0;
  auto sub = db->subscribe([&](const db::ChangeSet&) { ++notified; });
  EXPECT_THROW(db->transaction([&] {
    db->applyBalanceDeltas({{cash, -100}, {card, 100}});
    EXPECT_EQ(account(cash).balanceMinor, 9900);  // the caller sees its own writes
    throw std::runtime_error("caller failed");
  }),
               std::runtime_error);
  EXPECT_EQ(account(cash).balanceMinor, 10000);
  EXPECT_EQ(account(card).balanceMinor, 10000);
  EXPECT_TRUE(db::select<BalanceRecord>(*db).empty());
  // A rolled-back transaction tells no subscriber; the committed one below notifies once.
  EXPECT_EQ(notified, 0);

  db->transaction([&] { db->applyBalanceDeltas({{cash, -100}}); });
  EXPECT_EQ(notified, 1);
}

TEST_F(BalanceOps, SettingAMissingAccountIsRefusedInWords) {
  EXPECT_EQ(testing::refusalOf([&] { db->setAccountBalance(12345, 1); }), "账户不存在：id=12345");
}

}  // namespace
}  // namespace vellumar
