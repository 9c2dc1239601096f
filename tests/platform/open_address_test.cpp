// Opening a web address hands only http and https addresses to the browser opener.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/open_address.h"
#include "support/recording_launcher.h"

namespace vellumar {
namespace {

TEST(OpenAddress, StartsTheOpenerWithTheAddressAlone) {
  testing::RecordingLauncher launcher(0);
  platform::openAddress("https://example.org/a b?c=1;d", launcher);
  platform::openAddress("http://127.0.0.1:8080/vellumar/", launcher);
  ASSERT_EQ(launcher.starts.size(), 2u);
  EXPECT_EQ(launcher.starts[0], (std::vector<std::string>{"xdg-open", "https://example.org/a b?c=1;d"}));
  EXPECT_EQ(launcher.starts[1][1], "http://127.0.0.1:8080/vellumar/");
  EXPECT_TRUE(launcher.runs.empty());
}

// A browser opener that started but failed is heard of: the handler reaches the launcher.
TEST(OpenAddress, HandsTheFailureHandlerToTheLauncher) {
  testing::RecordingLauncher launcher(0);
  int failed = 0;
  platform::openAddress("https://example.org/", launcher, [&] { ++failed; });
  launcher.failStarted();
  EXPECT_EQ(failed, 1);
}

TEST(OpenAddress, RefusesEverythingButWebAddresses) {
  testing::RecordingLauncher launcher(0);
  for (const char* bad : {"file:///etc/passwd", "/home/u/x", "-h", "javascript:alert(1)", ""})
    EXPECT_THROW(platform::openAddress(bad, launcher), std::invalid_argument) << bad;
  EXPECT_TRUE(launcher.starts.empty());
}

}  // namespace
}  // namespace vellumar
