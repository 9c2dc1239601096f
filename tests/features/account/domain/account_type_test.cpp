// The type text of the account editor: built-in kinds, presets and custom types.
#include <gtest/gtest.h>

#include <algorithm>

#include "features/account/domain/account_type.h"

namespace vellumar {
namespace {

// Built-in types match a trimmed kind label or the exact enum value name. Value names are
// case-sensitive, so "Liability" matches nothing. Presets such as 余额宝 are not built-in. Blank text
// and built-in labels are not custom types.
TEST(AccountType, BuiltinKindByLabelOrValueName) {
  EXPECT_EQ(builtinKindForType("流动资金"), AccountKind::cash);
  EXPECT_EQ(builtinKindForType(" 负债 "), AccountKind::liability);
  EXPECT_EQ(builtinKindForType("liability"), AccountKind::liability);
  EXPECT_EQ(builtinKindForType("fixedIncome"), AccountKind::fixedIncome);
  EXPECT_EQ(builtinKindForType("Liability"), std::nullopt);
  EXPECT_EQ(builtinKindForType("余额宝"), std::nullopt);
  EXPECT_FALSE(isCustomAccountType("流动资金"));
  EXPECT_FALSE(isCustomAccountType("  "));
  EXPECT_TRUE(isCustomAccountType("余额宝"));
}

// A built-in type sets its kind and drops the group. A preset sets its preset kind and keeps the
// group only when the kind stays the same. Free text changes neither. The ASCII preset "ibkr" maps
// to equity.
TEST(AccountType, TypeChangesDecideKindAndGroup) {
  struct Case {
    KindAndGroupChoice before;
    std::string text;
    KindAndGroupChoice after;
  };
  const Case cases[] = {
      {{AccountKind::cash, std::nullopt}, "负债", {AccountKind::liability, std::nullopt}},
      {{AccountKind::cash, 5}, "liability", {AccountKind::liability, std::nullopt}},  // group of another kind dropped
      {{AccountKind::cash, 5}, "余额宝", {AccountKind::cash, 5}},                       // same kind keeps the group
      {{AccountKind::equity, 5}, "余额宝", {AccountKind::cash, std::nullopt}},
      {{AccountKind::equity, 5}, "我的小金库", {AccountKind::equity, 5}},               // free text changes nothing
      {{AccountKind::other, std::nullopt}, "ibkr", {AccountKind::equity, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(applyAccountTypeChange(c.before, c.text), c.after) << c.text;
  // A built-in type overrides the chosen kind; a preset does not, so equity stays equity for 余额宝.
  EXPECT_EQ(effectiveAccountKind("负债", AccountKind::cash), AccountKind::liability);
  EXPECT_EQ(effectiveAccountKind("余额宝", AccountKind::equity), AccountKind::equity);
}

// Order: labels in use, deduplicated in first-seen order; then the 6 built-in labels; then the
// presets not already listed. That gives 1 + 1 + 6 + (15 − 1) because 货币基金 is both in use and a
// preset. The filter trims the query and matches substrings. An empty query returns the whole
// list.
TEST(AccountType, SuggestionsInOrderWithoutRepeats) {
  Account a{}, b{}, c{};
  a.kindLabel = "货币基金";
  b.kindLabel = "我的类型";
  c.kindLabel = "我的类型";
  const auto all = accountTypeSuggestions({a, b, c, Account{}});
  ASSERT_EQ(all.size(), 1u + 1u + 6u + 14u);  // "货币基金" is also a preset: listed once, first
  EXPECT_EQ(all[0], "货币基金");
  EXPECT_EQ(all[1], "我的类型");
  EXPECT_EQ(all[2], "流动资金");
  EXPECT_EQ(all[7], "负债");
  EXPECT_EQ(all[8], "债券基金");
  EXPECT_EQ(filterAccountTypeSuggestions(all, " 基金 "),
            (std::vector<std::string>{"货币基金", "债券基金", "指数基金", "主动基金"}));
  EXPECT_EQ(filterAccountTypeSuggestions(all, "ibkr"), std::vector<std::string>{});  // letter case counts
  EXPECT_EQ(filterAccountTypeSuggestions(all, ""), all);
}

// A question comes only for a custom type whose preset kind differs from the chosen kind. Free
// text and built-in types never raise one.
TEST(AccountType, KindConflictQuestion) {
  EXPECT_EQ(accountKindConflictMessage("余额宝", AccountKind::equity).value_or(""),
            "类型「余额宝」通常归类为流动资金，当前归类为权益投资。仍按当前归类保存？");
  EXPECT_FALSE(accountKindConflictMessage("余额宝", AccountKind::cash));
  EXPECT_FALSE(accountKindConflictMessage("我的小金库", AccountKind::equity));
  EXPECT_FALSE(accountKindConflictMessage("负债", AccountKind::cash));  // a built-in type is no custom type
}

}  // namespace
}  // namespace vellumar
