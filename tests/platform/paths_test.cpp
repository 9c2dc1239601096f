#include "platform/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/test_env.h"

namespace vellumar::platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A home folder with a user-dirs.dirs as the desktop writes it, and the environment pointing at it.
struct UserDirsHome {
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.str().c_str()};
  ScopedEnv noConfigHome{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv noDownloadEnv{"XDG_DOWNLOAD_DIR", nullptr};

  void write(const std::string& text) {
    std::filesystem::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << text;
  }
};

TEST(DownloadsDir, IsTheFolderTheDesktopNames) {
  struct Case {
    const char* file;
    std::string expected;  // relative to the home folder when it does not start with "/"
  };
  const Case cases[] = {
      // A Chinese desktop's file: the downloads folder is "下载", not "Downloads".
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n", "下载"},
      {"XDG_DOWNLOAD_DIR=\"/srv/shared/dl\"\n", "/srv/shared/dl"},
      {"  XDG_DOWNLOAD_DIR = \"$HOME/My \\\"Files\\\"\"\n", "My \"Files\""},  // blanks and escapes
      {"#XDG_DOWNLOAD_DIR=\"$HOME/commented\"\n", "Downloads"},                 // a comment names nothing
      {"XDG_DOWNLOAD_DIR=\"relative/path\"\n", "Downloads"},                   // neither $HOME nor absolute
      {"XDG_DOWNLOAD_DIRX=\"$HOME/other\"\n", "Downloads"},                     // another key
      {"XDG_DOWNLOAD_DIR=\"$HOME/first\"\nXDG_DOWNLOAD_DIR=\"$HOME/second\"\n", "second"},
      {"", "Downloads"},
  };
  for (const auto& c : cases) {
    UserDirsHome h;
    h.write(c.file);
    const std::string expected = c.expected.front() == '/' ? c.expected : (h.home / c.expected).string();
    EXPECT_EQ(downloadsDir(), expected) << c.file;
  }
}

TEST(DownloadsDir, FollowsXdgConfigHomeAndTheEnvironmentFirst) {
  UserDirsHome h;
  h.write("XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
  {
    // The file of another configuration folder is the one read.
    TempDir config;
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
    ScopedEnv configHome("XDG_CONFIG_HOME", config.str().c_str());
    EXPECT_EQ(downloadsDir(), (h.home / "Téléchargements").string());
  }
  {
    ScopedEnv named("XDG_DOWNLOAD_DIR", "/mnt/dl");
    EXPECT_EQ(downloadsDir(), "/mnt/dl");
  }
  // Without the file the conventional folder.
  std::filesystem::remove(h.home / ".config" / "user-dirs.dirs");
  EXPECT_EQ(downloadsDir(), (h.home / "Downloads").string());
  ScopedEnv noHome("HOME", nullptr);
  EXPECT_EQ(downloadsDir(), std::nullopt);
}

}  // namespace
}  // namespace vellumar::platform
