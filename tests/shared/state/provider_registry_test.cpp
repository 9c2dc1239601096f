// The provider registry and the change pipeline on a real ledger file: creation in dependency
// order, teardown in reverse, one queued flush per turn, each provider computed once per flush.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/window_state.h"
#include "shared/state/derived.h"
#include "shared/state/provider_watch.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

std::atomic<int>& slowReads() {
  static std::atomic<int> n{0};
  return n;
}
std::atomic<bool>& slowGateShut() {
  static std::atomic<bool> shut{false};
  return shut;
}

// Three providers of their own: a count of accounts, a state provider, and one derived from both.
const ProviderKey<int64_t> accountCount{"test.accountCount", [](AppState& s) {
  auto p = std::make_unique<Provider<int64_t>>();
  p->reads({"accounts"});
  p->computes([&s] { return *testing::stateDb(s).queryInt("SELECT count(*) FROM accounts"); });
  return p;
}};
const ProviderKey<int64_t> factor{"test.factor", [](AppState&) {
  auto p = std::make_unique<Provider<int64_t>>();
  p->set(1);
  return p;
}};
const ProviderKey<int64_t> scaled{"test.scaled", [](AppState& s) {
  auto* count = s.get(accountCount);
  auto* f = s.get(factor);
  auto p = std::make_unique<Provider<int64_t>>();
  p->dependsOn(count);
  p->dependsOn(f);
  p->computes([count, f] {
    if (need(f) < 0) throw std::runtime_error("负的系数");
    if (need(f) == 0) throw NotReady{};
    return need(count) * need(f);
  });
  return p;
}};
// Made with derived<T>: one more than `scaled`, and the count beside it.
const ProviderKey<std::pair<int64_t, int64_t>> scaledPlusOne{"test.scaledPlusOne", [](AppState& s) {
  auto* count = s.get(accountCount);
  auto* sc = s.get(scaled);
  return derived<std::pair<int64_t, int64_t>>({count, sc}, [=] { return std::pair(need(sc) + 1, need(count)); });
}};
// Asks for itself while it is being made.
extern const ProviderKey<int> loop;
const ProviderKey<int> loop{"test.loop", [](AppState& s) {
  s.get(loop);
  return std::make_unique<Provider<int>>();
}};

// Every account's name, read row by row on a worker.
const ProviderKey<std::vector<std::string>> accountNames{"test.accountNames", [](AppState&) {
  auto p = std::make_unique<Provider<std::vector<std::string>>>();
  p->reads({"accounts"});
  p->readsWith([] {
    return [](AppDatabase& db) {
      std::vector<std::string> out;
      auto st = db.prepare("SELECT name FROM accounts ORDER BY id");
      while (st.step()) out.push_back(st.columnText(0));
      return out;
    };
  });
  return p;
}};

class ProviderRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledger = testing::firstLedgerId(testing::stateDb(*state));
  }
  void TearDown() override { state.reset(); }
  void addAccount(const std::string& name) { AccountRepository(testing::stateDb(*state)).add(ledger, testing::accountDraft(name)); }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledger = 0;
};

TEST_F(ProviderRegistryTest, MadeInDependencyOrderAndDestroyedInReverse) {
  state->get(scaled);
  std::vector<std::string> made;
  for (ProviderBase* p : state->providers().providers()) made.push_back(p->objectName().toStdString());
  EXPECT_EQ(made, (std::vector<std::string>{"test.accountCount", "test.factor", "test.scaled"}));
  EXPECT_EQ(state->get(scaled), state->get(scaled));  // one provider per key

  std::vector<std::string> gone;
  for (ProviderBase* p : state->providers().providers())
    QObject::connect(p, &QObject::destroyed, [&gone, name = p->objectName().toStdString()] { gone.push_back(name); });
  state.reset();
  EXPECT_EQ(gone, (std::vector<std::string>{"test.scaled", "test.factor", "test.accountCount"}));
}

TEST_F(ProviderRegistryTest, AProviderThatNeedsItselfIsRefused) {
  EXPECT_THROW(state->get(loop), std::logic_error);
  EXPECT_EQ(state->providers().find("test.loop"), nullptr);
}

TEST_F(ProviderRegistryTest, ABurstOfCommitsIsOneQueuedFlushAndOneComputation) {
  auto* count = state->get(accountCount);
  auto* derived = state->get(scaled);
  const int countRuns = count->computeCount(), derivedRuns = derived->computeCount();
  const int flushes = state->changes().flushCount();
  for (int i = 0; i < 10; ++i) addAccount("账户" + std::to_string(i));
  // Nothing was computed inside the ten writes; the flush waits for the event loop.
  EXPECT_EQ(*count->value(), 0);
  EXPECT_EQ(count->computeCount(), countRuns);
  EXPECT_EQ(state->changes().pending().count("accounts"), 1u);
  QApplication::processEvents();
  EXPECT_EQ(state->changes().flushCount(), flushes + 1);
  EXPECT_EQ(*count->value(), 10);
  EXPECT_EQ(*derived->value(), 10);
  EXPECT_EQ(count->computeCount(), countRuns + 1);
  EXPECT_EQ(derived->computeCount(), derivedRuns + 1);
  // A flush that touches none of its tables leaves it alone.
  writeSetting(*state, "privacy_mode", "on");
  state->flushChanges();
  EXPECT_EQ(count->computeCount(), countRuns + 1);
}

TEST_F(ProviderRegistryTest, ASetStateProviderSettlesItsDependentsBeforeWatchersRun) {
  addAccount("现金");
  addAccount("钱包");
  state->flushChanges();
  auto* f = state->get(factor);
  auto* derived = state->get(scaled);
  QObject owner;
  std::vector<int64_t> seen;
  onProvidersChanged(&owner, {f, derived}, [&] { seen.push_back(derived->valueOr(-1)); });
  f->set(3);
  // One call, with the dependent already recomputed.
  EXPECT_EQ(seen, std::vector<int64_t>{6});
  f->set(0);
  EXPECT_TRUE(derived->isLoading());
  f->set(-1);
  EXPECT_TRUE(derived->hasError());
  EXPECT_EQ(derived->errorText(), QStringLiteral("负的系数"));
  f->set(2);
  EXPECT_EQ(*derived->value(), 4);
}

TEST_F(ProviderRegistryTest, WatchersRunOncePerFlushAfterEveryProviderHoldsItsValue) {
  auto* count = state->get(accountCount);
  auto* derived = state->get(scaled);
  QObject owner;
  std::vector<std::pair<int64_t, int64_t>> seen;
  onProvidersChanged(&owner, {count, derived}, [&] { seen.emplace_back(*count->value(), *derived->value()); });
  addAccount("现金");
  addAccount("钱包");
  EXPECT_TRUE(seen.empty());
  state->flushChanges();
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{2, 2}}));
}

TEST_F(ProviderRegistryTest, ADerivedProviderFollowsEachInputAndTakesOnItsLoadingAndFailure) {
  auto* f = state->get(factor);
  auto* plusOne = state->get(scaledPlusOne);
  EXPECT_EQ(*plusOne->value(), (std::pair<int64_t, int64_t>(1, 0)));
  // A write to a table of one input: computed once in the flush, after that input.
  const int runs = plusOne->computeCount();
  addAccount("现金");
  addAccount("钱包");
  state->flushChanges();
  EXPECT_EQ(*plusOne->value(), (std::pair<int64_t, int64_t>(3, 2)));
  EXPECT_EQ(plusOne->computeCount(), runs + 1);
  f->set(0);
  EXPECT_TRUE(plusOne->isLoading());
  f->set(-1);
  EXPECT_TRUE(plusOne->hasError());
  EXPECT_EQ(plusOne->errorText(), QStringLiteral("负的系数"));
  f->set(3);
  EXPECT_EQ(*plusOne->value(), (std::pair<int64_t, int64_t>(7, 2)));
}

// A burst of changes while a slow read is out (an agent's writes into a large ledger): the read
// lane runs the read that is out and then only the newest, never one per change, and the value is
// the ledger as it stands after the burst.
const ProviderKey<int64_t> slowAccountCount{"test.slowAccountCount", [](AppState&) {
  auto p = std::make_unique<Provider<int64_t>>();
  p->reads({"accounts"});
  p->readsWith([] {
    return [](AppDatabase& db) {
      slowReads().fetch_add(1);
      while (slowGateShut().load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return *db.queryInt("SELECT count(*) FROM accounts");
    };
  });
  return p;
}};

TEST_F(ProviderRegistryTest, ABurstOfChangesWhileAReadIsOutCostsTwoReads) {
  state->providers().setReadsOnWorkers(true);  // the window's way
  slowReads() = 0;
  slowGateShut() = true;
  auto* count = state->get(slowAccountCount);
  while (slowReads().load() == 0) QApplication::processEvents(QEventLoop::AllEvents, 5);
  for (int i = 0; i < 40; ++i) {
    addAccount("账户" + std::to_string(i));
    QApplication::processEvents();  // the change's flush: the provider asks for a read again
  }
  EXPECT_EQ(count->computeCount(), 41);
  EXPECT_TRUE(count->refreshing());
  slowGateShut() = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((state->providers().unsettledCount() > 0 || state->background().readsRunning() > 0) &&
         std::chrono::steady_clock::now() < deadline)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(slowReads().load(), 2);
  ASSERT_TRUE(count->value().has_value());
  EXPECT_EQ(*count->value(), 40);
  EXPECT_FALSE(count->refreshing());
}

// A list held until the next read keeps no room for rows it never got (a vector grown row by row
// has room for up to twice its rows).
TEST_F(ProviderRegistryTest, AListReadRowByRowIsHeldWithoutItsSpareRoom) {
  state->providers().setReadsOnWorkers(true);
  const auto rowsNow = [&] { return std::size_t(*testing::stateDb(*state).queryInt("SELECT count(*) FROM accounts")); };
  for (int i = 0; rowsNow() < 40; ++i) addAccount("账户" + std::to_string(i));  // grown row by row: room for 64
  auto* names = state->get(accountNames);
  ASSERT_TRUE(QTest::qWaitFor([&] { return names->value().has_value() && !names->refreshing(); }, 20000));
  const std::size_t rows = rowsNow();
  ASSERT_EQ(names->value()->size(), rows);
  EXPECT_LE(names->value()->capacity(), rows + rows / 8);
}

}  // namespace
}  // namespace vellumar
