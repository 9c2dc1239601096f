/*
 * Checks createDemoLedger, which writes a new non-default CNY ledger with its seeded categories,
 * seven accounts, six monthly balance points per account and six months of daily transactions. A
 * fixed Shanghai time zone and a clock set to 31 March 2026, 22:00, make month limits and
 * generated amounts repeatable; one test moves the clock to the 5th to cut the current month
 * short. Other tests check that two runs give the same amounts, that a database failure partway
 * through leaves nothing behind, and that createDemoAndSwitch changes the current ledger only
 * after a successful build.
 */
#include "features/ledger/data/demo_ledger.h"

#include <gtest/gtest.h>

#include "core/utils/clock.h"
#include "features/ledger/data/ledger_repository.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

class DemoLedgerTest : public testing::LedgerTest {
 protected:
  // The where and extra text is pasted after the ledger filter, so it must start with AND; empty
  // text counts every transaction of the ledger.
  int64_t countIn(int64_t demo, const std::string& where, const std::string& extra = "") {
    return *db->queryInt("SELECT count(*) FROM transactions WHERE ledger_id = ? " + where + extra, demo);
  }
  // Transactions of the month (local), by category name.
  int64_t monthCount(int64_t demo, int year, int month, const std::string& category = "") {
    // The month runs from local midnight on the 1st up to, but excluding, the 1st of the next
    // month, so a transaction at 00:00 on the 1st belongs to the new month.
    const int64_t from = DateTime::local(year, month, 1).seconds(), to = DateTime::local(year, month + 1, 1).seconds();
    std::string sql =
        "SELECT count(*) FROM transactions t LEFT JOIN categories c ON c.id = t.category_id "
        "WHERE t.ledger_id = ? AND t.occurred_at >= ? AND t.occurred_at < ?";
    // The LEFT JOIN keeps rows without a category in the unfiltered count; the name filter matches
    // only rows whose category has that name.
    if (category.empty()) return *db->queryInt(sql, demo, from, to);
    return *db->queryInt(sql + " AND c.name = ?", demo, from, to, category);
  }
  // Transaction amounts in id order, then balance points by account and month, so two ledgers
  // compare equal only when values and order match, whatever their ids.
  std::vector<int64_t> amounts(int64_t demo) {
    std::vector<int64_t> out;
    auto st = db->prepare("SELECT amount_minor FROM transactions WHERE ledger_id = ? ORDER BY id");
    st.bindAll(demo);
    while (st.step()) out.push_back(st.columnInt64(0));
    auto h = db->prepare(
        "SELECT b.value_minor FROM balance_history b JOIN accounts a ON a.id = b.account_id "
        "WHERE a.ledger_id = ? ORDER BY a.id, b.month");
    h.bindAll(demo);
    while (h.step()) out.push_back(h.columnInt64(0));
    return out;
  }

  // Both guards live for the whole test, so every local date and the current month are fixed for
  // createDemoLedger.
  testing::ScopedTz tz{"Asia/Shanghai"};
  // 31 March 2026, late evening: the current month is a full 31-day month.
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 31, 22, 0)};
};

TEST_F(DemoLedgerTest, WritesTheSevenAccountsAndTheirSixMonthlyPoints) {
  const int64_t demo = createDemoLedger(*db);
  const auto ledgerRow = db::selectOne<Ledger>(*db, "WHERE id = ?", demo);
  ASSERT_TRUE(ledgerRow);
  EXPECT_EQ(ledgerRow->name, "示例账本");
  EXPECT_EQ(ledgerRow->baseCurrency, "CNY");
  EXPECT_FALSE(ledgerRow->isDefault);
  // The demo ledger gets as many categories as the fixture's own ledger.
  EXPECT_EQ(db::count<LedgerCategory>(*db, "WHERE ledger_id = ?", demo),
            db::count<LedgerCategory>(*db, "WHERE ledger_id = ?", ledger));

  const auto accounts = db::select<Account>(*db, "WHERE ledger_id = ? ORDER BY id", demo);
  // Accounts are read in id order, so the rows below expect the order of insertion.
  ASSERT_EQ(accounts.size(), 7u);
  struct Expected {
    const char* name;
    AccountKind kind;
    std::optional<std::string> institution;
    int64_t balance;
  };
  const Expected expected[] = {
      {"工资卡", AccountKind::cash, "示例银行", 5200000},
      {"余额宝", AccountKind::cash, "示例支付", 1800000},
      {"沪深300ETF", AccountKind::equity, "示例证券", 4120000},
      {"三年定期", AccountKind::fixedIncome, "示例银行", 10000000},
      {"自住房产", AccountKind::other, std::nullopt, 300000000},
      {"信用卡", AccountKind::liability, "示例银行", 680000},
      {"房贷", AccountKind::liability, "示例银行", 82000000},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(accounts[i].name, expected[i].name);
    EXPECT_EQ(accounts[i].kind, expected[i].kind);
    EXPECT_EQ(accounts[i].institution, expected[i].institution);
    EXPECT_EQ(accounts[i].balanceMinor, expected[i].balance);
    EXPECT_EQ(accounts[i].currency, "CNY");
    EXPECT_TRUE(accounts[i].includeInStats);
    EXPECT_FALSE(accounts[i].groupId);
  }
  // 10000 units at the latest price 4.12 make 41200.00, the 4120000 minor units of the expected
  // balance.
  EXPECT_EQ(accounts[2].quantity, "10000");
  EXPECT_EQ(accounts[2].costPrice, "3.85");
  EXPECT_EQ(accounts[2].latestPrice, "4.12");
  EXPECT_EQ(accounts[3].rate, "2.1");
  EXPECT_EQ(accounts[3].maturityDate, DateTime::local(2028, 6, 1));
  EXPECT_EQ(accounts[5].billDay, 5);
  EXPECT_EQ(accounts[5].repayDay, 23);
  EXPECT_EQ(accounts[6].rate, "3.1");

  // Seven accounts with six monthly points each: 7 × 6 = 42.
  EXPECT_EQ(*db->queryInt("SELECT count(*) FROM balance_history b JOIN accounts a ON a.id = b.account_id "
                          "WHERE a.ledger_id = ?",
                          demo),
            42);
  auto point = [&](int account, const char* month) {
    return db->queryInt("SELECT value_minor FROM balance_history WHERE account_id = ? AND month = ?",
                        accounts[account].id, month);
  };
  const char* months[] = {"2025-10", "2025-11", "2025-12", "2026-01", "2026-02", "2026-03"};
  // The salary card grows by 900000 a month and ends at its current balance in March; the mortgage
  // falls by 450000 a month down to its balance.
  const int64_t salary[] = {700000, 1600000, 2500000, 3400000, 4300000, 5200000};
  const int64_t etf[] = {3900000, 3830000, 4020000, 3950000, 4140000, 4070000};
  const int64_t mortgage[] = {84250000, 83800000, 83350000, 82900000, 82450000, 82000000};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(point(0, months[i]), salary[i]) << months[i];
    // The second account grows by 150000 a month, from 1050000 in October (i = 0) up to its
    // balance of 1800000 in March.
    EXPECT_EQ(point(1, months[i]), 1800000 - (5 - i) * 150000) << months[i];
    EXPECT_EQ(point(2, months[i]), etf[i]) << months[i];
    EXPECT_EQ(point(3, months[i]), 10000000);
    EXPECT_EQ(point(4, months[i]), 300000000);
    EXPECT_EQ(point(6, months[i]), mortgage[i]) << months[i];
    // Credit card points are random but bounded: 400000 plus a draw modulo 400000 stays within
    // 400000 to 799999.
    const int64_t card = *point(5, months[i]);
    EXPECT_GE(card, 400000);
    EXPECT_LE(card, 799999);
  }
  // The first draw of std::mt19937 seeded with 42 is 1608637542: the oldest card point.
  EXPECT_EQ(point(5, "2025-10"), 400000 + 1608637542 % 400000);
  // 1608637542 % 400000 is 237542, and 400000 + 237542 = 637542.
  EXPECT_EQ(point(5, "2025-10"), 637542);
  // No asset history of a demo ledger, and the balances were not moved by its transactions.
  EXPECT_EQ(testing::accountBalance(*db, accounts[0].id), 5200000);
}

TEST_F(DemoLedgerTest, FillsEveryDayOfTheLastSixMonths) {
  const int64_t demo = createDemoLedger(*db);
  // 31-, 30- and 28-day months (the current month is complete on the 31st).
  EXPECT_EQ(monthCount(demo, 2026, 3), 51);
  EXPECT_EQ(monthCount(demo, 2025, 12), 51);
  EXPECT_EQ(monthCount(demo, 2025, 11), 50);
  EXPECT_EQ(monthCount(demo, 2026, 2), 47);
  // October through March: 51 + 50 + 51 + 51 + 47 + 51 = 301.
  EXPECT_EQ(countIn(demo, ""), 51 + 50 + 51 + 51 + 47 + 51);
  // September lies outside the six months, so it holds nothing.
  EXPECT_EQ(monthCount(demo, 2025, 9), 0);

  // Meals come as one entry a day under either of two categories, so January holds 31.
  EXPECT_EQ(monthCount(demo, 2026, 1, "三餐") + monthCount(demo, 2026, 1, "外卖"), 31);
  EXPECT_EQ(monthCount(demo, 2026, 1, "公共交通"), 10);
  EXPECT_EQ(monthCount(demo, 2026, 1, "日用品"), 4);
  EXPECT_EQ(monthCount(demo, 2026, 1, "休闲娱乐"), 2);
  EXPECT_EQ(monthCount(demo, 2026, 1, "工资"), 1);

  // The salary: income on the 10th at 09:00 into "工资卡" with the note "月薪", under the
  // sub-category "工资" (the later of the two categories of that name).
  auto st = db->prepare(
      "SELECT t.type, t.amount_minor, t.occurred_at, t.note, a.name, c.parent_id IS NOT NULL FROM transactions t "
      "JOIN accounts a ON a.id = t.account_id JOIN categories c ON c.id = t.category_id "
      "WHERE t.ledger_id = ? AND t.note = '月薪' ORDER BY t.occurred_at LIMIT 1");
  st.bindAll(demo);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.columnText(0), "income");
  EXPECT_EQ(st.columnInt64(1), 2500000);
  EXPECT_EQ(st.columnInt64(2), DateTime::local(2025, 10, 10, 9).seconds());
  EXPECT_EQ(st.columnText(4), "工资卡");
  EXPECT_EQ(st.columnInt64(5), 1);
  // Every transaction has a category, a positive amount and the default currency.
  EXPECT_EQ(countIn(demo, "AND (category_id IS NULL OR amount_minor <= 0 OR currency <> 'CNY')"), 0);
  EXPECT_EQ(countIn(demo, "AND note IS NOT NULL AND note <> '月薪'"), 0);
}

TEST_F(DemoLedgerTest, OnTheFifthTheCurrentMonthHoldsFiveDays) {
  // Set before the ledger is built, so generation stops at the 5th of March.
  fixed.set(DateTime::local(2026, 3, 5, 8, 0).ms);
  const int64_t demo = createDemoLedger(*db);
  EXPECT_EQ(monthCount(demo, 2026, 3), 1 + 5 + 1);  // utilities, five meals, one transport
  EXPECT_EQ(monthCount(demo, 2026, 3, "物业水电"), 1);
  EXPECT_EQ(monthCount(demo, 2026, 3, "公共交通"), 1);
  // October still opens the six-month window and stays complete.
  EXPECT_EQ(monthCount(demo, 2025, 10), 51);
}

TEST_F(DemoLedgerTest, TwoRunsOnOneDayGiveTheSameAmountsUnderNewIds) {
  const int64_t a = createDemoLedger(*db);
  // One hour later on the same day, so the second run must not change any amount.
  fixed.advance(3600'000);
  const int64_t b = createDemoLedger(*db);
  EXPECT_NE(a, b);
  EXPECT_EQ(amounts(a), amounts(b));
  // 301 transactions plus 42 balance points.
  EXPECT_EQ(amounts(a).size(), 301u + 42u);
}

TEST_F(DemoLedgerTest, AFailureMidwayLeavesNoLedger) {
  // Counted before the run, so the test can show that the failure adds no ledger.
  const int64_t ledgersBefore = count("ledgers");
  // A real constraint failure after about a hundred transactions.
  db->exec(
      "CREATE TEMP TRIGGER fail_midway BEFORE INSERT ON transactions "
      "WHEN (SELECT count(*) FROM transactions) >= 100 BEGIN SELECT RAISE(ABORT, 'forced'); END");
  // The trigger fires once 100 transactions exist; the SqliteError must reach the caller, and
  // every count below shows the whole demo build was undone.
  EXPECT_THROW(createDemoLedger(*db), db::SqliteError);
  db->exec("DROP TRIGGER fail_midway");
  EXPECT_EQ(count("ledgers"), ledgersBefore);
  EXPECT_EQ(count("transactions"), 0);
  EXPECT_EQ(count("accounts"), 0);
  EXPECT_EQ(count("balance_history"), 0);
  // Categories of any ledger other than the fixture's would be the demo's seeded ones, and none
  // may remain.
  EXPECT_EQ(db::count<LedgerCategory>(*db, "WHERE ledger_id <> ?", ledger), 0);
}

TEST_F(DemoLedgerTest, CreateDemoAndSwitchMakesItCurrent) {
  SettingsRepository settings(*db);
  LedgerRepository ledgers(*db, settings);
  const int64_t demo = ledgers.createDemoAndSwitch();
  EXPECT_EQ(ledgers.current().id, demo);
  EXPECT_EQ(ledgers.current().name, "示例账本");

  db->exec(
      "CREATE TEMP TRIGGER fail_at_once BEFORE INSERT ON accounts BEGIN SELECT RAISE(ABORT, 'forced'); END");
  // The trigger refuses the very first account insert, so the failed call must leave the earlier
  // demo current and add no third ledger.
  EXPECT_THROW(ledgers.createDemoAndSwitch(), db::SqliteError);
  EXPECT_EQ(ledgers.current().id, demo);
  EXPECT_EQ(count("ledgers"), 2);
}

}  // namespace
}  // namespace vellumar
