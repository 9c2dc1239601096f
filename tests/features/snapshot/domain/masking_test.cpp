/*
 * Checks the masking helpers: bucketing of minor-unit amounts into labelled ranges, one-decimal
 * percentage text, and the aliases a Masker hands out at each MaskLevel. A Masker keeps state.
 * Institution aliases are assigned on first mention, and account aliases are fixed by
 * registerAccounts in list order, so the order of calls in each test decides the expected letters
 * and numbers. At l0 text passes through unchanged, and at l2 amounts become bucket labels.
 */
#include "features/snapshot/domain/masking.h"

#include <gtest/gtest.h>

#include "core/money/money.h"

namespace vellumar {
namespace {

// Minor units are hundredths, so 1000000 is 10,000.00 and opens the second bucket; 999999 stays
// below it, which shows lower edges are inclusive. A negative amount takes the bucket of its
// magnitude with the 负 prefix, and INT64_MIN, whose magnitude does not fit in int64, still lands
// in the top bucket.
TEST(MaskingTest, AmountBuckets) {
  struct Case {
    int64_t minor;
    const char* label;
  };
  const Case cases[] = {
      {0, "1万以下"},
      {999999, "1万以下"},
      {1000000, "1万–5万"},
      {-1000000, "负1万–5万"},
      {4999999, "1万–5万"},
      {5000000, "5万–10万"},
      {10000000, "10万–50万"},
      {50000000, "50万–100万"},
      {100000000, "100万–300万"},
      {300000000, "300万–1000万"},
      {999999999, "300万–1000万"},
      {1000000000, "1000万以上"},
      {INT64_MIN, "负1000万以上"},
  };
  for (const auto& c : cases) EXPECT_EQ(amountBucket(c.minor), c.label) << c.minor;
}

// Rounding is half away from zero at one decimal: 1/400 is 0.25% and shows 0.3%. A zero whole
// gives the dash. The sign comes from part and whole together (3/-100 is -3.0%), and a tiny
// negative keeps its minus as "-0.0%". INT64_MAX/1 prints every digit, so the ×100 step does not
// overflow.
TEST(MaskingTest, Percentages) {
  struct Case {
    int64_t part, whole;
    const char* text;
  };
  const Case cases[] = {
      {1, 3, "33.3%"}, {5, 0, "—"},        {-1, 3, "-33.3%"},    {-1, 10000, "-0.0%"},
      {1, 400, "0.3%"}, {1, 8, "12.5%"},   {-3, 100, "-3.0%"},   {5, 2, "250.0%"},
      {0, 7, "0.0%"},   {3, -100, "-3.0%"}, {INT64_MAX, 1, "922337203685477580700.0%"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent(c.part, c.whole), c.text) << c.part << "/" << c.whole;
}

// Letters A to Z cover the first 26 distinct names, then numbering continues as Z1, Z2 and so on.
// A missing name, or one made only of spaces (the ideographic space included), gives the dash and
// uses up no alias.
TEST(MaskingTest, InstitutionAliasesFollowFirstMention) {
  Masker m(MaskLevel::l1);
  EXPECT_EQ(m.institution(std::nullopt), "—");
  EXPECT_EQ(m.institution(std::string(" \u3000")), "—");
  std::vector<std::string> aliases;
  // Twenty-eight distinct names, indexed 0 to 27, reach past the single letters.
  for (int i = 0; i < 28; ++i) aliases.push_back(m.institution("银行" + std::to_string(i)));
  EXPECT_EQ(aliases[0], "机构A");
  EXPECT_EQ(aliases[25], "机构Z");
  EXPECT_EQ(aliases[26], "机构Z1");  // the 27th institution
  EXPECT_EQ(aliases[27], "机构Z2");
  // A repeated name returns its first alias and does not take a new one, so the next new name
  // still gets Z3.
  EXPECT_EQ(m.institution("银行0"), "机构A");
  // Untrimmed and case-sensitive at l1: three texts, three aliases.
  EXPECT_EQ(m.institution(" 招商 "), "机构Z3");
  EXPECT_EQ(m.institution("招商"), "机构Z4");
  EXPECT_EQ(m.institution("Hsbc"), "机构Z5");
  EXPECT_EQ(m.institution("HSBC"), "机构Z6");

  // At l0 the text is returned verbatim with its spaces, but an empty name still becomes the dash.
  Masker plain(MaskLevel::l0);
  EXPECT_EQ(plain.institution(" 招商 "), " 招商 ");
  EXPECT_EQ(plain.institution(std::string("")), "—");
}

// An account alias is its kind label plus its position among distinct (label, name) pairs in
// registration order. An account with no label takes its kind's label, so the cash wallet becomes
// 流动资金1.
TEST(MaskingTest, AccountAliasesFollowAccountOrder) {
  auto account = [](std::optional<std::string> label, AccountKind kind, const std::string& name) {
    SnapshotAccount a;
    a.kind = kind;
    a.kindLabel = std::move(label);
    a.name = name;
    return a;
  };
  const std::vector<SnapshotAccount> accounts{
      account("储蓄卡", AccountKind::cash, "工资卡"),
      account("储蓄卡", AccountKind::cash, "备用卡"),
      account(std::nullopt, AccountKind::cash, "钱包"),
      account("储蓄卡", AccountKind::cash, "工资卡"),  // same label and name: shares the alias
  };
  for (MaskLevel level : {MaskLevel::l1, MaskLevel::l2}) {
    Masker m(level);
    m.registerAccounts(accounts);
    // A later section mentioning 备用卡 first still gets the alias of account order.
    EXPECT_EQ(m.accountName("储蓄卡", "备用卡"), "储蓄卡2");
    EXPECT_EQ(m.accountName("储蓄卡", "工资卡"), "储蓄卡1");
    EXPECT_EQ(m.accountName("流动资金", "钱包"), "流动资金1");
    // Four accounts give three aliases because the repeated label and name pair shares one.
    EXPECT_EQ(m.accountAliases().size(), 3u);
  }
  Masker plain(MaskLevel::l0);
  plain.registerAccounts(accounts);
  // At l0 registration records nothing and names pass through.
  EXPECT_TRUE(plain.accountAliases().empty());
  EXPECT_EQ(plain.accountName("储蓄卡", "工资卡"), "工资卡");
}

// The global privacyModeOn is set here to show that no level reads it, and it is set back to false
// before the test ends. signedAmount adds a plus sign only above zero. At l2 both calls give
// buckets, and the negative bucket has the 负 prefix.
TEST(MaskingTest, AmountsIgnorePrivacyMode) {
  privacyModeOn = true;
  const Masker l0(MaskLevel::l0), l1(MaskLevel::l1), l2(MaskLevel::l2);
  EXPECT_EQ(l0.amount(123456780), "1,234,567.80");
  EXPECT_EQ(l1.amount(-1200), "-12.00");
  EXPECT_EQ(l1.signedAmount(1200), "+12.00");
  EXPECT_EQ(l1.signedAmount(0), "0.00");
  EXPECT_EQ(l2.amount(123456780), "100万–300万");
  EXPECT_EQ(l2.signedAmount(-123456780), "负100万–300万");
  privacyModeOn = false;
  EXPECT_EQ(maskLevelTag(MaskLevel::l0), "L0");
  EXPECT_EQ(maskLevelTag(MaskLevel::l2), "L2");
}

}  // namespace
}  // namespace vellumar
