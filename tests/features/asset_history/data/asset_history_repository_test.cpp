/*
 * Checks how the asset-history repository works out a ledger's net worth and stores daily rows of
 * it. currentNetWorth adds up the counted accounts into assets, liabilities, net, per-kind and
 * per-group sums, per-account lines in the base currency and a list of currencies with no rate.
 * captureToday stores that result as one row per ledger per local day, replacing earlier captures
 * from the same day, and captureAll does the same for every ledger except the demo one.
 * readNetWorth works by ledger id and passes each line to a callback, and watch reports stored
 * rows from a given day onward. The fixture fixes the time zone and the clock, so the day a
 * capture belongs to is known.
 */
#include "features/asset_history/data/asset_history_repository.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "features/asset_history/data/net_worth_reads.h"
#include "features/settings/data/fx_repository.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::ScopedTz;

class AssetHistoryRepositoryTest : public testing::LedgerTest {
 protected:
  // The repository is built over the base fixture's database once that exists, and reset first in
  // TearDown so it is gone before the database is torn down.
  void SetUp() override {
    LedgerTest::SetUp();
    repo = std::make_unique<AssetHistoryRepository>(*db);
  }
  void TearDown() override {
    repo.reset();
    LedgerTest::TearDown();
  }

  // value() throws when no ledger has that id, so this is meant only for ids that exist.
  Ledger ledgerRow(int64_t id) { return db::selectOne<Ledger>(*db, "WHERE \"id\" = ?", id).value(); }

  // Rows are ordered by ledger and then day, so tests can index them reliably.
  std::vector<AssetDay> rows() { return db::select<AssetDay>(*db, "ORDER BY \"ledger_id\", \"day\""); }

  // As members, the zone and fixed clock are in place before SetUp runs; fixed.set moves the clock
  // within a test.
  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10, 30)};
  std::unique_ptr<AssetHistoryRepository> repo;
};

TEST_F(AssetHistoryRepositoryTest, CashAndLiabilityGiveTheOrderedMapAndTheStoredRow) {
  account("现金", AccountKind::cash, 100000);
  account("信用卡", AccountKind::liability, 20000);
  const auto nw = repo->currentNetWorth(ledgerRow(ledger)).toJson();
  // Assets 100000 minus liabilities 20000 gives net 80000. The group sum adds both accounts'
  // amounts, 120000, under the ungrouped name, and keys follow the order shown.
  EXPECT_EQ(nw.dump(),
            R"({"base_currency":"CNY","assets_minor":100000,"liabilities_minor":20000,"net_minor":80000,)"
            R"("by_kind":{"cash":100000,"liability":20000},"by_group":{"未分组":120000},)"
            R"("accounts":[{"id":1,"name":"现金","kind":"cash","group":null,"currency":"CNY","balance_minor":100000,"base_minor":100000},)"
            R"({"id":2,"name":"信用卡","kind":"liability","group":null,"currency":"CNY","balance_minor":20000,"base_minor":20000}],)"
            R"("missing_fx":[]})");

  repo->captureToday(ledger);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].day, "2026-12-14");
  EXPECT_EQ(stored[0].baseCurrency, "CNY");
  EXPECT_EQ(stored[0].assetsMinor, 100000);
  EXPECT_EQ(stored[0].liabilitiesMinor, 20000);
  EXPECT_EQ(stored[0].netMinor, 80000);
  EXPECT_EQ(stored[0].missingFx, "");
  // updatedAt is the fixed clock's time, and an empty missing-rate list is stored as an empty
  // string.
  EXPECT_EQ(stored[0].updatedAt, DateTime::local(2026, 12, 14, 10, 30));
  EXPECT_EQ(stored[0].accountsJson,
            R"([{"id":1,"name":"现金","kind":"cash","group":null,"currency":"CNY","balance_minor":100000,"base_minor":100000},)"
            R"({"id":2,"name":"信用卡","kind":"liability","group":null,"currency":"CNY","balance_minor":20000,"base_minor":20000}])");
}

TEST_F(AssetHistoryRepositoryTest, TwoCapturesOnOneDayLeaveTheSecond) {
  const int64_t cash = account("现金", AccountKind::cash, 100000);
  repo->captureToday(ledger);
  // Lowering the balance and then capturing later the same day replaces the row, so net becomes
  // 50000 and updatedAt the later time.
  db->transaction([&] { db->setAccountBalance(cash, 50000); });
  fixed.set(DateTime::local(2026, 12, 14, 22, 0).ms);
  repo->captureToday(ledger);
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].netMinor, 50000);
  EXPECT_EQ(stored[0].updatedAt, DateTime::local(2026, 12, 14, 22, 0));

  fixed.set(DateTime::local(2026, 12, 15, 0, 5).ms);  // the next local day starts a new row
  repo->captureToday(ledger);
  stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].day, "2026-12-15");
}

TEST_F(AssetHistoryRepositoryTest, DemoLedgerAndMissingLedgerGetNoneOthersAllGetOne) {
  // A ledger is treated as the demo one by its name. It gets no row, and neither does the unknown
  // id 9999, which is quietly skipped rather than raising an error.
  const int64_t demo = db::insert(*db, LedgersCompanion().set(&Ledger::name, kDemoLedgerName));
  const int64_t trip = db::insert(*db, LedgersCompanion().set(&Ledger::name, "旅行").set(&Ledger::baseCurrency, "USD"));
  account("示例现金", AccountKind::cash, 100, "CNY", demo);
  account("旅费", AccountKind::cash, 500, "USD", trip);
  repo->captureToday(demo);
  repo->captureToday(9999);
  EXPECT_TRUE(rows().empty());
  repo->captureAll();
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  // captureAll also captures the fixture's own ledger, which has no accounts, as a row with an
  // empty list. The travel ledger's 500 is already in its base currency, so it stays 500.
  EXPECT_EQ(stored[0].ledgerId, ledger);
  EXPECT_EQ(stored[0].accountsJson, "[]");
  EXPECT_EQ(stored[1].ledgerId, trip);
  EXPECT_EQ(stored[1].baseCurrency, "USD");
  EXPECT_EQ(stored[1].netMinor, 500);
}

// A ledger whose figures leave the range (a balance an older file holds past the bound, at the
// highest rate the rule takes) stores no clamped row; the other ledgers are still captured, and the
// error names the account. (A rate past the rule, such as 1e20, is no rate: it is noted missing.)
TEST_F(AssetHistoryRepositoryTest, ALedgerPastTheRangeStoresNothingAndTheOthersAreCaptured) {
  const int64_t first = db::insert(*db, LedgersCompanion().set(&Ledger::name, "美元"));
  const int64_t trip = db::insert(*db, LedgersCompanion().set(&Ledger::name, "旅行"));
  // The rate is written straight into the table. At 9000 CNY per unit, a balance of 5e18 minor
  // units lands far above the signed 64-bit maximum, shown in the message as
  // ±92,233,720,368,547,758.07 in major units.
  db->exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '9000')");
  const int64_t dollars = account("美元现金", AccountKind::cash, 0, "USD", first);
  db->run("UPDATE accounts SET balance_minor = 5000000000000000000 WHERE id = ?", dollars);
  account("旅费", AccountKind::cash, 500, "CNY", trip);
  // captureAll throws for that ledger, naming the account, but still stores rows for the other two
  // ledgers, and the overflowing ledger gets no row at all.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { repo->captureAll(); }, "ok"),
            "账户「美元现金」折合 CNY 后超出金额范围（±92,233,720,368,547,758.07）");
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].ledgerId, ledger);
  EXPECT_EQ(stored[1].ledgerId, trip);
  EXPECT_EQ(stored[1].netMinor, 500);
}

TEST_F(AssetHistoryRepositoryTest, HiddenAndExcludedAccountsCountNowhere) {
  account("现金", AccountKind::cash, 1000);
  const int64_t hidden = account("藏起来", AccountKind::cash, 5000);
  const int64_t excluded = account("不统计", AccountKind::liability, 7000);
  // A hidden account and one excluded from stats both drop out of the totals, the per-kind sums
  // and the account lines.
  db->run("UPDATE \"accounts\" SET \"hidden\" = 1 WHERE \"id\" = ?", hidden);
  db->run("UPDATE \"accounts\" SET \"include_in_stats\" = 0 WHERE \"id\" = ?", excluded);
  const auto nw = repo->currentNetWorth(ledgerRow(ledger)).toJson();
  EXPECT_EQ(nw["assets_minor"], 1000);
  EXPECT_EQ(nw["liabilities_minor"], 0);
  EXPECT_EQ(nw["by_kind"].dump(), R"({"cash":1000})");
  EXPECT_EQ(nw["accounts"].size(), 1u);
}

TEST_F(AssetHistoryRepositoryTest, RatesConvertAndACurrencyWithoutRateIsListed) {
  FxRepository(*db).upsert("USD", "7.2");
  // A rate of 7.2 turns 1000 minor USD into 7200 minor CNY.
  account("美元", AccountKind::equity, 1000, "USD");  // 10.00 USD = 72.00 CNY
  account("欧元", AccountKind::cash, 300, "EUR");
  account("日元", AccountKind::cash, 200, "JPY");
  const auto nw = repo->currentNetWorth(ledgerRow(ledger)).toJson();
  EXPECT_EQ(nw["accounts"][0]["base_minor"], 7200);
  // The currencies without a rate are added at face value, 300 and 200, and listed in the JSON;
  // the stored row joins them with commas.
  EXPECT_EQ(nw["assets_minor"], 7200 + 300 + 200);
  EXPECT_EQ(nw["missing_fx"].dump(), R"(["EUR","JPY"])");
  repo->captureToday(ledger);
  EXPECT_EQ(rows().at(0).missingFx, "EUR,JPY");
  // Each computation starts from a fresh table: a rate added later clears the list.
  FxRepository(*db).upsert("EUR", "7.8");
  FxRepository(*db).upsert("JPY", "0.05");
  // Each computation reads the rates afresh, so once both rates exist the missing list is empty.
  EXPECT_EQ(repo->currentNetWorth(ledgerRow(ledger)).toJson()["missing_fx"].dump(), "[]");
}

// By the ledger's id: the same figures, each account's line handed on as it is read (the result
// keeps none); no ledger of that id gives nothing. A rate of a currency no counted account holds
// is not read, so even a broken one changes nothing.
TEST_F(AssetHistoryRepositoryTest, ReadByIdHandsEachLineOnAsItIsRead) {
  FxRepository(*db).upsert("USD", "7.2");
  // The malformed rate belongs to a currency that no counted account holds, so it is never read.
  db->exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('XTS', 'not a rate')");
  account("美元", AccountKind::equity, 1000, "USD");
  account("现金", AccountKind::cash, 300);
  std::vector<NetWorthLine> lines;
  const auto read = readNetWorth(*db, ledger, [&](const NetWorthLine& l) { lines.push_back(l); });
  ASSERT_TRUE(read);
  // The returned value has no account lines, since they go only to the callback. Putting the
  // collected lines back in gives a result equal to currentNetWorth.
  EXPECT_TRUE(read->accounts.empty());
  NetWorth whole = *read;
  whole.accounts = lines;
  EXPECT_EQ(whole, repo->currentNetWorth(ledgerRow(ledger)));
  EXPECT_EQ(whole.toJson()["assets_minor"], 7200 + 300);
  // An unknown id gives nullopt without ever calling the callback.
  EXPECT_EQ(readNetWorth(*db, 9999, [](const NetWorthLine&) { ADD_FAILURE(); }), std::nullopt);
}

TEST_F(AssetHistoryRepositoryTest, GroupsByNameAndUnknownGroupsAsUngrouped) {
  const int64_t other = db::insert(*db, LedgersCompanion().set(&Ledger::name, "旅行"));
  const int64_t bank = db::insert(*db, AccountGroupsCompanion()
                                           .set(&AccountGroup::ledgerId, ledger)
                                           .set(&AccountGroup::name, "银行")
                                           .set(&AccountGroup::baseKind, AccountKind::cash));
  const int64_t foreign = db::insert(*db, AccountGroupsCompanion()
                                              .set(&AccountGroup::ledgerId, other)
                                              .set(&AccountGroup::name, "别处")
                                              .set(&AccountGroup::baseKind, AccountKind::cash));
  const int64_t a = account("招行", AccountKind::cash, 100);
  const int64_t b = account("错挂", AccountKind::cash, 10);
  db->run("UPDATE \"accounts\" SET \"group_id\" = ? WHERE \"id\" = ?", bank, a);
  // The second account points at a group owned by another ledger. It counts as ungrouped in the
  // group sums, and its line's group is null.
  db->run("UPDATE \"accounts\" SET \"group_id\" = ? WHERE \"id\" = ?", foreign, b);
  const auto nw = repo->currentNetWorth(ledgerRow(ledger)).toJson();
  EXPECT_EQ(nw["by_group"].dump(), R"({"银行":100,"未分组":10})");
  EXPECT_EQ(nw["accounts"][0]["group"], "银行");
  EXPECT_TRUE(nw["accounts"][1]["group"].is_null());
}

TEST_F(AssetHistoryRepositoryTest, WatchGivesRowsFromTheFirstDayOnByDay) {
  account("现金", AccountKind::cash, 100);
  std::vector<std::vector<std::string>> seen;
  // Watches the ledger from a start day. The listener first receives an empty list, and later
  // results come as captures arrive.
  auto watcher = repo->watch(ledger, "2026-12-13");
  auto sub = watcher->listen([&](const auto& r) {
    ASSERT_TRUE(r.ok());
    std::vector<std::string> days;
    for (const auto& row : *r.value) days.push_back(row.day);
    seen.push_back(days);
  });
  // Captures on the 15th, then the 12th, then the 13th. The 12th comes before the start day, so it
  // is stored but never listed.
  for (int day : {15, 12, 13}) {
    fixed.set(DateTime::local(2026, 12, day, 9).ms);
    repo->captureToday(ledger);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.front().empty());
  // The last list is sorted by day whatever order the captures were made in.
  EXPECT_EQ(seen.back(), (std::vector<std::string>{"2026-12-13", "2026-12-15"}));
}

}  // namespace
}  // namespace vellumar
