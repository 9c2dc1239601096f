/*
 * Checks the fixed option tables of the profile form: the questions in display order with the size
 * of each option list, lookup of one question by field, the emergency-month choices and their
 * label, and the asset-kind and channel lists. Lookup by an unknown field throws instead of
 * returning an empty question.
 */
#include "features/preference/domain/preference_options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vellumar {
namespace {

TEST(PreferenceOptions, ChoicesInDisplayOrder) {
  std::vector<std::string> fields;
  std::vector<std::size_t> sizes;
  for (const auto& c : profileChoices()) {
    fields.emplace_back(c.field);
    sizes.push_back(c.options.size());
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"ageRange", "family", "incomeStability", "riskLevel", "maxDrawdown",
                                              "horizon", "targetReturn", "experience"}));
  // Counts line up with the fields above, position by position: ageRange has 7 options, experience
  // 4.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{7, 4, 4, 5, 5, 5, 5, 4}));
  EXPECT_EQ(profileChoice("maxDrawdown").question, "最大可承受亏损（回撤）");
  EXPECT_EQ(profileChoice("riskLevel").options[2], "R3 平衡型");
  // Ranges use the en dash U+2013.
  EXPECT_EQ(profileChoice("ageRange").options[1], "25\u201330 岁");
  EXPECT_EQ(profileChoice("targetReturn").options.front(), "2\u20133%");
  // Emergency months are not among the choices; they have their own options, label and question.
  EXPECT_THROW(profileChoice("emergencyMonths"), std::out_of_range);

  EXPECT_EQ(emergencyMonthOptions(), (std::vector<int64_t>{3, 6, 12}));
  EXPECT_EQ(emergencyMonthsLabel(12), "12 个月");
  EXPECT_EQ(kEmergencyMonthsQuestion, "应急金希望留几个月支出");

  ASSERT_EQ(assetKindOptions().size(), 11u);
  EXPECT_EQ(assetKindOptions().front(), "存款 / 银行理财");
  EXPECT_EQ(assetKindOptions().back(), "保险");
  ASSERT_EQ(channelOptions().size(), 7u);
  EXPECT_EQ(channelOptions()[3], "港美股券商（如盈透）");
  EXPECT_EQ(channelOptions().back(), "黄金积存 / 实物金");
}

}  // namespace
}  // namespace vellumar
