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

TEST_F(AppStateTest, DisplayNamesOnlyWithBothSwitchesOn) {
  auto* names = state->accountDisplayNamesProvider();
  state->setPrivacyHideNames(true);
  EXPECT_FALSE(names->value()->has_value());  // privacy mode off: real names
  state->setPrivacyMode(true);
  EXPECT_TRUE(names->value()->has_value());
  state->setPrivacyHideNames(false);
  EXPECT_FALSE(names->value()->has_value());
}

}  // namespace
}  // namespace vellumar
