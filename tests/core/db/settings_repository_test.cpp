#include "core/db/settings_repository.h"

#include <gtest/gtest.h>

#include "core/db/app_database.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using Seen = std::vector<std::optional<std::string>>;

using Settings = testing::LedgerTest;

TEST_F(Settings, GetSetRemove) {
  SettingsRepository s(*db);
  EXPECT_EQ(s.get("nav_order"), std::nullopt);
  s.set("nav_order", "a");
  s.set("nav_order", "b");
  EXPECT_EQ(s.get("nav_order"), "b");
  EXPECT_EQ(db::count<AppSetting>(*db), 1);
  s.remove("nav_order");
  s.remove("nav_order");
  EXPECT_EQ(s.get("nav_order"), std::nullopt);
  // Keys are bound, never spliced into SQL.
  const std::string odd = "x' OR '1'='1";
  s.set(odd, "v");
  EXPECT_EQ(s.get(odd), "v");
  EXPECT_EQ(s.get("x"), std::nullopt);
}

TEST_F(Settings, WatchEmitsAtOnceAndAfterEveryCommittedWrite) {
  SettingsRepository s(*db);
  Seen seen;
  auto sub = s.watch("privacy_mode", [&](const std::optional<std::string>& v) { seen.push_back(v); });
  EXPECT_EQ(seen, (Seen{std::nullopt}));
  s.set("privacy_mode", "on");
  s.set("fx_auto", "off");  // another key re-emits the same value
  s.remove("privacy_mode");
  EXPECT_EQ(seen, (Seen{std::nullopt, "on", "on", std::nullopt}));

  seen.clear();
  db->transaction([&] {
    s.set("privacy_mode", "on");
    s.set("privacy_mode", "off");
    EXPECT_TRUE(seen.empty());
  });
  EXPECT_EQ(seen, (Seen{"off"}));

  seen.clear();
  {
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
  for (const auto& c : std::vector<Case>{{std::nullopt, true, true},
                                         {"off", true, false},
                                         {"yes", true, true},
                                         {"", true, true},
                                         {std::nullopt, false, false},
                                         {"on", false, true},
                                         {"yes", false, false},
                                         {"ON", false, false}}) {
    if (c.stored)
      s.set("flag", *c.stored);
    else
      s.remove("flag");
    EXPECT_EQ(s.isOn("flag", c.defaultOn), c.want) << c.stored.value_or("<none>") << " " << c.defaultOn;
  }
  s.setOn("flag", true);
  EXPECT_EQ(s.get("flag"), "on");
  s.set("n", "12");
  EXPECT_EQ(s.intOr("n", 5), 12);
  s.set("n", "12x");
  EXPECT_EQ(s.intOr("n", 5), 5);
  EXPECT_EQ(s.intOr("missing", 7), 7);
}

}  // namespace
}  // namespace vellumar
