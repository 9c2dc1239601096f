/*
 * Checks ReportWatchers, which derives report lists from the bookkeeping watchers, the asset
 * history repository and the FX table watcher. A months setting and the fixed clock pick the
 * window, and each watcher recomputes when the database, the rates, the current ledger or a chosen
 * month changes. Covered are the window edges, monthly flows, the net worth series, this month's
 * budget progress, the shared per-period transaction lists, rates that arrive later, the ledger
 * scope, the loading state without a ledger, and the composition month and record lists.
 */
#include "features/report/data/report_watchers.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/report/report_fixture.h"

namespace vellumar {
namespace {

class ReportWatchersTest : public testing::ReportDbTest {
 protected:
  // Built in dependency order: BookkeepingWatchers needs the repositories and the FX watcher, and
  // ReportWatchers needs all of them.
  void SetUp() override {
    ReportDbTest::SetUp();
    settings = std::make_unique<SettingsRepository>(*db);
    repos = std::make_unique<BookkeepingRepositories>(*db, *settings);
    fx = fxTableProvider(*db);
    book = std::make_unique<BookkeepingWatchers>(*repos, fx.get());
    history = std::make_unique<AssetHistoryRepository>(*db);
    reports = std::make_unique<ReportWatchers>(*db, *book, *history, fx.get());
  }
  // Reset in reverse order of construction, so each object goes before the ones it was given.
  void TearDown() override {
    reports.reset();
    history.reset();
    book.reset();
    fx.reset();
    repos.reset();
    settings.reset();
    ReportDbTest::TearDown();
  }

  template <class W>
  static bool loading(const W& w) {
    // Loading means there is neither a value nor an error.
    return !w.current().value && !w.current().error;
  }
  std::vector<std::string> flowMonths() {
    std::vector<std::string> out;
    // Dereferences the value without checking it, so only call this once the flows have loaded.
    for (const auto& f : *reports->monthlyFlows.current().value) out.push_back(f.month);
    return out;
  }

  // The clock sits in December 2026, so the window always ends at 2027-01-01 exclusive.
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 15, 18, 0)};
  std::unique_ptr<SettingsRepository> settings;
  std::unique_ptr<BookkeepingRepositories> repos;
  std::unique_ptr<FxTableWatcher> fx;
  std::unique_ptr<BookkeepingWatchers> book;
  std::unique_ptr<AssetHistoryRepository> history;
  std::unique_ptr<ReportWatchers> reports;
};

TEST_F(ReportWatchersTest, TheDecemberWindowOfSixMonthsAndItsEmptyMonths) {
  income("工资", 1000, DateTime::local(2026, 6, 30, 23, 59, 59));  // before the window
  expense("三餐", 2000, DateTime::local(2026, 7, 1));               // its first instant
  income("工资", 4000, DateTime::local(2026, 9, 10));
  expense("三餐", 8000, DateTime::local(2026, 12, 31, 23, 59, 59));
  expense("三餐", 16000, DateTime::local(2027, 1, 1));               // its end: out

  // Six months ending with the clock's month: July through December 2026, as checked below.
  reports->months.set(6);
  const ReportWindow w = reports->window();
  EXPECT_EQ(w.start, DateTime::local(2026, 7, 1));
  EXPECT_EQ(w.end, DateTime::local(2027, 1, 1));
  ASSERT_TRUE(reports->monthlyFlows.current().ok());
  // Months without income or expense (August, October, November) are omitted. Each entry is month,
  // income, expense.
  EXPECT_EQ(*reports->monthlyFlows.current().value,
            (std::vector<MonthFlow>{{"2026-07", 0, 2000}, {"2026-09", 4000, 0}, {"2026-12", 0, 8000}}));

  // Points whose assets and liabilities are both 0 are left out too.
  const int64_t cash = account("现金", AccountKind::cash, 0);
  const int64_t card = account("信用卡", AccountKind::liability, 0);
  // This cash balance carries into September, which has no row of its own.
  balanceRow(cash, "2026-08", 500);
  // In October cash is 0 and the card has no row yet, so assets and liabilities are both 0 and the
  // point is dropped.
  balanceRow(cash, "2026-10", 0);
  // The liability balance appears from November and carries into December.
  balanceRow(card, "2026-11", 300);
  ASSERT_TRUE(reports->netWorthSeries.current().ok());
  EXPECT_EQ(*reports->netWorthSeries.current().value,
            (std::vector<NetWorthPoint>{{"2026-08", 500, 0}, {"2026-09", 500, 0}, {"2026-11", 0, 300},
                                        {"2026-12", 0, 300}}));

  // A window without income or expense gives an empty list.
  fixed.set(DateTime::local(2030, 5, 1).ms);
  // Moves the window to December 2029 through May 2030, which holds no transactions.
  reports->monthlyFlows.refresh();
  EXPECT_TRUE(reports->monthlyFlows.current().value->empty());
}

TEST_F(ReportWatchersTest, TheRangeMovesTheWindowAndTheAssetHistoryQuery) {
  expense("三餐", 100, DateTime::local(2025, 12, 20));
  expense("三餐", 200, DateTime::local(2026, 6, 20));
  expense("三餐", 300, DateTime::local(2026, 12, 1));
  for (const char* day : {"2024-12-31", "2025-01-01", "2026-01-01", "2026-07-01", "2026-12-15"}) {
    db::insert(*db, AssetDailyCompanion()
                        .set(&AssetDay::ledgerId, ledger)
                        .set(&AssetDay::day, std::string(day))
                        .set(&AssetDay::baseCurrency, std::string("CNY"))
                        .set(&AssetDay::assetsMinor, int64_t{1})
                        .set(&AssetDay::liabilitiesMinor, int64_t{0})
                        .set(&AssetDay::netMinor, int64_t{1})
                        .set(&AssetDay::accountsJson, std::string("[]")));
  }
  auto days = [&] {
    std::vector<std::string> out;
    for (const auto& d : *reports->assetHistory.current().value) out.push_back(d.day);
    return out;
  };
  // With the default range both lists start at 2026-01-01, so the 2025 expense and asset days are
  // out.
  EXPECT_EQ(flowMonths(), (std::vector<std::string>{"2026-06", "2026-12"}));
  EXPECT_EQ(days(), (std::vector<std::string>{"2026-01-01", "2026-07-01", "2026-12-15"}));
  // Twenty-four months start the window at 2025-01-01: 2025-01-01 is in, 2024-12-31 is not.
  reports->months.set(24);
  EXPECT_EQ(flowMonths(), (std::vector<std::string>{"2025-12", "2026-06", "2026-12"}));
  EXPECT_EQ(days(), (std::vector<std::string>{"2025-01-01", "2026-01-01", "2026-07-01", "2026-12-15"}));
  reports->months.set(6);
  // Six months start at 2026-07-01, which drops the June expense but keeps the 2026-07-01 asset
  // day.
  EXPECT_EQ(flowMonths(), (std::vector<std::string>{"2026-12"}));
  EXPECT_EQ(days(), (std::vector<std::string>{"2026-07-01", "2026-12-15"}));
}

TEST_F(ReportWatchersTest, ThisMonthsBudgetProgressFollowsWritesAndItsListIsShared) {
  const int64_t dining = categoryId("餐饮");
  // A budget without a category is the total over all expenses this month.
  repos->budgets.upsert(ledger, std::nullopt, 300000);
  repos->budgets.upsert(ledger, categoryId("外卖"), 50000);
  repos->budgets.upsert(ledger, dining, 100000);
  expense("外卖", 2000, DateTime::local(2026, 12, 1));
  expense("三餐", 3000, DateTime::local(2026, 12, 15));
  expense("打车", 500, DateTime::local(2026, 11, 30, 23, 59, 59));  // last month
  expense("打车", 700, DateTime::local(2027, 1, 1));                 // next month's first instant

  ASSERT_TRUE(reports->budgetProgress.current().ok());
  // The total is 2000 + 3000 = 5000, and the November and January taxi rides fall outside the
  // month. 餐饮 also reaches 5000, so its spending includes the child category 外卖.
  EXPECT_EQ(*reports->budgetProgress.current().value,
            (std::vector<BudgetProgress>{{"总支出", 300000, 5000}, {"餐饮 / 外卖", 50000, 2000},
                                         {"餐饮", 100000, 5000}}));
  std::vector<std::vector<BudgetProgress>> seen;
  auto sub = reports->budgetProgress.listen([&](const auto& r) {
    if (r.ok()) seen.push_back(*r.value);
  });
  // The transaction repository's own write reaches the list, and with it the progress.
  TxDraft d;
  d.amountMinor = 100;
  d.occurredAt = DateTime::local(2026, 12, 16);
  d.categoryId = categoryId("外卖");
  // Written through TransactionRepository, not the test helpers, so the update must come from the
  // database's own change notice.
  TransactionRepository(*db).add(ledger, d);
  // One entry came on listening and one after the write; 外卖 rose from 2000 to 2100.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back()[1], (BudgetProgress{"餐饮 / 外卖", 50000, 2100}));
  // A write elsewhere that changes nothing of it is not announced again.
  settings->set("privacy_mode", "on");
  EXPECT_EQ(seen.size(), 2u);

  // One query per (from, to): this month's list is the month period's list.
  EXPECT_EQ(reports->periodTx("2026-12"), reports->rangeTx(monthRange(clock::now())));
  EXPECT_EQ(reports->periodTx("2026-12")->current().value->size(), 3u);
  // The year also holds the 30 November taxi ride, for 4 in all; the 2027-01-01 ride is out.
  EXPECT_EQ(reports->periodTx("2026")->current().value->size(), 4u);
  // A period that is neither a year nor a month is refused.
  EXPECT_THROW(reports->periodTx("2026-xx"), ArgumentError);
}

TEST_F(ReportWatchersTest, ExchangeRatesArriveLater) {
  const int64_t usd = account("美元户", AccountKind::cash, 0, "USD");
  balanceRow(usd, "2026-12", 10000);
  expense("三餐", 1000, DateTime::local(2026, 12, 2), "USD");
  // No rate yet: USD counts 1:1.
  EXPECT_EQ(*reports->monthlyFlows.current().value, (std::vector<MonthFlow>{{"2026-12", 0, 1000}}));
  EXPECT_EQ(reports->netWorthSeries.current().value->back(), (NetWorthPoint{"2026-12", 10000, 0}));
  // A manual rate of 7.1 makes 1000 become 7100 and 10000 become 71000, with no refresh call,
  // because the FX write reaches the watchers.
  FxRepository(*db).upsert("USD", "7.1", /*manual=*/true);
  EXPECT_EQ(*reports->monthlyFlows.current().value, (std::vector<MonthFlow>{{"2026-12", 0, 7100}}));
  EXPECT_EQ(reports->netWorthSeries.current().value->back(), (NetWorthPoint{"2026-12", 71000, 0}));
}

TEST_F(ReportWatchersTest, AccountsOfTheLedgerOnlyAndHiddenOnesCount) {
  SettingsRepository s(*db);
  const int64_t other = LedgerRepository(*db, s).create("另一个", "CNY");
  const int64_t mine = account("现金", AccountKind::cash, 0);
  const int64_t hidden = account("藏起来", AccountKind::cash, 0);
  const int64_t theirs = account("别人的", AccountKind::cash, 0, "CNY", other);
  setAccountFlags(hidden, true, true);
  balanceRow(mine, "2026-12", 100);
  balanceRow(hidden, "2026-12", 20);
  balanceRow(theirs, "2026-12", 9000);
  // The hidden account's 20 adds to 100, giving 120, while the other ledger's 9000 is excluded.
  EXPECT_EQ(*reports->netWorthSeries.current().value, (std::vector<NetWorthPoint>{{"2026-12", 120, 0}}));
  EXPECT_EQ(reports->balanceHistory.current().value->size(), 2u);

  // Switching the current ledger re-scopes every watcher; the other ledger has no budgets, so
  // progress is empty.
  repos->ledgers.switchTo(other);
  EXPECT_EQ(*reports->netWorthSeries.current().value, (std::vector<NetWorthPoint>{{"2026-12", 9000, 0}}));
  EXPECT_EQ(reports->balanceHistory.current().value->size(), 1u);
  EXPECT_TRUE(reports->budgetProgress.current().value->empty());
}

TEST_F(ReportWatchersTest, WithoutACurrentLedgerEverythingIsLoading) {
  expense("三餐", 100, DateTime::local(2026, 12, 2));
  ASSERT_TRUE(reports->monthlyFlows.current().ok());
  // Another process removed every ledger (the window never does).
  db->exec("DELETE FROM ledgers");
  db->markTablesChanged({"ledgers"});
  // Every watcher reports loading rather than an error or a stale value.
  EXPECT_TRUE(loading(reports->monthlyFlows));
  EXPECT_TRUE(loading(reports->netWorthSeries));
  EXPECT_TRUE(loading(reports->budgetProgress));
  EXPECT_TRUE(loading(reports->thisMonthTx));
  EXPECT_TRUE(loading(reports->shareMonthTx));
  EXPECT_TRUE(loading(reports->assetHistory));
  EXPECT_TRUE(loading(reports->balanceHistory));
  EXPECT_TRUE(loading(reports->assetRecords));
  EXPECT_TRUE(loading(reports->investmentPnls));
}

TEST_F(ReportWatchersTest, TheCompositionMonthAndTheRecordLists) {
  expense("三餐", 100, DateTime::local(2026, 12, 2));
  expense("三餐", 200, DateTime::local(2026, 10, 2));
  // Before any choice the composition month is the first day of the clock's month.
  EXPECT_EQ(reports->shareMonth.get(), DateTime::local(2026, 12, 1));
  EXPECT_EQ(reports->shareMonthTx.current().value->size(), 1u);
  // Moving the month swaps the list to October, whose only expense is 200.
  reports->shareMonth.set(DateTime::local(2026, 10, 1));
  ASSERT_EQ(reports->shareMonthTx.current().value->size(), 1u);
  EXPECT_EQ(reports->shareMonthTx.current().value->at(0).amountMinor, 200);

  // The record lists follow writes made through fresh repository objects.
  AssetRecordRepository(*db).save(ledger, "2026", {.netWorthMinor = 5});
  InvestmentPnlRepository(*db).save({.assetClass = "个股", .channel = "A 股券商", .ledgerId = ledger, .pnlMinor = 1,
                                     .year = 2026});
  EXPECT_EQ(reports->assetRecords.current().value->size(), 1u);
  EXPECT_EQ(reports->investmentPnls.current().value->size(), 1u);
}

}  // namespace
}  // namespace vellumar
