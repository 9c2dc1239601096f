// The lists of the current ledger follow it through the one ledger-scoping helper: read again
// when another ledger becomes current or their tables are written, never for an unrelated
// setting or a renamed ledger; loading while the file holds no ledger at all.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/window_state.h"
#include "shared/state/provider_watch.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

class LedgerProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    first = testing::firstLedgerId(testing::stateDb(*state));
  }
  void TearDown() override { state.reset(); }
  AppDatabase& db() { return testing::stateDb(*state); }
  std::vector<std::string> accountNames() {
    std::vector<std::string> out;
    for (const auto& a : *state->get(accountsProvider)->value()) out.push_back(a.name);
    return out;
  }

  testing::ScopedTz tz{"Asia/Shanghai"};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t first = 0;
};

TEST_F(LedgerProvidersTest, ListsFollowTheCurrentLedgerAndIgnoreUnrelatedSettings) {
  LedgerRepository ledgers(db());
  const int64_t other = ledgers.create("副业", "USD");
  AccountRepository(db()).add(first, testing::accountDraft("钱包"));
  AccountRepository(db()).add(other, testing::accountDraft("美元卡", AccountKind::cash, 100, "USD"));
  BudgetRepository(db()).upsert(other, std::nullopt, 1000);
  auto* accounts = state->get(accountsProvider);
  auto* groups = state->get(accountGroupsProvider);
  auto* tree = state->get(categoryTreeProvider);
  auto* budgets = state->get(budgetsProvider);
  state->flushChanges();  // the writes above
  ASSERT_TRUE(accounts->hasData());
  EXPECT_EQ(accountNames(), std::vector<std::string>{"钱包"});
  EXPECT_TRUE(budgets->value()->empty());
  const int reads = accounts->computeCount();

  // An unrelated setting re-reads the current ledger but none of its lists.
  writeSetting(*state, "privacy_mode", "on");
  state->flushChanges();
  // Renaming the current ledger keeps its id: no list is read again either.
  ledgers.rename(first, "日常开销", "CNY");
  state->flushChanges();
  EXPECT_EQ(state->get(currentLedgerProvider)->value()->name, "日常开销");
  EXPECT_EQ(accounts->computeCount(), reads);

  ledgers.switchTo(other);
  state->flushChanges();
  EXPECT_EQ(accounts->computeCount(), reads + 1);
  EXPECT_EQ(accountNames(), std::vector<std::string>{"美元卡"});
  EXPECT_EQ(budgets->value()->size(), 1u);
  EXPECT_EQ(tree->value()->all().size(), CategoryRepository(db()).listAll(other).size());
  EXPECT_EQ(tree->value()->all().begin()->second.ledgerId, other);

  // Writes to the scoped tables reach the lists.
  AccountRepository(db()).add(other, testing::accountDraft("港币卡", AccountKind::cash, 0, "HKD"));
  const int64_t food = tree->value()->pickList(CategoryType::expense).at(0).id;
  CategoryRepository(db()).setArchived(food, true);
  AccountGroupRepository(db()).add(AccountKind::equity, other, "美股");
  state->flushChanges();
  EXPECT_EQ(accountNames(), (std::vector<std::string>{"美元卡", "港币卡"}));
  for (const auto& c : tree->value()->pickList(CategoryType::expense)) EXPECT_NE(c.id, food);
  ASSERT_EQ(groups->value()->size(), 1u);

  auto ids = [&] {
    std::vector<int64_t> out;
    for (const auto& l : *state->get(ledgersProvider)->value()) out.push_back(l.id);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<int64_t>{first, other}));
  // Deleting the current ledger falls back to the default one.
  ledgers.remove(other);
  state->flushChanges();
  EXPECT_EQ(ids(), (std::vector<int64_t>{first}));
  EXPECT_EQ(accountNames(), std::vector<std::string>{"钱包"});
}

TEST_F(LedgerProvidersTest, TheSummaryFollowsAccountsRatesAndTheLedgerOncePerFlush) {
  auto* summary = state->get(balanceSummaryProvider);
  ASSERT_TRUE(summary->hasData());
  EXPECT_EQ(summary->value()->assetsMinor, 0);
  AccountRepository(db()).add(first, testing::accountDraft("现金", AccountKind::cash, 10000));
  AccountRepository(db()).add(first, testing::accountDraft("美元", AccountKind::cash, 100, "USD"));
  FxRepository(db()).upsert("USD", "7.1", /*manual=*/true);
  const int computed = summary->computeCount();
  state->flushChanges();
  // Accounts and rates changed in one flush: the totals are computed once, with both.
  EXPECT_EQ(summary->computeCount(), computed + 1);
  EXPECT_EQ(summary->value()->assetsMinor, 10710);
  EXPECT_TRUE(summary->value()->missingFx.empty());

  writeSetting(*state, "privacy_mode", "on");  // nothing the summary depends on
  state->flushChanges();
  EXPECT_EQ(summary->computeCount(), computed + 1);

  // A ledger with another base currency.
  LedgerRepository ledgers(db());
  const int64_t usd = ledgers.create("美元账本", "USD");
  AccountRepository(db()).add(usd, testing::accountDraft("人民币", AccountKind::cash, 710));
  ledgers.switchTo(usd);
  state->flushChanges();
  EXPECT_EQ(summary->value()->assetsMinor, 100);
}

TEST_F(LedgerProvidersTest, WithoutAnyLedgerTheListsStayLoading) {
  AccountRepository(db()).add(first, testing::accountDraft("钱包"));
  auto* accounts = state->get(accountsProvider);
  auto* summary = state->get(balanceSummaryProvider);
  state->flushChanges();
  ASSERT_TRUE(accounts->hasData());
  // Only a broken file has no ledger at all: the current ledger fails, the lists fall back to loading.
  db().transaction([&] {
    db().run("DELETE FROM categories WHERE parent_id IS NOT NULL");
    db().run("DELETE FROM ledgers");
  });
  state->flushChanges();
  EXPECT_TRUE(state->get(currentLedgerProvider)->hasError());
  for (ProviderBase* p : std::initializer_list<ProviderBase*>{accounts, state->get(accountGroupsProvider),
                                                              state->get(categoryTreeProvider),
                                                              state->get(budgetsProvider), summary})
    EXPECT_TRUE(p->isLoading()) << p->objectName().toStdString();

  // A new ledger brings them back.
  LedgerRepository(db()).create("重建", "CNY");
  state->flushChanges();
  EXPECT_TRUE(accounts->hasData());
  EXPECT_TRUE(summary->hasData());
}

TEST_F(LedgerProvidersTest, TheTransactionListFollowsLedgerFilterAndWrites) {
  const int64_t second = LedgerRepository(db()).create("旅行", "CNY");
  auto add = [&](int64_t ledger, const char* note, DateTime at) {
    TxDraft d;
    d.amountMinor = 100;
    d.occurredAt = at;
    d.categoryId = testing::categoryIdByName(db(), ledger, "三餐");  // each ledger's own
    d.note = note;
    return TransactionRepository(db()).add(ledger, d);
  };
  const int64_t a = add(first, "午饭", DateTime::local(2026, 12, 2));
  const int64_t c = add(second, "机票", DateTime::local(2026, 12, 3));
  setTxFilter(*state, TxFilter::monthOf(DateTime::local(2026, 12, 9)));
  auto* list = state->get(txListProvider);
  std::vector<std::vector<int64_t>> seen;
  QObject owner;
  auto record = [&] {
    std::vector<int64_t> ids;
    for (const auto& t : *list->value()) ids.push_back(t.id);
    seen.push_back(ids);
  };
  record();
  onProvidersChanged(&owner, {list}, record);

  writeSetting(*state, "privacy_mode", "on");  // unrelated: not read again
  state->flushChanges();
  EXPECT_EQ(seen.size(), 1u);

  const int64_t a2 = add(first, "晚饭", DateTime::local(2026, 12, 4));
  state->flushChanges();
  LedgerRepository(db()).switchTo(second);
  state->flushChanges();
  setTxFilter(*state, txFilter(*state).copyWith({.keyword = [] { return std::optional<std::string>("机"); }}));
  setTxFilter(*state, txFilter(*state).copyWith({.keyword = [] { return std::optional<std::string>("饭"); }}));
  EXPECT_EQ(seen, (std::vector<std::vector<int64_t>>{{a}, {a2, a}, {c}, {}}));
}

}  // namespace
}  // namespace vellumar
