// Sums of minor units at and past the int64 limits: refused, never wrapped.
#include "core/money/minor_units.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "support/test_env.h"

namespace vellumar {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Turns an operation into its result as text, or into the ArgumentError message when it refuses.
// This way every case compares one string, and any other exception escapes and fails the test.
std::string outcome(const std::function<int64_t()>& f) {
  try {
    return std::to_string(f());
  } catch (const ArgumentError& e) {
    return e.what();
  }
}

TEST(MinorUnits, SumsAtAndPastTheLimits) {
  struct Case {
    const char* name;
    std::function<int64_t()> op;
    std::string expected;
  };
  // Each limit is approached from both sides: the last sum that fits returns the exact int64 end,
  // and one step further throws the out-of-range words instead of wrapping.
  const Case cases[] = {
      {"max + 0", [] { return addMinor(kMax, 0); }, std::to_string(kMax)},
      {"max - 1 + 1", [] { return addMinor(kMax - 1, 1); }, std::to_string(kMax)},
      {"max + 1", [] { return addMinor(kMax, 1); }, "金额超出范围"},
      {"min + -1", [] { return addMinor(kMin, -1); }, "金额超出范围"},
      {"min + 1 + -1", [] { return addMinor(kMin + 1, -1); }, std::to_string(kMin)},
      {"max + min", [] { return addMinor(kMax, kMin); }, "-1"},
      {"0 - min", [] { return subMinor(0, kMin); }, "金额超出范围"},
      {"-1 - max", [] { return subMinor(-1, kMax); }, std::to_string(kMin)},
      {"-2 - max", [] { return subMinor(-2, kMax); }, "金额超出范围"},
      {"negate min", [] { return negateMinor(kMin); }, "金额超出范围"},
      {"negate max", [] { return negateMinor(kMax); }, std::to_string(-kMax)},
      {"running sum stops at the step that leaves the range",
       [] {
         MinorSum s;
         // kMax / 9 added ten times passes kMax on the tenth step, and the sum refuses rather than
         // wrapping to a negative value.
         for (int i = 0; i < 10; ++i) s += kMax / 9;
         return s.value();
       },
       "金额超出范围"},
      {"9,223 amounts at the draft bound still add up",
       [] {
         MinorSum s;
         // 9223 drafts at the bound still sum exactly inside int64.
         for (int i = 0; i < 9223; ++i) s += kMaxAmountMinor;
         return s.value();
       },
       std::to_string(9223 * kMaxAmountMinor)},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.op), c.expected) << c.name;
}

TEST(MinorUnits, DraftBound) {
  // The draft bound is symmetric: plus and minus kMaxAmountMinor pass, one past fails, and kMin,
  // far beyond, fails too.
  EXPECT_TRUE(amountWithinBound(kMaxAmountMinor));
  EXPECT_TRUE(amountWithinBound(-kMaxAmountMinor));
  EXPECT_FALSE(amountWithinBound(kMaxAmountMinor + 1));
  EXPECT_FALSE(amountWithinBound(kMin));
}

}  // namespace
}  // namespace vellumar
