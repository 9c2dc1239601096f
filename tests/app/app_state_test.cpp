// The window's providers over a real ledger file: settings, privacy mode with its process flag,
// the lists of the current ledger and the totals.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/window_state.h"
#include "core/money/money.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// Each test opens a fresh ledger file in its own temporary folder and reads every provider from
// the AppState over it.
class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override { state = AppState::open((dir / "ledger.sqlite").string(), false); }
  // privacyModeOn is process-wide, so a test that turns privacy mode on would otherwise leave
  // Money::format masking amounts in every later test.
  void TearDown() override {
    state.reset();
    privacyModeOn = false;
  }
  // dir is declared before state, so members are destroyed in reverse order: the state holding the
  // ledger file goes first, then the folder.
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
};

// A setting provider starts in Data with no value for an unset key; a write reaches it only at
// flushChanges, which emits changed exactly once.
TEST_F(AppStateTest, SettingProviderFollowsWrites) {
  auto* p = state->get(settingProvider, "nav_order");
  ASSERT_EQ(p->state(), ProviderBase::State::Data);
  EXPECT_FALSE(p->value()->has_value());
  QSignalSpy spy(p, &ProviderBase::changed);
  writeSetting(*state, "nav_order", "/settings");
  EXPECT_FALSE(p->value()->has_value());  // nothing is recomputed inside the write
  // flushChanges is where watching providers reread, so both the new value and the single signal
  // appear here and not earlier.
  state->flushChanges();
  EXPECT_EQ(p->value()->value_or(""), "/settings");
  EXPECT_EQ(spy.count(), 1);
  writeSetting(*state, "file_dialog_folder", "/tmp");  // same value again: watchers hear nothing
  state->flushChanges();
  EXPECT_EQ(spy.count(), 1);
}

// With reads on workers, only the keys in kFirstFrameSettings, and privacy mode, are answered at
// once; any other key stays Loading until a worker has read it.
TEST_F(AppStateTest, OnlyTheFirstFrameSettingsAreReadAtOnce) {
  state->providers().setReadsOnWorkers(true);  // the window's way
  // The privacy switches hold before anything is drawn; the path needs no statement at all.
  for (const std::string_view key : kFirstFrameSettings)
    EXPECT_EQ(state->get(settingProvider, std::string(key))->state(), ProviderBase::State::Data) << key;
  EXPECT_TRUE(state->get(privacyModeProvider)->hasData());
  EXPECT_FALSE(isFirstFrameSetting("nav_order"));
  // "fx_auto_update" is not a first-frame setting, so right after get it is still Loading.
  EXPECT_EQ(state->get(settingProvider, "fx_auto_update")->state(), ProviderBase::State::Loading);
  EXPECT_EQ(state->databasePath(), (dir / "ledger.sqlite").string());
}

TEST_F(AppStateTest, PrivacyModeSetsTheFlag) {
  auto* privacy = state->get(privacyModeProvider);
  // valueOr(true) giving false proves a stored false, not the fallback.
  EXPECT_FALSE(privacy->valueOr(true));
  setPrivacyMode(*state, true);
  // Shown at once, before the worker has stored it.
  EXPECT_TRUE(privacy->valueOr(false));
  EXPECT_TRUE(privacyModeOn.load());
  // While the flag is on, formatting keeps the sign and masks the digits: -500 gives "-***".
  EXPECT_EQ(Money::format(-500), "-***");
  // settleWrites waits for the worker's write; only then does the repository read the stored text
  // "on".
  state->settleWrites();
  EXPECT_TRUE(privacy->valueOr(false));
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("privacy_mode").value_or(""), "on");
  // Values written as found on disk: none of "true", "ON" or "off" reads as on, and each one
  // clears both the provider and the process flag.
  for (const char* stored : {"true", "ON", "off"}) {
    writeSettingAsFound(*state, "privacy_mode", stored);
    state->flushChanges();
    EXPECT_FALSE(privacy->valueOr(true)) << stored;
    EXPECT_FALSE(privacyModeOn.load()) << stored;
  }
}

// Account names are replaced only when privacy mode and hide-names are both on; otherwise the
// provider holds no map and the real names are used.
TEST_F(AppStateTest, DisplayNamesOnlyWithBothSwitchesOn) {
  const int64_t ledger = state->get(currentLedgerProvider)->value()->id;
  const int64_t b = AccountRepository(testing::stateDb(*state)).add(ledger, testing::accountDraft("招行", AccountKind::cash, 100));
  const int64_t a = AccountRepository(testing::stateDb(*state)).add(ledger, testing::accountDraft("现金", AccountKind::cash, 100));
  auto* names = state->get(accountDisplayNamesProvider);
  setPrivacyHideNames(*state, true);
  state->flushChanges();
  EXPECT_FALSE(names->value()->has_value());  // privacy mode off: real names
  setPrivacyMode(*state, true);
  state->flushChanges();
  ASSERT_TRUE(names->value()->has_value());
  // Letters follow the order the accounts were added, not their names: b, added first, gets A.
  EXPECT_EQ(names->value()->value().at(b), "账户 A");
  EXPECT_EQ(names->value()->value().at(a), "账户 B");
  // An account added later gets the next letter once the change is flushed.
  const int64_t c = AccountRepository(testing::stateDb(*state)).add(ledger, testing::accountDraft("新账户", AccountKind::cash, 0));
  state->flushChanges();
  EXPECT_EQ(names->value()->value().at(c), "账户 C");
  setPrivacyHideNames(*state, false);
  state->flushChanges();
  EXPECT_FALSE(names->value()->has_value());
}

TEST_F(AppStateTest, LedgerListsFollowTheCurrentLedger) {
  auto* current = state->get(currentLedgerProvider);
  ASSERT_EQ(current->state(), ProviderBase::State::Data);
  const int64_t first = current->value()->id;
  AccountRepository(testing::stateDb(*state)).add(first, testing::accountDraft("现金", AccountKind::cash, 1000));
  state->flushChanges();
  auto* accounts = state->get(accountsProvider);
  ASSERT_EQ(accounts->value()->size(), 1u);
  // A ledger has expense category roots without the test adding any.
  EXPECT_FALSE(state->get(categoryTreeProvider)->value()->roots(CategoryType::expense).empty());

  // create does not switch: the current ledger stays the first one while the ledger list grows to
  // two.
  const int64_t travel = LedgerRepository(testing::stateDb(*state)).create("旅行", "USD");
  state->flushChanges();
  EXPECT_EQ(state->get(ledgersProvider)->value()->size(), 2u);
  LedgerRepository(testing::stateDb(*state)).switchTo(travel);
  state->flushChanges();
  EXPECT_EQ(current->value()->id, travel);
  // accounts follows the current ledger; the travel ledger has none yet.
  EXPECT_TRUE(accounts->value()->empty());
  AccountRepository(testing::stateDb(*state)).add(travel, testing::accountDraft("美元卡", AccountKind::cash, 5000, "USD"));
  state->flushChanges();
  EXPECT_EQ(accounts->value()->size(), 1u);
  BudgetRepository(testing::stateDb(*state)).upsert(travel, std::nullopt, 300000);
  state->flushChanges();
  EXPECT_EQ(state->get(budgetsProvider)->value()->size(), 1u);
  // Switching back restores the first ledger's account and shows no budget, since the only budget
  // belongs to the travel ledger.
  LedgerRepository(testing::stateDb(*state)).switchTo(first);
  state->flushChanges();
  EXPECT_EQ(accounts->value()->front().name, "现金");
  EXPECT_TRUE(state->get(budgetsProvider)->value()->empty());
}

TEST_F(AppStateTest, BalanceSummaryConvertsWithTheCurrentRates) {
  const int64_t ledger = state->get(currentLedgerProvider)->value()->id;
  AccountRepository(testing::stateDb(*state)).add(ledger, testing::accountDraft("现金", AccountKind::cash, 10000));
  AccountRepository(testing::stateDb(*state)).add(ledger, testing::accountDraft("美元", AccountKind::cash, 1000, "USD"));
  AccountRepository(testing::stateDb(*state)).add(ledger, testing::accountDraft("信用卡", AccountKind::liability, 2500, "CNY"));
  state->flushChanges();
  auto* summary = state->get(balanceSummaryProvider);
  ASSERT_EQ(summary->state(), ProviderBase::State::Data);
  // 10000 CNY plus 1000 USD taken at 1:1 gives 11000; the liability account is not counted as an
  // asset.
  EXPECT_EQ(summary->value()->assetsMinor, 11000);  // no USD rate: counted 1:1
  EXPECT_EQ(summary->value()->missingFx, std::vector<std::string>{"USD"});
  FxRepository(testing::stateDb(*state)).upsert("USD", "7.2", true);
  state->flushChanges();
  // At 7.2 the 1000 USD minor units become 7200, so assets are 17200.
  EXPECT_EQ(summary->value()->assetsMinor, 10000 + 7200);
  EXPECT_EQ(summary->value()->liabilitiesMinor, 2500);
  // Net is assets minus liabilities: 17200 - 2500 = 14700.
  EXPECT_EQ(summary->value()->netMinor(), 10000 + 7200 - 2500);
}

}  // namespace
}  // namespace vellumar
