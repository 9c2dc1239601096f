#include "features/settings/domain/watchlist_form.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vellumar {
namespace {

struct ParseCase {
  const char* remindDays;
  const char* movePct;
  const char* reviewDay;
  WatchlistForm expected;
};

class WatchlistFormParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(WatchlistFormParse, GivesTheForm) {
  const ParseCase& c = GetParam();
  const auto parsed = WatchlistForm::tryParse(c.remindDays, c.movePct, c.reviewDay);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(*parsed.form, c.expected);
  EXPECT_TRUE(parsed.error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchlistFormParse,
    ::testing::Values(
        // Blank fields take their defaults.
        ParseCase{"", "", "", WatchlistForm{5, {7, 1}, 1}},
        ParseCase{"  ", "\u3000", " \t", WatchlistForm{5, {7, 1}, 1}},
        ParseCase{"7, 1", "5", "1", WatchlistForm{5, {7, 1}, 1}},
        // A number typed again is skipped; the first occurrence keeps its place.
        ParseCase{"7, 7, 1", "5", "1", WatchlistForm{5, {7, 1}, 1}},
        ParseCase{"1,7,1,7,3", "5", "1", WatchlistForm{5, {1, 7, 3}, 1}},
        // Mixed separators, runs of them, leading and trailing ones.
        ParseCase{"30、7，1 0", "5", "1", WatchlistForm{5, {30, 7, 1, 0}, 1}},
        ParseCase{",,30 ,、 7\t\n1\u30000，", "5", "1", WatchlistForm{5, {30, 7, 1, 0}, 1}},
        ParseCase{"0", "1", "31", WatchlistForm{1, {0}, 31}},
        // Leading zeros are still whole decimal numbers; the fields are trimmed.
        ParseCase{"007", " 12 ", "\u300009\u3000", WatchlistForm{12, {7}, 9}},
        ParseCase{"365", "9223372036854775807", "28", WatchlistForm{9223372036854775807LL, {365}, 28}}));

struct ErrorCase {
  const char* remindDays;
  const char* movePct;
  const char* reviewDay;
  const char* error;
};

class WatchlistFormRefuse : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(WatchlistFormRefuse, GivesTheFirstFailingCheck) {
  const ErrorCase& c = GetParam();
  const auto parsed = WatchlistForm::tryParse(c.remindDays, c.movePct, c.reviewDay);
  EXPECT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchlistFormRefuse,
    ::testing::Values(
        ErrorCase{"7, 1", "0", "1", "单日波动阈值请填正整数"},
        ErrorCase{"7, 1", "1.5", "1", "单日波动阈值请填正整数"},
        ErrorCase{"7, 1", "-3", "1", "单日波动阈值请填正整数"},
        ErrorCase{"7, 1", "+3", "1", "单日波动阈值请填正整数"},
        ErrorCase{"7, 1", "5%", "1", "单日波动阈值请填正整数"},
        ErrorCase{"7, 1", "9223372036854775808", "1", "单日波动阈值请填正整数"},
        ErrorCase{"7, 1", "５", "1", "单日波动阈值请填正整数"},  // full-width digit
        ErrorCase{"7, 1", "5", "0", "每月复盘日请填 1 到 31"},
        ErrorCase{"7, 1", "5", "32", "每月复盘日请填 1 到 31"},
        ErrorCase{"7, 1", "5", "一", "每月复盘日请填 1 到 31"},
        ErrorCase{"a", "5", "1", "到期提前天数请填非负整数，用逗号分隔"},
        ErrorCase{"7, -1", "5", "1", "到期提前天数请填非负整数，用逗号分隔"},
        ErrorCase{"7; 1", "5", "1", "到期提前天数请填非负整数，用逗号分隔"},
        ErrorCase{"1.5", "5", "1", "到期提前天数请填非负整数，用逗号分隔"},
        // Only separators: no number remains.
        ErrorCase{"，、 ,", "5", "1", "到期提前天数请填非负整数，用逗号分隔"},
        // The order of the checks: threshold, then review day, then remind days.
        ErrorCase{"x", "0", "32", "单日波动阈值请填正整数"},
        ErrorCase{"x", "5", "32", "每月复盘日请填 1 到 31"}));

TEST(WatchlistForm, FromStoredTakesTheWholeDefaultWhenAnyValueIsBad) {
  const WatchlistForm defaults{5, {7, 1}, 1};
  EXPECT_EQ(WatchlistForm::fromStored(std::nullopt, std::nullopt, std::nullopt), defaults);
  EXPECT_EQ(WatchlistForm::fromStored("7,7,1", "5", "1"), (WatchlistForm{5, {7, 1}, 1}));
  EXPECT_EQ(WatchlistForm::fromStored("30,3", "8", std::nullopt), (WatchlistForm{8, {30, 3}, 1}));
  // A threshold of 0 spoils the form: the other two good values are not kept either.
  EXPECT_EQ(WatchlistForm::fromStored("30,3", "0", "15"), defaults);
  EXPECT_EQ(WatchlistForm::fromStored("30,3", "8", "40"), defaults);
  EXPECT_EQ(WatchlistForm::fromStored("soon", "8", "15"), defaults);
}

TEST(WatchlistForm, JsonAndStoredTexts) {
  const WatchlistForm form{3, {30, 7, 0}, 28};
  EXPECT_EQ(form.toJson().dump(), R"({"dailyMovePct":3,"remindDaysBefore":[30,7,0],"monthlyReviewDay":28})");
  EXPECT_EQ(form.storedRemindDays(), "30,7,0");
  EXPECT_EQ(form.shownRemindDays(), "30, 7, 0");
  EXPECT_EQ(WatchlistForm{}.toJson().dump(), R"({"dailyMovePct":5,"remindDaysBefore":[7,1],"monthlyReviewDay":1})");
  // What is stored reads back as the same form.
  EXPECT_EQ(WatchlistForm::fromStored(form.storedRemindDays(), "3", "28"), form);
}

}  // namespace
}  // namespace vellumar
