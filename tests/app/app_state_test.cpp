// AppState over a real ledger file: settings providers and privacy mode with its process flag.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/app_state.h"
#include "core/money/money.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override { state = AppState::open((dir / "ledger.sqlite").string(), false); }
  void TearDown() override {
    state.reset();
    privacyModeOn = false;
  }
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
};

TEST_F(AppStateTest, SettingProviderFollowsWrites) {
  auto* p = state->settingProvider("nav_order");
  ASSERT_EQ(p->state(), ProviderBase::State::Data);
  EXPECT_FALSE(p->value()->has_value());
  QSignalSpy spy(p, &ProviderBase::changed);
  state->setSetting("nav_order", "/settings");
  EXPECT_EQ(p->value()->value_or(""), "/settings");
  EXPECT_EQ(spy.count(), 1);
  state->setSetting("other_key", "x");  // same value again: watchers hear nothing
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(AppStateTest, PrivacyModeSetsTheFlag) {
  auto* privacy = state->privacyModeProvider();
  EXPECT_FALSE(privacy->valueOr(true));
  state->setPrivacyMode(true);
  EXPECT_TRUE(privacy->valueOr(false));
  EXPECT_TRUE(privacyModeOn.load());
  EXPECT_EQ(Money::format(-500), "-***");
  EXPECT_EQ(state->settings().get("privacy_mode").value_or(""), "on");
  for (const char* stored : {"true", "ON", "off"}) {
    state->setSetting("privacy_mode", stored);
    EXPECT_FALSE(privacy->valueOr(true)) << stored;
    EXPECT_FALSE(privacyModeOn.load()) << stored;
  }
}

AccountDraft draftOf(const std::string& name, int64_t balance, const std::string& currency = "CNY",
                     AccountKind kind = AccountKind::cash) {
  AccountDraft d;
  d.name = name;
  d.balanceMinor = balance;
  d.currency = currency;
  d.kind = kind;
  return d;
}

TEST_F(AppStateTest, DisplayNamesOnlyWithBothSwitchesOn) {
  const int64_t ledger = state->currentLedgerProvider()->value()->id;
  const int64_t b = state->accounts().add(ledger, draftOf("招行", 100));
  const int64_t a = state->accounts().add(ledger, draftOf("现金", 100));
  auto* names = state->accountDisplayNamesProvider();
  state->setPrivacyHideNames(true);
  EXPECT_FALSE(names->value()->has_value());  // privacy mode off: real names
  state->setPrivacyMode(true);
  ASSERT_TRUE(names->value()->has_value());
  EXPECT_EQ(names->value()->value().at(b), "账户 A");
  EXPECT_EQ(names->value()->value().at(a), "账户 B");
  const int64_t c = state->accounts().add(ledger, draftOf("新账户", 0));
  EXPECT_EQ(names->value()->value().at(c), "账户 C");
  state->setPrivacyHideNames(false);
  EXPECT_FALSE(names->value()->has_value());
}

TEST_F(AppStateTest, LedgerListsFollowTheCurrentLedger) {
  auto* current = state->currentLedgerProvider();
  ASSERT_EQ(current->state(), ProviderBase::State::Data);
  const int64_t first = current->value()->id;
  state->accounts().add(first, draftOf("现金", 1000));
  auto* accounts = state->accountsProvider();
  ASSERT_EQ(accounts->value()->size(), 1u);
  EXPECT_FALSE(state->categoryTreeProvider()->value()->roots(CategoryType::expense).empty());

  const int64_t travel = state->ledgers().create("旅行", "USD");
  EXPECT_EQ(state->ledgersProvider()->value()->size(), 2u);
  state->ledgers().switchTo(travel);
  EXPECT_EQ(current->value()->id, travel);
  EXPECT_TRUE(accounts->value()->empty());
  state->accounts().add(travel, draftOf("美元卡", 5000, "USD"));
  EXPECT_EQ(accounts->value()->size(), 1u);
  state->budgets().upsert(travel, std::nullopt, 300000);
  EXPECT_EQ(state->budgetsProvider()->value()->size(), 1u);
  state->ledgers().switchTo(first);
  EXPECT_EQ(accounts->value()->front().name, "现金");
  EXPECT_TRUE(state->budgetsProvider()->value()->empty());
}

TEST_F(AppStateTest, BalanceSummaryConvertsWithTheCurrentRates) {
  const int64_t ledger = state->currentLedgerProvider()->value()->id;
  state->accounts().add(ledger, draftOf("现金", 10000));
  state->accounts().add(ledger, draftOf("美元", 1000, "USD"));
  state->accounts().add(ledger, draftOf("信用卡", 2500, "CNY", AccountKind::liability));
  auto* summary = state->balanceSummaryProvider();
  ASSERT_EQ(summary->state(), ProviderBase::State::Data);
  EXPECT_EQ(summary->value()->assetsMinor, 11000);  // no USD rate: counted 1:1
  EXPECT_EQ(summary->value()->missingFx, std::vector<std::string>{"USD"});
  state->fx().upsert("USD", "7.2", true);
  EXPECT_EQ(summary->value()->assetsMinor, 10000 + 7200);
  EXPECT_EQ(summary->value()->liabilitiesMinor, 2500);
  EXPECT_EQ(summary->value()->netMinor(), 10000 + 7200 - 2500);
}

}  // namespace
}  // namespace vellumar
