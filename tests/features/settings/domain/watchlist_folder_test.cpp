#include "features/settings/domain/watchlist_folder.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

struct HomeCase {
  const char* home;
  const char* expected;
};

class RealHomeFromContainerPath : public ::testing::TestWithParam<HomeCase> {};

TEST_P(RealHomeFromContainerPath, Gives) { EXPECT_EQ(realHomeFromContainerPath(GetParam().home), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RealHomeFromContainerPath,
    ::testing::Values(
        // A sandboxed application's home: the user's real home.
        HomeCase{"/Users/me/Library/Containers/com.example.ledger/Data", "/Users/me"},
        HomeCase{"/Users/me/Library/Containers/com.example.ledger/Data/", "/Users/me"},
        HomeCase{"/Users/me/Library/Containers/com.example.ledger/Data/Documents", "/Users/me"},
        HomeCase{"/Users/me/Library/Containers//Data", "/Users/me"},
        // An ordinary home: the same path without trailing "/".
        HomeCase{"/Users/me", "/Users/me"},
        HomeCase{"/Users/me/", "/Users/me"},
        HomeCase{"/Users/me///", "/Users/me"},
        HomeCase{"/home/张三/", "/home/张三"},
        // Trailing "/" are dropped only while the text is longer than 3 characters.
        HomeCase{"/", "/"},
        HomeCase{"C:\\", "C:/"},
        HomeCase{"/ab/", "/ab"},
        HomeCase{"/a/", "/a/"},
        // Back slashes become "/" everywhere.
        HomeCase{"C:\\Users\\me\\", "C:/Users/me"},
        HomeCase{"C:\\Users\\me\\Library\\Containers\\app\\Data", "C:/Users/me"},
        // Not a container home: the marker at the start, no "Data" second, or nothing after the id.
        HomeCase{"/Library/Containers/app/Data", "/Library/Containers/app/Data"},
        HomeCase{"/Users/me/Library/Containers/app", "/Users/me/Library/Containers/app"},
        HomeCase{"/Users/me/Library/Containers/app/Documents", "/Users/me/Library/Containers/app/Documents"},
        HomeCase{"/Users/me/Library/Containers/app/data", "/Users/me/Library/Containers/app/data"},
        HomeCase{"/Users/me/Library/Containers/", "/Users/me/Library/Containers"}));

TEST(WatchlistDirectory, JoinsTheICloudDriveFolderToTheRealHome) {
  EXPECT_EQ(watchlistDirectory("/Users/me"), "/Users/me/Library/Mobile Documents/com~apple~CloudDocs/Ambrolo");
  EXPECT_EQ(watchlistDirectory("/Users/me/Library/Containers/com.example.ledger/Data/"),
            "/Users/me/Library/Mobile Documents/com~apple~CloudDocs/Ambrolo");
  EXPECT_EQ(watchlistDirectory("/"), "/Library/Mobile Documents/com~apple~CloudDocs/Ambrolo");
}

}  // namespace
}  // namespace vellumar
