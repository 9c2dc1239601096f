/*
 * Tests CurrentTxListWatcher, which lists the current ledger's transactions under a filter and
 * emits again when the current ledger, the filter or the transactions change. The first test
 * follows one listener through a write, a ledger switch and two keyword filters, and checks that
 * an unrelated setting causes no emission. The second test uses a current-ledger watcher whose
 * query throws, and shows that this yields one result with neither value nor error, and no ledger
 * id.
 */
#include "features/transaction/data/current_tx_list_watcher.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "features/support/bookkeeping_fixture.h"

namespace vellumar {
namespace {

TEST(CurrentTxListWatcher, FollowsLedgerFilterAndWrites) {
  testing::ScopedTz tz("Asia/Shanghai");
  testing::BookkeepingDb b;
  TransactionRepository repo(*b.db);
  const int64_t first = b.defaultLedger();
  const int64_t second = b.ledgers.create("旅行", "CNY");
  const int64_t meals = b.db->queryInt("SELECT id FROM categories WHERE name = '三餐' AND ledger_id = ?", first).value();
  auto add = [&](int64_t ledger, const char* note, DateTime at) {
    TxDraft d;
    d.amountMinor = 100;
    d.occurredAt = at;
    d.categoryId = meals;
    d.note = note;
    return repo.add(ledger, d);
  };
  const int64_t a = add(first, "午饭", DateTime::local(2026, 12, 2));
  const int64_t c = add(second, "机票", DateTime::local(2026, 12, 3));

  // Listening emits once right away with {a}: c belongs to the second ledger, and both fall in
  // December's month filter.
  auto current = b.ledgers.watchCurrent();
  CurrentTxListWatcher list(*b.db, *current, TxFilter::monthOf(DateTime::local(2026, 12, 9)));
  std::vector<std::vector<int64_t>> seen;
  auto sub = list.listen([&](const CurrentTxListWatcher::Result& r) {
    ASSERT_TRUE(r.ok());
    std::vector<int64_t> ids;
    for (const auto& t : *r.value) ids.push_back(t.id);
    seen.push_back(ids);
  });
  EXPECT_EQ(list.ledgerId(), first);

  b.settings.set("privacy_mode", "on");  // unrelated: no re-scope, no emission
  EXPECT_EQ(seen.size(), 1u);

  const int64_t a2 = add(first, "晚饭", DateTime::local(2026, 12, 4));
  b.ledgers.switchTo(second);
  list.setFilter(list.filter().copyWith({.keyword = [] { return std::optional<std::string>("机"); }}));
  list.setFilter(list.filter().copyWith({.keyword = [] { return std::optional<std::string>("饭"); }}));
  // The trace runs as follows: {a} on subscribe; after a2 is added, {a2, a}, newest first; after
  // the switch, {c}; with "机", which matches "机票", {c}; with "饭", which matches nothing in the
  // second ledger, {}.
  EXPECT_EQ(seen, (std::vector<std::vector<int64_t>>{{a}, {a2, a}, {c}, {c}, {}}));
  EXPECT_EQ(list.ledgerId(), second);
}

TEST(CurrentTxListWatcher, LoadingWithoutCurrentLedger) {
  testing::BookkeepingDb b;
  // A current-ledger watcher whose query fails stands for "no current ledger".
  db::QueryWatcher<Ledger> none(*b.db, {"ledgers"}, []() -> Ledger { throw StateError("no ledger"); });
  CurrentTxListWatcher list(*b.db, none, TxFilter::monthOf(DateTime::local(2026, 12, 9)));
  int calls = 0;
  auto sub = list.listen([&](const CurrentTxListWatcher::Result& r) {
    ++calls;
    // A result with neither a value nor an error is the loading state.
    EXPECT_FALSE(r.value);
    EXPECT_FALSE(r.error);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(list.ledgerId(), std::nullopt);
}

}  // namespace
}  // namespace vellumar
