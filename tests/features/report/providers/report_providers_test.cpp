// The report providers over a real ledger file: the window of 6/12/24 months, this month's and
// the composition month's lists, balance and asset history, flows, net-worth series and budget
// progress, each computed once per flush.
#include "features/report/providers/report_providers.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/report/report_fixture.h"
#include "shared/state/provider_watch.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// The base fixture writes rows on its own connection to the file, and the AppState opens the same
// file by path. The clock is fixed, so "this month" and every window derived from it stay the same
// on each run.
class ReportProvidersTest : public testing::ReportDbTest {
 protected:
  void SetUp() override {
    ReportDbTest::SetUp();
    state = AppState::open(path(), false);
  }
  void TearDown() override {
    // The state opened on the fixture's file is released before the base fixture's own teardown
    // runs.
    state.reset();
    ReportDbTest::TearDown();
  }
  // The fixture writes through its own connection, as another program would: tell the window.
  void refresh() {
    // Rows written on the fixture's connection leave the state no record of which tables changed.
    // Marking every table and then flushing makes each provider that is asked again recompute.
    testing::stateDb(*state).markAllTablesChanged();
    state->flushChanges();
  }
  template <class T>
  const T& valueOf(const ProviderKey<T>& key) {
    // A provider without data fails the test, naming the provider and its error. The static empty
    // T lets the caller still compare something instead of reading a null value.
    auto* p = state->get(key);
    EXPECT_TRUE(p->hasData()) << p->objectName().toStdString() << " " << p->errorText().toStdString();
    static const T empty{};
    return p->hasData() ? *p->value() : empty;
  }
  std::vector<std::string> flowMonths() {
    std::vector<std::string> out;
    for (const auto& f : valueOf(monthlyFlowsProvider)) out.push_back(f.month);
    return out;
  }

  // 15 December 2026 18:00 local. With 6 months the window is 1 July 2026 to 1 January 2027. With
  // the count the state starts with, the test below shows 1 January 2026 to 1 January 2027.
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 15, 18, 0)};
  std::unique_ptr<AppState> state;
};

TEST_F(ReportProvidersTest, TheDecemberWindowOfSixMonthsAndItsEmptyMonths) {
  // The window is half-open. 30 June 23:59:59 and 1 January 2027 fall out, while 1 July 00:00 and
  // 31 December 23:59:59 fall in. August, October and November have no flows, so they have no
  // entries.
  income("工资", 1000, DateTime::local(2026, 6, 30, 23, 59, 59));  // before the window
  expense("三餐", 2000, DateTime::local(2026, 7, 1));               // its first instant
  income("工资", 4000, DateTime::local(2026, 9, 10));
  expense("三餐", 8000, DateTime::local(2026, 12, 31, 23, 59, 59));
  expense("三餐", 16000, DateTime::local(2027, 1, 1));               // its end: out

  state->get(reportMonthsProvider)->set(6);
  const ReportWindow w = currentReportWindow(*state);
  EXPECT_EQ(w.start, DateTime::local(2026, 7, 1));
  EXPECT_EQ(w.end, DateTime::local(2027, 1, 1));
  EXPECT_EQ(valueOf(monthlyFlowsProvider),
            (std::vector<MonthFlow>{{"2026-07", 0, 2000}, {"2026-09", 4000, 0}, {"2026-12", 0, 8000}}));

  // Points whose assets and liabilities are both 0 are left out too.
  const int64_t cash = account("现金", AccountKind::cash, 0);
  const int64_t card = account("信用卡", AccountKind::liability, 0);
  // Cash 500 in August carries into September. October's cash 0 with no card row is all zero, so
  // it is dropped. The card's 300 in November carries into December.
  balanceRow(cash, "2026-08", 500);
  balanceRow(cash, "2026-10", 0);
  balanceRow(card, "2026-11", 300);
  refresh();
  EXPECT_EQ(valueOf(netWorthSeriesProvider),
            (std::vector<NetWorthPoint>{{"2026-08", 500, 0}, {"2026-09", 500, 0}, {"2026-11", 0, 300},
                                        {"2026-12", 0, 300}}));

  // A window without income or expense gives an empty list.
  fixed.set(DateTime::local(2030, 5, 1).ms);
  refresh();
  EXPECT_TRUE(valueOf(monthlyFlowsProvider).empty());
}

TEST_F(ReportProvidersTest, TheRangeMovesTheWindowAndTheAssetHistoryQuery) {
  expense("三餐", 100, DateTime::local(2025, 12, 20));
  expense("三餐", 200, DateTime::local(2026, 6, 20));
  expense("三餐", 300, DateTime::local(2026, 12, 1));
  // Asset days at both sides of the 2025 and 2026 year starts, so each window shows its first day
  // included and the day before it excluded.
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
    for (const auto& d : valueOf(assetHistoryProvider)) out.push_back(d.day);
    return out;
  };
  // With the months the state starts with, the window is January to December 2026. The December
  // 2025 expense and the days before 2026-01-01 fall out.
  EXPECT_EQ(flowMonths(), (std::vector<std::string>{"2026-06", "2026-12"}));
  EXPECT_EQ(days(), (std::vector<std::string>{"2026-01-01", "2026-07-01", "2026-12-15"}));
  // No refresh is needed: the flows and asset history follow the months provider itself and
  // requery when it changes.
  state->get(reportMonthsProvider)->set(24);
  EXPECT_EQ(flowMonths(), (std::vector<std::string>{"2025-12", "2026-06", "2026-12"}));
  EXPECT_EQ(days(), (std::vector<std::string>{"2025-01-01", "2026-01-01", "2026-07-01", "2026-12-15"}));
  state->get(reportMonthsProvider)->set(6);
  EXPECT_EQ(flowMonths(), (std::vector<std::string>{"2026-12"}));
  EXPECT_EQ(days(), (std::vector<std::string>{"2026-07-01", "2026-12-15"}));
}

// The budgets are total 3000.00, 外卖 500.00 and 餐饮 1000.00. Only December counts: 外卖 2000 and 三餐
// 3000 give a total of 5000, 外卖 2000, and 餐饮 5000 with both expenses counted under it.
TEST_F(ReportProvidersTest, ThisMonthsBudgetProgressFollowsWritesOncePerFlush) {
  const int64_t dining = categoryId("餐饮");
  BudgetRepository budgets(testing::stateDb(*state));
  budgets.upsert(ledger, std::nullopt, 300000);
  budgets.upsert(ledger, categoryId("外卖"), 50000);
  budgets.upsert(ledger, dining, 100000);
  expense("外卖", 2000, DateTime::local(2026, 12, 1));
  expense("三餐", 3000, DateTime::local(2026, 12, 15));
  expense("打车", 500, DateTime::local(2026, 11, 30, 23, 59, 59));  // last month
  expense("打车", 700, DateTime::local(2027, 1, 1));                 // next month's first instant
  refresh();

  auto* progress = state->get(budgetProgressProvider);
  EXPECT_EQ(valueOf(budgetProgressProvider),
            (std::vector<BudgetProgress>{{"总支出", 300000, 5000}, {"餐饮 / 外卖", 50000, 2000},
                                         {"餐饮", 100000, 5000}}));
  std::vector<std::vector<BudgetProgress>> seen;
  QObject owner;
  // The callback records each value the progress provider announces, so the test can count the
  // announcements.
  onProvidersChanged(&owner, {progress}, [&] { seen.push_back(*progress->value()); });
  // The transaction repository's own write (on the window's connection) reaches the list and with
  // it the progress, in the flush after the write.
  TxDraft d;
  d.amountMinor = 100;
  d.occurredAt = DateTime::local(2026, 12, 16);
  d.categoryId = categoryId("外卖");
  // This write goes through the state's own connection, so the state learns of it without
  // markAllTablesChanged. It still waits for the next flush.
  TransactionRepository(testing::stateDb(*state)).add(ledger, d);
  EXPECT_TRUE(seen.empty());
  state->flushChanges();
  ASSERT_EQ(seen.size(), 1u);
  // 外卖 goes from 2000 to 2100 after the added 100 on 16 December.
  EXPECT_EQ(seen.back()[1], (BudgetProgress{"餐饮 / 外卖", 50000, 2100}));
  // A write elsewhere that changes nothing of it is not announced again.
  writeSetting(*state, "privacy_mode", "on");
  state->flushChanges();
  EXPECT_EQ(seen.size(), 1u);

  // One provider per period: asked for twice, one query.
  EXPECT_EQ(state->get(periodTxProvider, "2026-12"), state->get(periodTxProvider, "2026-12"));
  // December holds 2000, 3000 and the added 100. The year 2026 also holds 30 November's 500. 1
  // January 2027 is in neither.
  EXPECT_EQ(state->get(periodTxProvider, "2026-12")->value()->size(), 3u);
  EXPECT_EQ(state->get(periodTxProvider, "2026")->value()->size(), 4u);
  EXPECT_EQ(valueOf(thisMonthTxProvider).size(), 3u);
  // A malformed period throws at the lookup, before any provider is made.
  EXPECT_THROW(state->get(periodTxProvider, "2026-xx"), ArgumentError);
}

TEST_F(ReportProvidersTest, ExchangeRatesArriveLater) {
  // A USD account and a USD expense, with no USD rate stored yet.
  const int64_t usd = account("美元户", AccountKind::cash, 0, "USD");
  balanceRow(usd, "2026-12", 10000);
  expense("三餐", 1000, DateTime::local(2026, 12, 2), "USD");
  // No rate yet: USD counts 1:1.
  EXPECT_EQ(valueOf(monthlyFlowsProvider), (std::vector<MonthFlow>{{"2026-12", 0, 1000}}));
  EXPECT_EQ(valueOf(netWorthSeriesProvider).back(), (NetWorthPoint{"2026-12", 10000, 0}));
  // The rate is given as text. After the flush, 1000 becomes 7100 and 10000 becomes 71000.
  FxRepository(testing::stateDb(*state)).upsert("USD", "7.1", /*manual=*/true);
  state->flushChanges();
  EXPECT_EQ(valueOf(monthlyFlowsProvider), (std::vector<MonthFlow>{{"2026-12", 0, 7100}}));
  EXPECT_EQ(valueOf(netWorthSeriesProvider).back(), (NetWorthPoint{"2026-12", 71000, 0}));
}

// Three accounts in the current ledger and one in another. The hidden account is marked for stats,
// so it still counts: 100 + 20 = 120. The other ledger's 9000 is left out.
TEST_F(ReportProvidersTest, AccountsOfTheLedgerOnlyAndHiddenOnesCount) {
  const int64_t other = LedgerRepository(*db).create("另一个", "CNY");
  const int64_t mine = account("现金", AccountKind::cash, 0);
  const int64_t hidden = account("藏起来", AccountKind::cash, 0);
  const int64_t theirs = account("别人的", AccountKind::cash, 0, "CNY", other);
  setAccountFlags(hidden, true, true);
  balanceRow(mine, "2026-12", 100);
  balanceRow(hidden, "2026-12", 20);
  balanceRow(theirs, "2026-12", 9000);
  refresh();
  EXPECT_EQ(valueOf(netWorthSeriesProvider), (std::vector<NetWorthPoint>{{"2026-12", 120, 0}}));
  EXPECT_EQ(valueOf(balanceHistoryProvider).size(), 2u);

  // Switching the ledger through the state's connection moves every provider to the other ledger.
  // There, only its 9000 row counts, and it has no budgets.
  LedgerRepository(testing::stateDb(*state)).switchTo(other);
  state->flushChanges();
  EXPECT_EQ(valueOf(netWorthSeriesProvider), (std::vector<NetWorthPoint>{{"2026-12", 9000, 0}}));
  EXPECT_EQ(valueOf(balanceHistoryProvider).size(), 1u);
  EXPECT_TRUE(valueOf(budgetProgressProvider).empty());
}

TEST_F(ReportProvidersTest, WithoutACurrentLedgerEverythingIsLoading) {
  expense("三餐", 100, DateTime::local(2026, 12, 2));
  ASSERT_TRUE(state->get(monthlyFlowsProvider)->hasData());
  // Another process removed every ledger (the window never does).
  db->exec("DELETE FROM ledgers");
  refresh();
  for (ProviderBase* p : std::initializer_list<ProviderBase*>{
           state->get(monthlyFlowsProvider), state->get(netWorthSeriesProvider), state->get(budgetProgressProvider),
           state->get(thisMonthTxProvider), state->get(shareMonthTxProvider), state->get(assetHistoryProvider),
           state->get(balanceHistoryProvider), state->get(assetRecordsProvider), state->get(investmentPnlsProvider)})
    EXPECT_TRUE(p->isLoading()) << p->objectName().toStdString();
}

TEST_F(ReportProvidersTest, TheCompositionMonthAndTheRecordLists) {
  expense("三餐", 100, DateTime::local(2026, 12, 2));
  expense("三餐", 200, DateTime::local(2026, 10, 2));
  // The composition month starts at the first instant of now's month, 1 December 2026, so only the
  // December expense is listed.
  EXPECT_EQ(*state->get(reportShareMonthProvider)->value(), DateTime::local(2026, 12, 1));
  EXPECT_EQ(valueOf(shareMonthTxProvider).size(), 1u);
  // Setting October lists only October's expense of 200.
  state->get(reportShareMonthProvider)->set(DateTime::local(2026, 10, 1));
  ASSERT_EQ(valueOf(shareMonthTxProvider).size(), 1u);
  EXPECT_EQ(valueOf(shareMonthTxProvider).at(0).amountMinor, 200);

  // Both repositories write on the state's connection, so a flush alone brings the new rows to
  // their providers.
  AssetRecordRepository(testing::stateDb(*state)).save(ledger, "2026", {.netWorthMinor = 5});
  InvestmentPnlRepository(testing::stateDb(*state)).save({.assetClass = "个股", .channel = "A 股券商", .ledgerId = ledger,
                                                   .pnlMinor = 1, .year = 2026});
  state->flushChanges();
  EXPECT_EQ(valueOf(assetRecordsProvider).size(), 1u);
  EXPECT_EQ(valueOf(investmentPnlsProvider).size(), 1u);
}

}  // namespace
}  // namespace vellumar
