// Sections, subtotals, subtitles and the stored collapse state of the accounts page.
#include <gtest/gtest.h>

#include <limits>

#include "features/account/domain/account_sections.h"

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// Builds an account with only the fields the section code reads; every other field keeps its
// default.
Account account(int64_t id, const std::string& name, AccountKind kind, int64_t balance = 0,
                std::optional<int64_t> group = std::nullopt) {
  Account a;
  a.id = id;
  a.name = name;
  a.kind = kind;
  a.balanceMinor = balance;
  a.groupId = group;
  return a;
}

AccountGroup group(int64_t id, const std::string& name, AccountKind kind, int64_t sortOrder) {
  AccountGroup g;
  g.id = id;
  g.name = name;
  g.baseKind = kind;
  g.sortOrder = sortOrder;
  return g;
}

// Returns the section labels in order, so a whole layout can be compared in one line.
std::vector<std::string> labels(const std::vector<AccountSection>& sections) {
  std::vector<std::string> out;
  for (const auto& s : sections) out.push_back(s.label);
  return out;
}

// The expected layout: the kind section "流动资金" holds the ungrouped cash, followed by that kind's
// groups. Groups sort by sortOrder, and ties go by name, so "A组" (id 9) precedes "养老" (id 8). An
// account in the unknown group 99 falls into its kind's section. Kinds with no accounts get no
// section.
TEST(AccountSections, KindSectionBeforeItsGroupsAndKindsInOrder) {
  const std::map<int64_t, AccountGroup> groups = {{7, group(7, "备用金", AccountKind::cash, 0)},
                                                  {8, group(8, "养老", AccountKind::cash, 1)},
                                                  {9, group(9, "A组", AccountKind::cash, 1)}};
  const std::vector<Account> accounts = {
      account(1, "信用卡", AccountKind::liability), account(2, "养老金", AccountKind::cash, 0, 8),
      account(3, "钱包", AccountKind::cash, 0, 7),  account(4, "现金", AccountKind::cash),
      account(5, "股票", AccountKind::equity),      account(6, "另一张", AccountKind::cash, 0, 9),
      account(10, "失联", AccountKind::other, 0, 99)};
  const auto sections = buildAccountSections(accounts, groups, false);
  EXPECT_EQ(labels(sections), (std::vector<std::string>{"流动资金", "备用金", "A组", "养老", "权益投资", "其他资产", "负债"}));
  // The cash section holds only 现金, because the other cash accounts belong to groups.
  EXPECT_EQ(sections[0].accounts.front().name, "现金");
}

// A hidden account is listed only when asked for. An account with includeInStats false is always
// listed. The subtotal takes neither: 1000 rather than 1000 + 5000 + 700.
TEST(AccountSections, HiddenAccountsOnlyWhenAskedAndOutsideSubtotals) {
  auto hidden = account(2, "旧卡", AccountKind::cash, 5000);
  hidden.hidden = true;
  auto outside = account(3, "代管", AccountKind::cash, 700);
  outside.includeInStats = false;
  const std::vector<Account> accounts = {account(1, "现金", AccountKind::cash, 1000), hidden, outside};
  EXPECT_EQ(buildAccountSections(accounts, {}, false).front().accounts.size(), 2u);
  const auto all = buildAccountSections(accounts, {}, true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.front().accounts.size(), 3u);
  FxTable fx;
  EXPECT_EQ(groupSubtotalMinor(all.front().accounts, fx, "CNY"), 1000);
  // A section whose only accounts are hidden is not built at all.
  EXPECT_TRUE(buildAccountSections({hidden}, {}, false).empty());
}

// 1000 minor USD × 7.2 = 7200. EUR has no rate, so it counts 1:1 as 100 and is recorded in
// fx.missing().
TEST(AccountSections, SubtotalConvertsAndCountsMissingRates) {
  FxTable fx({{"USD", *Decimal::parse("7.2")}});
  auto usd = account(1, "美元", AccountKind::cash, 1000);
  usd.currency = "USD";
  auto eur = account(2, "欧元", AccountKind::cash, 100);
  eur.currency = "EUR";
  EXPECT_EQ(groupSubtotalMinor({usd, eur}, fx, "CNY"), 7200 + 100);
  EXPECT_EQ(fx.missing().items(), std::vector<std::string>{"EUR"});
}

// Expected order of the parts: type, institution, currency, quantity, signed floating profit,
// annual rate, then the not-in-stats and hidden flags. The profit is 10 × (2 − 1.5) = +5.00.
TEST(AccountSections, SubtitleParts) {
  auto a = account(1, "基金", AccountKind::equity);
  a.kindLabel = "指数基金";
  a.institution = "券商甲";
  a.currency = "USD";
  a.quantity = "10";
  a.costPrice = "1.5";
  a.latestPrice = "2";
  a.rate = "3.5";
  a.includeInStats = false;
  a.hidden = true;
  EXPECT_EQ(accountSubtitleParts(a, "权益投资", false),
            (std::vector<std::string>{"指数基金", "券商甲", "USD", "持有 10", "浮动盈亏 +5.00", "年化 3.5%", "不计入统计",
                                      "已隐藏"}));
  // Masked names hide the institution; the type equal to the section label is left out.
  a.kindLabel.reset();
  // Once kindLabel is cleared, the type shown would be the kind label, which equals the section
  // label, so it is dropped. The institution is masked, so the currency comes first.
  EXPECT_EQ(accountSubtitleParts(a, "权益投资", true).front(), "USD");

  // A liability shows its bill day, repay day and its rate labeled as an interest rate rather than
  // an annual yield.
  auto card = account(2, "信用卡", AccountKind::liability);
  card.billDay = 5;
  card.repayDay = 23;
  card.rate = "18";
  EXPECT_EQ(accountSubtitleParts(card, "负债", false),
            (std::vector<std::string>{"账单日 5 日", "还款日 23 日", "利率 18%"}));
  // A plain cash account with nothing extra has an empty subtitle.
  EXPECT_TRUE(accountSubtitleParts(account(3, "现金", AccountKind::cash), "流动资金", false).empty());
}

// Stored text that is absent or not JSON reads as an empty set. In an array, non-string items are
// turned into text (1 → "1", true → "true"). JSON that is not an array reads as nullopt, unlike
// text that fails to parse.
TEST(AccountSections, CollapsedSetIsReadLeniently) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::vector<std::string>> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::vector<std::string>{}},
      {"not json", std::vector<std::string>{}},
      {R"(["流动资金","备用金"])", std::vector<std::string>{"流动资金", "备用金"}},
      {R"(["a",1,true])", std::vector<std::string>{"a", "1", "true"}},
      {R"({"a":1})", std::nullopt},
      {"3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCollapsedSections(c.stored), c.expected) << c.stored.value_or("<none>");
}

// Toggling adds a label that is absent and removes one that is present. The set is written as a
// JSON array, and an empty set writes "[]".
TEST(AccountSections, ToggleAddsThenRemovesAndWritesAnArray) {
  auto set = toggleCollapsedSection({}, "备用金");
  set = toggleCollapsedSection(set, "负债");
  EXPECT_EQ(collapsedSectionsJson(set), R"(["备用金","负债"])");
  set = toggleCollapsedSection(set, "备用金");
  EXPECT_EQ(collapsedSectionsJson(set), R"(["负债"])");
  EXPECT_EQ(collapsedSectionsJson({}), "[]");
}

TEST(AccountSections, ShownSectionsCarryTheirSubtotalsAndRefuseOnesBeyondInt64) {
  const std::map<int64_t, AccountGroup> groups = {{7, group(7, "备用金", AccountKind::cash, 0)}};
  Account hidden = account(4, "旧卡", AccountKind::cash, 9);
  hidden.hidden = true;
  const std::vector<Account> accounts = {account(1, "现金", AccountKind::cash, 100), account(2, "备用", AccountKind::cash, 50, 7),
                                         account(3, "卡", AccountKind::cash, 25), hidden};
  FxTable fx;
  const auto shown = shownAccountSections(accounts, groups, true, fx, "CNY");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].section.label, "流动资金");
  // The subtotal is 100 + 25 = 125. The hidden account's 9 is listed but not added, and the
  // grouped 50 goes to its own section.
  EXPECT_EQ(shown[0].section.accounts.size(), 3u);  // the hidden one is listed, not added
  EXPECT_EQ(shown[0].subtotalMinor, 125);
  EXPECT_EQ(shown[1].section.label, "备用金");
  EXPECT_EQ(shown[1].subtotalMinor, 50);

  // half is max/2 + 1, so two of them sum to one past the int64 maximum. The error names the
  // second account, the one whose addition crossed the bound.
  const int64_t half = std::numeric_limits<int64_t>::max() / 2 + 1;
  const std::vector<Account> huge = {account(1, "甲", AccountKind::cash, half), account(2, "乙", AccountKind::cash, half)};
  // The words name the account that took the subtotal past the range.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { shownAccountSections(huge, {}, false, fx, "CNY"); }, "none"),
            "加上账户「乙」后合计超出金额范围（±92,233,720,368,547,758.07）");
}

}  // namespace
}  // namespace vellumar
