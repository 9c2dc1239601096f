/*
 * Checks letter names: privacyLetters counts like spreadsheet columns (0 → A, 25 → Z, 26 → AA, 701
 * → ZZ, 702 → AAA). privacyAccountNames gives each id "账户 " followed by the letters of its rank
 * among the ids sorted ascending.
 */
#include <gtest/gtest.h>

#include "features/account/domain/privacy_names.h"

namespace vellumar {
namespace {

TEST(PrivacyNamesTest, Letters) {
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
  for (const auto& [i, letters] : cases) EXPECT_EQ(privacyLetters(i), letters) << i;
}

TEST(PrivacyNamesTest, NamesFollowAscendingIds) {
  EXPECT_TRUE(privacyAccountNames({}).empty());
  const auto names = privacyAccountNames({9, 3, 5});
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names.at(3), "账户 A");
  EXPECT_EQ(names.at(5), "账户 B");
  EXPECT_EQ(names.at(9), "账户 C");
  std::vector<int64_t> many;
  for (int64_t i = 1; i <= 28; ++i) many.push_back(i * 10);
  const auto m = privacyAccountNames(many);
  // 270 is the 27th id, so its rank index is 26 and its letters are AA.
  EXPECT_EQ(m.at(270), "账户 AA");
  EXPECT_EQ(m.at(280), "账户 AB");
}

}  // namespace
}  // namespace vellumar
