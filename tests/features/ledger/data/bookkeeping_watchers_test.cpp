/*
 * Checks that the ledger-scoped watchers of BookkeepingWatchers follow the current ledger: each
 * list re-scopes only when the current ledger's id changes, while writes to its own tables refresh
 * it in place. The balance summary also reacts to accounts, groups and exchange rates, through the
 * rate provider passed at construction. Unrelated settings and renames must leave scope counts and
 * emission counters unchanged. When the file holds no ledger, the current-ledger watcher reports
 * an error and every scoped watcher falls back to loading until a ledger exists again.
 */
#include "features/ledger/data/bookkeeping_watchers.h"

#include <gtest/gtest.h>

#include "features/support/bookkeeping_fixture.h"

namespace vellumar {
namespace {

using testing::BookkeepingDb;

// Members initialise in declaration order, so repos exists over the fixture's database and
// settings before the watchers are built from it.
struct Watched : BookkeepingDb {
  BookkeepingRepositories repos{*db, settings};
  std::unique_ptr<BookkeepingWatchers> w = std::make_unique<BookkeepingWatchers>(repos);
};

// Dereferences the current value without checking it, so callers first assert that current() is
// ok.
std::vector<std::string> accountNames(const LedgerScopedWatcher<std::vector<Account>>& w) {
  std::vector<std::string> out;
  for (const auto& a : *w.current().value) out.push_back(a.name);
  return out;
}

TEST(BookkeepingWatchers, ListsFollowTheCurrentLedgerAndIgnoreUnrelatedSettings) {
  Watched t;
  const int64_t other = t.ledgers.create("副业", "USD");
  t.accounts.add(t.defaultLedger(), t.draft("钱包"));
  t.accounts.add(other, t.draft("美元卡", AccountKind::cash, 100, "USD"));
  // A whole-ledger budget (no category) on the other ledger, so the default ledger's budget list
  // starts empty and shows it only after the switch.
  t.budgets.upsert(other, std::nullopt, 1000);
  ASSERT_TRUE(t.w->accounts.current().ok());
  EXPECT_EQ(t.w->accounts.ledgerId(), t.defaultLedger());
  EXPECT_EQ(accountNames(t.w->accounts), std::vector<std::string>{"钱包"});
  EXPECT_TRUE(t.w->budgets.current().value->empty());

  int accountEmissions = 0;
  auto sub = t.w->accounts.listen([&](const auto&) { ++accountEmissions; });
  // Zeroed again because subscribing already counted one call, and only later emissions matter
  // here.
  accountEmissions = 0;

  // An unrelated setting re-runs the current-ledger query but re-scopes nothing.
  t.settings.set("privacy_mode", "on");
  // A scope count of 1 means each watcher has bound to a ledger only once, at construction.
  EXPECT_EQ(t.w->accounts.scopeCount(), 1);
  EXPECT_EQ(t.w->categoryTree.scopeCount(), 1);
  EXPECT_EQ(t.w->budgets.scopeCount(), 1);
  EXPECT_EQ(t.w->accountGroups.scopeCount(), 1);
  EXPECT_EQ(accountEmissions, 0);
  // Renaming the current ledger keeps its id: no re-scope either.
  t.ledgers.rename(t.defaultLedger(), "日常开销", "CNY");
  EXPECT_EQ(t.w->accounts.scopeCount(), 1);
  EXPECT_EQ(t.w->currentLedger->current().value->name, "日常开销");

  t.ledgers.switchTo(other);
  // The switch changes the ledger id, the one thing that re-scopes, so the count moves from 1 to
  // 2.
  EXPECT_EQ(t.w->accounts.scopeCount(), 2);
  EXPECT_EQ(t.w->accounts.ledgerId(), other);
  EXPECT_EQ(accountNames(t.w->accounts), std::vector<std::string>{"美元卡"});
  EXPECT_EQ(t.w->budgets.current().value->size(), 1u);
  EXPECT_EQ(t.w->categoryTree.current().value->all().size(), t.categories.listAll(other).size());
  EXPECT_EQ(t.w->categoryTree.current().value->all().begin()->second.ledgerId, other);

  // Writes to the scoped tables reach the lists.
  t.accounts.add(other, t.draft("港币卡", AccountKind::cash, 0, "HKD"));
  EXPECT_EQ(accountNames(t.w->accounts), (std::vector<std::string>{"美元卡", "港币卡"}));
  // The first expense entry of the picker, archived next; it must drop out of the refreshed pick
  // list.
  const int64_t food = t.w->categoryTree.current().value->pickList(CategoryType::expense).at(0).id;
  t.categories.setArchived(food, true);
  for (const auto& c : t.w->categoryTree.current().value->pickList(CategoryType::expense)) EXPECT_NE(c.id, food);
  t.groups.add(AccountKind::equity, other, "美股");
  ASSERT_EQ(t.w->accountGroups.current().value->size(), 1u);

  const auto ids = [&] {
    std::vector<int64_t> out;
    for (const auto& l : *t.w->ledgers->current().value) out.push_back(l.id);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<int64_t>{1, other}));
  // Deleting the current ledger falls back to the default one.
  t.ledgers.remove(other);
  EXPECT_EQ(ids(), (std::vector<int64_t>{1}));
  EXPECT_EQ(t.w->accounts.ledgerId(), t.defaultLedger());
  EXPECT_EQ(accountNames(t.w->accounts), std::vector<std::string>{"钱包"});
}

TEST(BookkeepingWatchers, BalanceSummaryFollowsAccountsGroupsRatesAndTheLedger) {
  BookkeepingDb t;
  auto fx = fxTableProvider(*t.db);
  BookkeepingRepositories repos(*t.db, t.settings);
  auto w = std::make_unique<BookkeepingWatchers>(repos, fx.get());
  ASSERT_TRUE(w->balanceSummary.current().ok());
  EXPECT_EQ(w->balanceSummary.current().value->assetsMinor, 0);

  std::vector<BalanceSummary> seen;
  auto sub = w->balanceSummary.listen([&](const auto& r) {
    if (r.ok()) seen.push_back(*r.value);
  });
  t.accounts.add(t.defaultLedger(), t.draft("现金", AccountKind::cash, 10000));
  t.accounts.add(t.defaultLedger(), t.draft("美元", AccountKind::cash, 100, "USD"));
  // With no USD rate yet, the 100 minor units are added as they stand: 10000 + 100 = 10100, and
  // USD is listed as missing.
  EXPECT_EQ(w->balanceSummary.current().value->assetsMinor, 10100);
  EXPECT_EQ(w->balanceSummary.current().value->missingFx, std::vector<std::string>{"USD"});

  FxRepository(*t.db).upsert("USD", "7.1", /*manual=*/true);
  // Once the rate exists: 10000 + 100 × 7.1 = 10710, and nothing is missing.
  EXPECT_EQ(w->balanceSummary.current().value->assetsMinor, 10710);
  EXPECT_TRUE(w->balanceSummary.current().value->missingFx.empty());

  const int64_t g = t.groups.add(AccountKind::cash, t.defaultLedger(), "零钱");
  (void)g;
  // Emissions are counted from here, after the group write, so only the settings change is
  // measured.
  const std::size_t before = seen.size();
  t.settings.set("privacy_mode", "on");  // nothing the summary depends on
  EXPECT_EQ(seen.size(), before);

  // A ledger with another base currency.
  const int64_t usd = t.ledgers.create("美元账本", "USD");
  t.accounts.add(usd, t.draft("人民币", AccountKind::cash, 710));
  t.ledgers.switchTo(usd);
  // In the USD ledger only its own account counts: 710 CNY minor units at 7.1 give 100.
  EXPECT_EQ(w->balanceSummary.current().value->assetsMinor, 100);
}

TEST(BookkeepingWatchers, WithoutAnyLedgerTheListsStayLoading) {
  Watched t;
  t.accounts.add(1, t.draft("钱包"));
  ASSERT_TRUE(t.w->accounts.current().ok());
  int emissions = 0;
  auto sub = t.w->accounts.listen([&](const auto&) { ++emissions; });
  // Only a broken file has no ledger at all: the current ledger fails, the lists fall back to loading.
  t.db->transaction([&] {
    t.db->run("DELETE FROM categories WHERE parent_id IS NOT NULL");
    t.db->run("DELETE FROM ledgers");
  });
  EXPECT_TRUE(t.w->currentLedger->current().error);
  for (bool loading : {t.w->accounts.loading(), t.w->accountGroups.loading(), t.w->categoryTree.loading(),
                       t.w->budgets.loading(), t.w->balanceSummary.loading()}) {
    EXPECT_TRUE(loading);
  }
  EXPECT_EQ(t.w->accounts.ledgerId(), std::nullopt);
  // Two calls: the one made on subscribing, and the switch to loading after the ledgers vanish.
  EXPECT_EQ(emissions, 2);

  // A new ledger brings them back.
  const int64_t id = t.ledgers.create("重建", "CNY");
  // No setting or default names a ledger now, so the only one, as the lowest id, becomes current.
  EXPECT_EQ(t.w->accounts.ledgerId(), id);
  EXPECT_TRUE(t.w->accounts.current().ok());
  EXPECT_TRUE(t.w->balanceSummary.current().ok());
}

}  // namespace
}  // namespace vellumar
