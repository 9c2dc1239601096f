/*
 * Tests how SettingsRepository keeps app_settings on the fixture's database. set checks both the
 * key and the form of the value before anything is written, and get and remove take any key. watch
 * reports the current value once at the start, then again after each committed write to the table.
 * isOn and intOr turn stored text into a flag or a number, and fall back to the caller's default.
 */
#include "core/db/settings_repository.h"

#include <gtest/gtest.h>

#include "core/db/app_database.h"
#include "support/ledger_fixture.h"
#include "support/refusal.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using Seen = std::vector<std::optional<std::string>>;

using Settings = testing::LedgerTest;

TEST_F(Settings, GetSetRemove) {
  SettingsRepository s(*db);
  // A key with no row reads as nullopt.
  EXPECT_EQ(s.get("nav_order"), std::nullopt);
  // Two sets of the same key leave one row holding the last value, and a second remove of a
  // missing key does nothing.
  s.set("nav_order", "a");
  s.set("nav_order", "b");
  EXPECT_EQ(s.get("nav_order"), "b");
  EXPECT_EQ(db::count<AppSetting>(*db), 1);
  s.remove("nav_order");
  s.remove("nav_order");
  EXPECT_EQ(s.get("nav_order"), std::nullopt);
  // Keys are bound, never spliced into SQL; one the program does not store is refused in words.
  const std::string odd = "x' OR '1'='1";
  // set refuses a key the program does not store, yet get and remove still reach a row put there
  // directly.
  EXPECT_EQ(testing::refusalOf([&] { s.set(odd, "v"); }), "没有这个设置项");
  db->run("INSERT INTO app_settings (key, value) VALUES (?, 'v')", odd);  // as a file from elsewhere holds it
  EXPECT_EQ(s.get(odd), "v");
  // Lookup matches the whole key, so "x", which only begins the odd key, finds nothing.
  EXPECT_EQ(s.get("x"), std::nullopt);
  s.remove(odd);
  EXPECT_EQ(s.get(odd), std::nullopt);
}

// Every setting the program stores has its rule, applied when it is written: a value of another
// form is refused in the setting's words.
TEST_F(Settings, AValueOfAnotherFormIsRefusedInWords) {
  SettingsRepository s(*db);
  EXPECT_EQ(testing::refusalOf([&] { s.set("privacy_mode", "yes"); }), "设置 privacy_mode 只能是 on 或 off");
  EXPECT_EQ(testing::refusalOf([&] { s.set("watchlist_monthly_review_day", "32"); }), "每月复盘日请填 1 到 31");
  EXPECT_EQ(testing::refusalOf([&] { s.set("reviewed_month", "2026-13"); }), "已复盘的月份不是有效的月份");
  EXPECT_EQ(testing::refusalOf([&] { s.set("collapsed_account_groups", "现金"); }), "收起的账户分组须是 JSON 数组");
  // Every refusal above happens before the write, so no row is left behind.
  EXPECT_EQ(db::count<AppSetting>(*db), 0);
}

TEST_F(Settings, WatchEmitsAtOnceAndAfterEveryCommittedWrite) {
  SettingsRepository s(*db);
  Seen seen;
  auto sub = s.watch("privacy_mode", [&](const std::optional<std::string>& v) { seen.push_back(v); });
  EXPECT_EQ(seen, (Seen{std::nullopt}));
  s.set("privacy_mode", "on");
  // The watcher reacts to any committed write to the table, not only to its own key, so the same
  // value can come twice.
  s.set("fx_auto", "off");  // another key re-emits the same value
  s.remove("privacy_mode");
  EXPECT_EQ(seen, (Seen{std::nullopt, "on", "on", std::nullopt}));

  seen.clear();
  // Writes inside a transaction report nothing until the commit, and then only once, with the last
  // value.
  db->transaction([&] {
    s.set("privacy_mode", "on");
    s.set("privacy_mode", "off");
    EXPECT_TRUE(seen.empty());
  });
  EXPECT_EQ(seen, (Seen{"off"}));

  seen.clear();
  {
    // A Transaction destroyed without commit rolls back, so nothing is reported and the earlier
    // "off" stays.
    db::Transaction tx(*db);
    s.set("privacy_mode", "on");
  }  // rolled back
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(s.get("privacy_mode"), "off");

  seen.clear();
  db->run("INSERT INTO accounts (ledger_id, kind, name) VALUES (1, 'cash', 'x')");
  EXPECT_TRUE(seen.empty());
  sub.reset();
  s.set("privacy_mode", "on");
  EXPECT_TRUE(seen.empty());
}

TEST_F(Settings, FlagsFollowTheirDefault) {
  SettingsRepository s(*db);
  struct Case {
    std::optional<std::string> stored;
    bool defaultOn;
    bool want;
  };
  // Only the exact texts "on" and "off" override the default. "yes", the empty string and "ON" all
  // fall back to defaultOn.
  for (const auto& c : std::vector<Case>{{std::nullopt, true, true},
                                         {"off", true, false},
                                         {"yes", true, true},
                                         {"", true, true},
                                         {std::nullopt, false, false},
                                         {"on", false, true},
                                         {"yes", false, false},
                                         {"ON", false, false}}) {
    // A value no writer stores, as a file from elsewhere may hold it.
    if (c.stored)
      db->run("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('privacy_mode', ?)", *c.stored);
    else
      s.remove("privacy_mode");
    EXPECT_EQ(s.isOn("privacy_mode", c.defaultOn), c.want) << c.stored.value_or("<none>") << " " << c.defaultOn;
  }
  s.setOn("privacy_mode", true);
  EXPECT_EQ(s.get("privacy_mode"), "on");
  s.set("watchlist_daily_move_pct", "12");
  EXPECT_EQ(s.intOr("watchlist_daily_move_pct", 5), 12);
  // intOr needs the whole text to be a number, so "12x" falls back to 5.
  db->run("UPDATE app_settings SET value = '12x' WHERE key = 'watchlist_daily_move_pct'");
  EXPECT_EQ(s.intOr("watchlist_daily_move_pct", 5), 5);
  EXPECT_EQ(s.intOr("missing", 7), 7);
}

}  // namespace
}  // namespace vellumar
