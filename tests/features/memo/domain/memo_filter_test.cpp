/*
 * Tests MemoFilter as a value. copy overlays only the given fields, and clear flags take priority
 * over values given in the same call. isDefault treats a blank keyword as no filter. fromBound and
 * toBound turn the dates into local-midnight bounds of whole days, and toBound is exclusive.
 */
#include "features/memo/domain/memo_filter.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vellumar {
namespace {

TEST(MemoFilter, CopyKeepsReplacesAndClears) {
  const DateTime d1 = DateTime::local(2026, 5, 1), d2 = DateTime::local(2026, 5, 9);
  const MemoFilter base;
  EXPECT_TRUE(base.isDefault());
  EXPECT_EQ(base.copy(), base);

  // Starting from the default, copy sets all five filter fields in one call.
  const MemoFilter f = base.copy({.kind = InvestmentMemoKind::decision, .q = "止损", .includeArchived = true,
                                  .from = d1, .to = d2});
  EXPECT_EQ(f.kind, InvestmentMemoKind::decision);
  EXPECT_EQ(f.q, "止损");
  EXPECT_TRUE(f.includeArchived);
  EXPECT_EQ(f.from, d1);
  EXPECT_EQ(f.to, d2);
  EXPECT_EQ(f.copy({.q = "x"}).kind, InvestmentMemoKind::decision);  // untouched fields stay

  // A clear flag wins over a value given in the same call.
  const MemoFilter cleared = f.copy({.kind = InvestmentMemoKind::decision, .from = d2, .clearKind = true,
                                     .clearFrom = true, .clearTo = true});
  EXPECT_EQ(cleared.kind, std::nullopt);
  EXPECT_EQ(cleared.from, std::nullopt);
  EXPECT_EQ(cleared.to, std::nullopt);
  EXPECT_EQ(cleared.q, "止损");

  // q and includeArchived are reset by value.
  EXPECT_TRUE(cleared.copy({.q = "", .includeArchived = false}).isDefault());
}

TEST(MemoFilter, IsDefaultIgnoresABlankKeywordOnly) {
  // Space, ideographic space and tab trim to nothing, so this counts as default. " a " keeps a
  // letter, so it does not.
  EXPECT_TRUE(MemoFilter{.q = " 　\t"}.isDefault());
  EXPECT_FALSE(MemoFilter{.q = " a "}.isDefault());
  EXPECT_FALSE(MemoFilter{.kind = InvestmentMemoKind::mindset}.isDefault());
  EXPECT_FALSE(MemoFilter{.includeArchived = true}.isDefault());
  EXPECT_FALSE(MemoFilter{.from = DateTime::local(2026, 1, 1)}.isDefault());
  EXPECT_FALSE(MemoFilter{.to = DateTime::local(2026, 1, 1)}.isDefault());
}

TEST(MemoFilter, BoundsAreLocalMidnightsOfWholeDays) {
  testing::ScopedTz tz("Asia/Shanghai");
  const MemoFilter f{.from = DateTime::local(2026, 5, 1, 15, 30), .to = DateTime::local(2026, 12, 31, 8)};
  EXPECT_EQ(f.fromBound(), DateTime::local(2026, 5, 1));
  // The to bound is the midnight after the to day, so the last day of a year maps to the next
  // year's first midnight.
  EXPECT_EQ(f.toBound(), DateTime::local(2027, 1, 1));
  // A UTC value counts by its local day: 2026-05-01T20:00Z is 2 May 04:00 in Shanghai.
  const MemoFilter u{.from = DateTime::utcOf(2026, 5, 1, 20), .to = DateTime::utcOf(2026, 2, 28, 20)};
  EXPECT_EQ(u.fromBound(), DateTime::local(2026, 5, 2));
  // In UTC+8, 20:00 UTC is 04:00 on the following local day. to's bound is the midnight after that
  // local day, which lands two calendar days after the UTC date.
  EXPECT_EQ(u.toBound(), DateTime::local(2026, 3, 2));
  // With no dates set, both bounds are none.
  EXPECT_EQ(MemoFilter{}.fromBound(), std::nullopt);
  EXPECT_EQ(MemoFilter{}.toBound(), std::nullopt);
}

}  // namespace
}  // namespace vellumar
