// The list editors' rules: what a confirmed dialog gives and how each edit builds the new list.
#include "features/preference/domain/profile_items.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

using Strings = std::vector<std::string>;

// A name that is blank after trimming gives no goal, and that includes the ideographic space
// U+3000. Amounts are entered in 万, so "50" becomes 500000 yuan. An unreadable amount or an empty
// year becomes nullopt and does not refuse the goal.
TEST(ProfileItemsTest, GoalNeedsAName) {
  EXPECT_FALSE(goalFromFields("", "50", "5"));
  EXPECT_FALSE(goalFromFields(" \u3000 ", "50", "5"));
  EXPECT_EQ(goalFromFields(" 买房 ", "50", " 5 "), (FinancialGoal{"买房", 500000, 5}));
  EXPECT_EQ(goalFromFields("买房", "abc", ""), (FinancialGoal{"买房", std::nullopt, std::nullopt}));
}

// A note alone gives no goal. A year alone is enough, and a note of only spaces is stored as
// nullopt.
TEST(ProfileItemsTest, KidsNeedAgeYearOrAmount) {
  EXPECT_FALSE(kidsFromFields("", "", "", "只有备注"));
  const auto k = kidsFromFields("", "2035", "", "  ");
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, (KidsEducationGoal{std::nullopt, 2035, std::nullopt, std::nullopt}));
  EXPECT_NE(k->describe().find("2035 年"), std::string::npos);
}

TEST(ProfileItemsTest, SatelliteNeedsAnAsset) {
  EXPECT_FALSE(satelliteFromFields("  ", "5", "20", "x"));
  // The amount is in 万, so "5" becomes 50000 yuan, and the note is trimmed.
  EXPECT_EQ(satelliteFromFields("个股", "5", "20", " 小仓位 "), (SatelliteBet{"个股", 50000, 20, "小仓位"}));
}

// removedAt and replacedAt return a new vector and leave `goals` at three items. appended keeps an
// item equal to one already in the list.
TEST(ProfileItemsTest, ListEditsBuildNewLists) {
  const std::vector<FinancialGoal> goals{{"a", 1, 1}, {"b", 2, 2}, {"c", 3, 3}};
  const auto left = removedAt(goals, 1);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].name, "a");
  EXPECT_EQ(left[1].name, "c");
  EXPECT_EQ(goals.size(), 3u);
  EXPECT_EQ(replacedAt(goals, 2, FinancialGoal{"z", {}, {}})[2].name, "z");
  EXPECT_EQ(appended(Strings{"同一条"}, std::string("同一条")), (Strings{"同一条", "同一条"}));
}

TEST(ProfileItemsTest, Choices) {
  // Unticking removes every copy of the choice. Ticking appends it at the end.
  EXPECT_EQ(toggleChoice({"A", "B", "A"}, "A", false), (Strings{"B"}));
  EXPECT_EQ(toggleChoice({"B"}, "A", true), (Strings{"B", "A"}));
}

TEST(ProfileItemsTest, Channels) {
  // customChannels drops 银行 App and A 股券商 here and keeps the other entries in their order.
  EXPECT_EQ(customChannels({"银行 App", "雪球", "A 股券商", "券商 App"}), (Strings{"雪球", "券商 App"}));
  EXPECT_EQ(addChannel({"雪球"}, "银行 App"), (Strings{"雪球", "银行 App"}));
  // Adding a channel that is already in the list leaves the list unchanged.
  EXPECT_EQ(addChannel({"雪球", "银行 App"}, "银行 App"), (Strings{"雪球", "银行 App"}));
  // Renaming onto a name already in the list changes nothing. Otherwise every occurrence is
  // renamed, and removeChannel likewise drops every occurrence.
  EXPECT_EQ(renameChannel({"雪球", "柜台", "雪球"}, "雪球", "柜台"), (Strings{"雪球", "柜台", "雪球"}));
  EXPECT_EQ(renameChannel({"雪球", "柜台", "雪球"}, "雪球", "网点"), (Strings{"网点", "柜台", "网点"}));
  EXPECT_EQ(removeChannel({"雪球", "柜台", "雪球"}, "雪球"), (Strings{"柜台"}));
}

}  // namespace
}  // namespace vellumar
