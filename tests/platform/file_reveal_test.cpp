/*
 * Tests revealing a file in the desktop file manager, and the process launcher it uses.
 * RecordingLauncher records argument vectors, so the reveal tests can check exactly what would be
 * spawned. The first step is a blocking D-Bus ShowItems call made through run. Only when that
 * fails or cannot run is the parent folder opened with xdg-open through the non-blocking start.
 * The system launcher tests spawn real sh processes to check that arguments pass unchanged, exit
 * statuses come back, and failures are reported.
 */
#include "platform/file_reveal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>
#include <thread>

#include "platform/paths.h"
#include "platform/process_launcher.h"
#include "support/recording_launcher.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::readFile;
using testing::RecordingLauncher;

// Mixes non-ASCII text, a space, a quote, a comma, a semicolon and $(x), so any gap in quoting or
// URI encoding shows up in the recorded vectors.
const std::string kPath = "/home/u/账本 数据/it's,a;$(x)/ledger.sqlite";

TEST(RevealInFileManager, AsksTheFileManagerOverDBusFirst) {
  // The constructor value is what each recorded run reports; 0 means the file manager answered, so
  // nothing is started.
  RecordingLauncher launcher(0);
  platform::revealInFileManager(kPath, launcher);
  ASSERT_EQ(launcher.runs.size(), 1u);
  // Each byte outside the unreserved set is percent-encoded, e.g. space becomes %20 and the quote
  // %27; the empty "string:" fills ShowItems' second parameter.
  EXPECT_EQ(launcher.runs[0],
            (std::vector<std::string>{"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                                      "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                      "org.freedesktop.FileManager1.ShowItems",
                                      "array:string:file:///home/u/%E8%B4%A6%E6%9C%AC%20%E6%95%B0%E6%8D%AE/"
                                      "it%27s%2Ca%3B%24%28x%29/ledger.sqlite",
                                      "string:"}));
  EXPECT_TRUE(launcher.starts.empty());
}

TEST(RevealInFileManager, OpensTheFolderWhenNoFileManagerAnswers) {
  // A nonzero status (1) and no status at all (the D-Bus call could not run) both lead to opening
  // the folder.
  for (const std::optional<int> answer : {std::optional<int>(1), std::optional<int>()}) {
    RecordingLauncher launcher(answer);
    platform::revealInFileManager(kPath, launcher);
    EXPECT_EQ(launcher.runs.size(), 1u);
    ASSERT_EQ(launcher.starts.size(), 1u);
    // The folder goes as a plain path in its own argument, not as a URI.
    EXPECT_EQ(launcher.starts[0], (std::vector<std::string>{"xdg-open", "/home/u/账本 数据/it's,a;$(x)"}));
  }
}

TEST(RevealInFileManager, ARelativePathIsMadeAbsoluteSoItIsNeverAnOption) {
  RecordingLauncher launcher(std::nullopt);
  // Its folder "-rf" becomes current_path()/"-rf", which begins with '/', so xdg-open cannot read
  // it as an option.
  platform::revealInFileManager("-rf/ledger.sqlite", launcher);
  ASSERT_EQ(launcher.starts.size(), 1u);
  EXPECT_EQ(launcher.starts[0][1], (fs::current_path() / "-rf").string());
}

TEST(FileUri, EncodesEveryByteButTheUnreservedOnes) {
  EXPECT_EQ(platform::fileUri("/a-b_c.d~e/F9"), "file:///a-b_c.d~e/F9");
  // ',' is byte 0x2C, so it becomes %2C; the newline becomes %0A.
  EXPECT_EQ(platform::fileUri("/a b,c'%\"\n"), "file:///a%20b%2Cc%27%25%22%0A");
}

TEST(SystemLauncher, PassesEveryArgumentUnchangedWithoutAShell) {
  testing::TempDir tmp;
  const fs::path out = tmp / "argv.txt";
  auto& launcher = platform::systemLauncher();
  const std::vector<std::string> tricky = {"a b", "it's", "$(touch " + (tmp / "pwned").string() + ")", ";", "*", ""};
  // sh -c takes the next argument as $0, so out.string() names the output file and the tricky
  // strings become $@.
  std::vector<std::string> argv = {"sh", "-c", "printf '[%s]' \"$@\" > \"$0\"", out.string()};
  argv.insert(argv.end(), tricky.begin(), tricky.end());
  EXPECT_EQ(launcher.run(argv), 0);
  EXPECT_EQ(readFile(out), "[a b][it's][$(touch " + (tmp / "pwned").string() + ")][;][*][]");
  // No such file means the $(touch ...) text was never run by a shell.
  EXPECT_FALSE(fs::exists(tmp / "pwned"));

  EXPECT_EQ(launcher.run({"sh", "-c", "exit 3"}), 3);
  // run reports no status when nothing could start, including for an empty argv.
  EXPECT_EQ(launcher.run({"vellumar-no-such-program"}), std::nullopt);
  EXPECT_EQ(launcher.run({}), std::nullopt);
}

TEST(SystemLauncher, StartsWithoutWaitingAndReportsWhatCannotStart) {
  testing::TempDir tmp;
  const fs::path done = tmp / "done";
  const auto before = std::chrono::steady_clock::now();
  platform::systemLauncher().start({"sh", "-c", "sleep 0.3; : > \"$0\"", done.string()});
  // The 250 ms bound is below the child's 0.3 s sleep, so start must not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
  // Polls up to 100 × 50 ms, i.e. 5 s, for the child to create the file.
  for (int i = 0; i < 100 && !fs::exists(done); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(done));
  // Where run returns no status, start throws instead.
  EXPECT_THROW(platform::systemLauncher().start({"vellumar-no-such-program"}), std::runtime_error);
}

// A started program that ends with a failure (xdg-open with no file manager to start: status 3 or
// 4) is reported; one that ends well is not.
TEST(SystemLauncher, ReportsAStartedProgramThatFailed) {
  for (const auto& [script, expectFailure] :
       std::vector<std::pair<std::string, bool>>{{"exit 4", true}, {"kill -9 $$", true}, {"exit 0", false}}) {
    std::promise<void> heard;
    auto future = heard.get_future();
    std::atomic<int> failures{0};
    platform::systemLauncher().start({"sh", "-c", script}, [&] {
      ++failures;
      // A second call would make set_value throw, so the handler must run at most once.
      heard.set_value();
    });
    if (expectFailure) {
      ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << script;
      EXPECT_EQ(failures.load(), 1) << script;
    } else {
      // Its end is reaped like the others; give the reaper the same chance to (wrongly) call.
      ASSERT_EQ(platform::systemLauncher().run({"sh", "-c", "sleep 0.2"}), 0);
      EXPECT_EQ(failures.load(), 0) << script;
    }
  }
  // The reveal hands its handler to the folder opener.
  RecordingLauncher recording(std::nullopt);
  int failed = 0;
  // The handler passes through to the folder opener's start, so a failed xdg-open reaches the
  // caller.
  platform::revealInFileManager(kPath, recording, [&] { ++failed; });
  recording.failStarted();
  EXPECT_EQ(failed, 1);
}

TEST(PlatformPaths, TheExecutableAndTheEnvironment) {
  const std::string exe = platform::executablePath();
  EXPECT_TRUE(fs::path(exe).is_absolute());
  // The path has its symlinks resolved; the test binary is named core_tests.
  EXPECT_FALSE(fs::is_symlink(exe));
  EXPECT_EQ(fs::path(exe).filename(), "core_tests");

  // The value holds '=' and a space, so reading it back intact shows each entry is split at its
  // first '=' only.
  testing::ScopedEnv var("VELLUMAR_TEST_VARIABLE", "a=b c");
  const auto env = platform::environmentVariables();
  ASSERT_TRUE(env.count("VELLUMAR_TEST_VARIABLE"));
  EXPECT_EQ(env.at("VELLUMAR_TEST_VARIABLE"), "a=b c");
}

}  // namespace
}  // namespace vellumar
