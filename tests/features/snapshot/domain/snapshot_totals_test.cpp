/*
 * Checks how snapshotTotals sums accounts into assets, liabilities and ordered group rows, and how
 * the real-estate helpers split assets by a group name or kind label of 房产. Liabilities are kept
 * apart from every asset figure and reduce only the financial base. Real-estate detection looks at
 * trimmed text, so the same account can count as cash and as real estate.
 */
#include "features/snapshot/domain/snapshot_totals.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

// A sort order applies only to grouped accounts, and ungrouped ones get -1.
SnapshotAccount acc(AccountKind kind, int64_t baseMinor, std::optional<std::string> group = std::nullopt,
                    int64_t sortOrder = -1, std::optional<std::string> label = std::nullopt) {
  SnapshotAccount a;
  a.kind = kind;
  a.baseMinor = baseMinor;
  a.groupName = std::move(group);
  a.groupSortOrder = a.groupName ? sortOrder : -1;
  a.kindLabel = std::move(label);
  a.name = "账户";
  return a;
}

// Rows come in kind order, with each kind's ungrouped accounts first under the kind label and then
// its groups by sort order. A group name already seen under an earlier kind absorbs the later
// amount in place. The cash row is 5000 − 3000 = 2000, 日常 is 10000 + 30000, and assets total 51000
// with the 40000 liability kept outside.
TEST(SnapshotTotalsTest, RowsFollowKindThenGroupOrderAndSameNamesMerge) {
  const std::vector<SnapshotAccount> accounts{
      acc(AccountKind::equity, 30000, "日常", 0),       // merges with the cash group of that name
      acc(AccountKind::cash, 10000, "日常", 2),
      acc(AccountKind::cash, 5000),                      // ungrouped cash comes before cash groups
      acc(AccountKind::fixedIncome, 7000, "定存", 1),
      acc(AccountKind::cash, 2000, "备用", 1),
      acc(AccountKind::liability, 40000),
      acc(AccountKind::cash, -3000),                     // an overdrawn account lowers its row
  };
  const SnapshotTotals t = snapshotTotals(accounts);
  EXPECT_EQ(t.assets, 51000);
  EXPECT_EQ(t.liabilities, 40000);
  const std::vector<GroupTotal> expected{{"流动资金", 2000}, {"备用", 2000}, {"日常", 40000}, {"定存", 7000}};
  EXPECT_EQ(t.byGroup, expected);
}

// An empty list gives default totals. Accounts that are all liabilities give no group rows.
TEST(SnapshotTotalsTest, EmptyAndLiabilityOnly) {
  EXPECT_EQ(snapshotTotals({}), SnapshotTotals{});
  EXPECT_EQ(realEstateSplit({}), RealEstateSplit{});
  const SnapshotTotals t = snapshotTotals({acc(AccountKind::liability, 100), acc(AccountKind::liability, 50)});
  EXPECT_EQ(t.assets, 0);
  EXPECT_TRUE(t.byGroup.empty());
  EXPECT_EQ(t.liabilities, 150);
}

// Only an account that is not a liability counts, and its trimmed group name or trimmed label must
// equal 房产 exactly. Trimming removes the ideographic space too, and 房产基金 does not match.
TEST(SnapshotTotalsTest, RealEstateByTrimmedGroupOrLabel) {
  struct Case {
    const char* what;
    SnapshotAccount account;
    bool realEstate;
  };
  const Case cases[] = {
      {"group with blanks", acc(AccountKind::other, 1, " 房产\u3000", 0), true},
      {"ungrouped with the label", acc(AccountKind::other, 1, std::nullopt, -1, "房产"), true},
      {"label with blanks", acc(AccountKind::other, 1, std::nullopt, -1, "  房产 "), true},
      {"liability in the group", acc(AccountKind::liability, 1, "房产", 0), false},
      {"other words", acc(AccountKind::other, 1, "房产基金", 0, "商铺"), false},
      {"nothing", acc(AccountKind::cash, 1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRealEstate(c.account), c.realEstate) << c.what;

  const std::vector<SnapshotAccount> accounts{
      acc(AccountKind::cash, 10000),
      acc(AccountKind::cash, 20000, " 房产 ", 0),                     // cash but real estate
      acc(AccountKind::other, 300000, std::nullopt, -1, "房产"),
      acc(AccountKind::fixedIncome, 5000),
      acc(AccountKind::liability, 100000, "房产", 0),                 // a mortgage: debt, not real estate
  };
  // The split is non-real-estate assets 10000 + 5000 = 15000, real estate 20000 + 300000 = 320000,
  // and a total of 335000. cashMinor counts every cash account, including the real-estate one,
  // while high liquidity leaves it out. The financial base is the 15000 minus the liability.
  EXPECT_EQ(realEstateSplit(accounts), (RealEstateSplit{15000, 320000, 335000}));
  EXPECT_TRUE(anyRealEstate(accounts));
  EXPECT_EQ(cashMinor(accounts), 30000);
  EXPECT_EQ(highLiquidityMinor(accounts), 10000);
  EXPECT_EQ(financialBaseMinor(accounts), 15000 - 100000);
}

// Cash is high, fixed income medium and the other asset kinds low, while a liability has no
// liquidity label.
TEST(SnapshotTotalsTest, LiquidityLabels) {
  EXPECT_EQ(liquidityLabel(AccountKind::cash), "高");
  EXPECT_EQ(liquidityLabel(AccountKind::fixedIncome), "中");
  EXPECT_EQ(liquidityLabel(AccountKind::equity), "低");
  EXPECT_EQ(liquidityLabel(AccountKind::crypto), "低");
  EXPECT_EQ(liquidityLabel(AccountKind::other), "低");
  EXPECT_EQ(liquidityLabel(AccountKind::liability), "—");
}

}  // namespace
}  // namespace vellumar
