// The host's debug console: a process without a console gets one, and both standard streams go there.
#include <gtest/gtest.h>

#include "win32_test_support.h"

namespace vellumar_test {
namespace {

TEST(ConsoleTest, ADebugConsoleTakesBothStandardStreams) {
  TempFolder folder;
  LaunchOptions options;
  options.creationFlags = DETACHED_PROCESS;  // no console, as under a debugger started without one
  options.pipes = false;  // the console host that the probe starts would inherit them
  options.env[L"VELLUMAR_TEST_ENGINE_RECORD"] = (folder.path() / L"record.txt").wstring();
  const Finished f = RunToEnd(BuildFolder() / L"console_probe.exe", options);
  ASSERT_NE(f.exitCode, 3u) << "the probe had a console before";
  EXPECT_EQ(f.exitCode, 0u) << "the standard streams do not lead to the new console";
  // The engine was told to follow the new streams.
  EXPECT_TRUE(Record(folder.path() / L"record.txt").has("resync"));
}

}  // namespace
}  // namespace vellumar_test
