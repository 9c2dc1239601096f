#include "features/update_check/domain/version.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

struct VersionCase {
  const char* candidate;
  const char* current;
  bool newer;
};

TEST(IsNewerVersion, ComparesUpToThreeNumbersAfterAnOptionalV) {
  const VersionCase cases[] = {
      {"V2", "1.9.9", true},            // upper-case V, missing parts are 0
      {"v1.0.6", "1.0.5", true},
      {"1.0.5+7", "1.0.5", false},      // build metadata ignored: equal
      {"1.0.6+1", "1.0.5+9", true},
      {"1.0.5", "1.0.5", false},
      {"1.0.4", "1.0.5", false},
      {"1.2", "1.2.0", false},          // "1.2" reads as 1.2.0
      {"1.2.1", "1.2", true},
      {"1.10.0", "1.9.9", true},        // numbers, not text
      {"  v1.0.6 ", "1.0.5", true},     // blanks trimmed
      {"\u30001.0.6", "1.0.5", true},   // also the full-width space
      {"1.0.5-beta", "1.0.4", false},   // a pre-release cannot be read
      {"1.0.6", "1.0.5-beta", false},
      {"1.0.5.1", "1.0.5", false},      // four parts cannot be read
      {"v1.0.6.0", "1.0.5", false},
      {"", "1.0.5", false},
      {"v", "1.0.5", false},
      {"+7", "1.0.5", false},
      {"vv1.0.6", "1.0.5", false},      // one "v" only
      {"1..6", "1.0.5", false},
      {"1.0.", "0.0.1", false},
      {"-1.0.6", "1.0.5", false},
      {"1.0.99999999999999999999", "1.0.5", false},  // too large to read
      {"2", "10", false},
      {"10", "9.9.9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNewerVersion(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
  }
}

TEST(IsNewerVersion, TheRunningVersionIs105) {
  EXPECT_STREQ(kRunningVersion, "1.0.5");
  EXPECT_TRUE(isNewerVersion("v1.0.6", kRunningVersion));
  EXPECT_FALSE(isNewerVersion("v1.0.5+2", kRunningVersion));
}

TEST(ParseVersion, FillsMissingPartsWithZero) {
  EXPECT_EQ(parseVersion("1.2"), (std::array<int64_t, 3>{1, 2, 0}));
  EXPECT_EQ(parseVersion("V7"), (std::array<int64_t, 3>{7, 0, 0}));
  EXPECT_EQ(parseVersion("v0.0.0+build.5"), (std::array<int64_t, 3>{0, 0, 0}));
  EXPECT_FALSE(parseVersion("1.2.3.4"));
}

}  // namespace
}  // namespace vellumar
