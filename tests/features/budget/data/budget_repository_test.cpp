/*
 * Tests BudgetRepository on a BookkeepingDb. upsert keeps at most one budget per ledger and
 * category, where a null category is the total budget, and list puts the total before category
 * budgets. watch emits on each write, and remove reports how many rows it deleted. The last test
 * hooks SQLite's statement trace to run a second connection's insert in the middle of an upsert,
 * and expects that insert to be refused as busy.
 */
#include "features/budget/data/budget_repository.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "features/support/bookkeeping_fixture.h"

namespace vellumar {
namespace {

using testing::BookkeepingDb;

TEST(BudgetRepository, UpsertKeepsOneRowPerLedgerAndCategory) {
  BookkeepingDb t;
  const int64_t l = t.defaultLedger();
  const int64_t other = t.ledgers.create("另一个", "CNY");
  EXPECT_TRUE(t.budgets.list(l).empty());
  const int64_t food = t.categories.tree(l).roots(CategoryType::expense).at(0).id;

  t.budgets.upsert(l, std::nullopt, 300000);
  // Same ledger and null category: the amount is replaced, no second row.
  t.budgets.upsert(l, std::nullopt, 250000);
  t.budgets.upsert(l, food, 80000);
  t.budgets.upsert(l, food, 90000);
  // Another ledger's total budget is kept apart from ledger l's.
  t.budgets.upsert(other, std::nullopt, 1000);

  const auto list = t.budgets.list(l);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].categoryId, std::nullopt);
  EXPECT_EQ(list[0].amountMinor, 250000);
  EXPECT_EQ(list[1].categoryId, food);
  EXPECT_EQ(list[1].amountMinor, 90000);
  EXPECT_EQ(t.budgets.list(other).size(), 1u);
}

TEST(BudgetRepository, WatchSeesUpsertsAndDeleteIsImmediate) {
  BookkeepingDb t;
  auto w = t.budgets.watch(1);
  std::vector<std::vector<Budget>> seen;
  auto sub = w->listen([&](const auto& r) { seen.push_back(*r.value); });
  t.budgets.upsert(1, std::nullopt, 5000);
  t.budgets.upsert(1, std::nullopt, 6000);
  // Two upserts give three entries, so listening delivers one value besides the one per write.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.back().at(0).amountMinor, 6000);
  const int64_t id = seen.back().at(0).id;
  // The watch sees the removal at once, with no flush; a second remove of the same id finds
  // nothing and returns 0.
  EXPECT_EQ(t.budgets.remove(id), 1);
  EXPECT_TRUE(w->current().value->empty());
  EXPECT_EQ(t.budgets.remove(id), 0);
}

// Another process (an agent's server) may write the same file. The upsert's look-up and its insert
// run in one write transaction, so no other writer can slip a second total budget in between.
TEST(BudgetRepository, UpsertHoldsTheWriteLockFromLookUpToInsert) {
  BookkeepingDb t;
  // A second connection to the same file stands in for the other process.
  db::Database agent(t.db->path());
  // With no busy wait, a locked file makes the agent's insert fail at once with SQLITE_BUSY rather
  // than stall the test.
  sqlite3_busy_timeout(agent.handle(), 0);

  struct Race {
    db::Database* agent;
    bool tried = false;
    std::string outcome = {};
  } race{&agent};
  // Runs the other writer at the moment the upsert starts its look-up of the budget.
  sqlite3_trace_v2(
      t.db->handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* ctx, void* stmt, void*) -> int {
        auto* r = static_cast<Race*>(ctx);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        // The trace fires before each statement; only the first one starting with the budgets
        // select, the upsert's look-up, triggers the race.
        if (r->tried || !sql || std::string(sql).find("SELECT * FROM \"budgets\"") != 0) return 0;
        r->tried = true;
        try {
          r->agent->run("INSERT INTO budgets (ledger_id, category_id, amount_minor) VALUES (1, NULL, 1)");
          r->outcome = "written";
        } catch (const db::SqliteError& e) {
          // Any other failure keeps its message, so a failed expectation shows what went wrong.
          r->outcome = e.primaryCode() == SQLITE_BUSY ? "busy" : e.what();
        }
        return 0;
      },
      &race);
  t.budgets.upsert(1, std::nullopt, 5000);
  // Unhooks the callback, whose context is a local, before the handle is used again by list().
  sqlite3_trace_v2(t.db->handle(), 0, nullptr, nullptr);

  EXPECT_TRUE(race.tried);
  EXPECT_EQ(race.outcome, "busy");
  const auto list = t.budgets.list(1);
  ASSERT_EQ(list.size(), 1u);
  // Only the upsert's row exists; the agent's insert of amount 1 never landed.
  EXPECT_EQ(list[0].amountMinor, 5000);
}

}  // namespace
}  // namespace vellumar
