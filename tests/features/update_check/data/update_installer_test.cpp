/*
 * Checks that RevealInstaller, which platformUpdateInstaller returns here, only shows the
 * downloaded archive and never runs it. A RecordingLauncher built with 0 records the dbus-send
 * request to the file manager in runs. One built with nullopt makes apply fall back to opening the
 * archive's parent folder through starts.
 */
#include "features/update_check/data/update_installer.h"

#include <gtest/gtest.h>

#include "support/recording_launcher.h"

namespace vellumar {
namespace {

using testing::RecordingLauncher;

const std::filesystem::path kArchive = "/home/u/下载/Vellumar-v1.0.6-linux-x86_64.tar.gz";

TEST(RevealInstaller, PreparesARevealOfTheArchiveWithoutNote) {
  RecordingLauncher launcher(0);
  RevealInstaller installer(launcher);
  // prepare only builds the plan, with no note, and nothing is launched until apply.
  EXPECT_EQ(installer.prepare(kArchive), (InstallPlan{InstallKind::reveal, kArchive, std::nullopt}));
  EXPECT_TRUE(launcher.runs.empty());
  EXPECT_TRUE(launcher.starts.empty());
}

TEST(RevealInstaller, ShowsTheArchiveSelectedAndNeverRunsIt) {
  RecordingLauncher launcher(0);
  RevealInstaller installer(launcher);
  installer.apply(installer.prepare(kArchive));
  ASSERT_EQ(launcher.runs.size(), 1u);
  const auto& argv = launcher.runs[0];
  EXPECT_EQ(argv.front(), "dbus-send");
  EXPECT_NE(std::find(argv.begin(), argv.end(), "org.freedesktop.FileManager1.ShowItems"), argv.end());
  // The file URI percent-encodes each byte of the non-ASCII folder name.
  EXPECT_NE(std::find(argv.begin(), argv.end(),
                      "array:string:file:///home/u/%E4%B8%8B%E8%BD%BD/Vellumar-v1.0.6-linux-x86_64.tar.gz"),
            argv.end());
  EXPECT_TRUE(launcher.starts.empty());

  // Without a file manager on the bus the folder is opened; the archive is still only shown.
  RecordingLauncher noFileManager(std::nullopt);
  RevealInstaller(noFileManager).apply(InstallPlan{InstallKind::reveal, kArchive, std::nullopt});
  ASSERT_EQ(noFileManager.starts.size(), 1u);
  // The fallback opens the folder rather than the archive itself.
  EXPECT_EQ(noFileManager.starts[0], (std::vector<std::string>{"xdg-open", "/home/u/下载"}));
}

TEST(PlatformUpdateInstaller, IsTheRevealInstallerOnThisPlatform) {
  const auto installer = platformUpdateInstaller();
  ASSERT_TRUE(installer);
  EXPECT_NE(dynamic_cast<RevealInstaller*>(installer.get()), nullptr);
}

}  // namespace
}  // namespace vellumar
