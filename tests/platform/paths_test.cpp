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

namespace vellumar::platform {
namespace {

// The program an agent starts is `vellumar` beside the `data` folder of the library the code runs
// in; code anywhere else (a test program, a tool) has none.
TEST(ProgramBeside, IsTheProgramBesideTheDataFolderOfTheLibrary) {
  testing::TempDir root;
  std::filesystem::create_directories(root / "install" / "data");
  std::filesystem::create_directories(root / "bare" / "data");
  std::filesystem::create_directories(root / "install" / "lib");
  for (const auto& file : {"install/vellumar", "install/data/app_ui.so", "install/lib/app_ui.so", "bare/data/app_ui.so"})
    std::ofstream(root / file) << "x";
  struct Case {
    std::string codeFile;
    std::optional<std::string> program;
  };
  const Case cases[] = {
      {(root / "install" / "data" / "app_ui.so").string(), (root / "install" / "vellumar").string()},
      {(root / "install" / "data" / ".." / "data" / "app_ui.so").string(), (root / "install" / "vellumar").string()},
      {(root / "install" / "lib" / "app_ui.so").string(), std::nullopt},   // no data folder
      {(root / "bare" / "data" / "app_ui.so").string(), std::nullopt},     // no program beside it
      {(root / "install" / "vellumar").string(), std::nullopt},            // an executable of its own
  };
  for (const Case& c : cases) {
    const auto got = programBeside(c.codeFile);
    EXPECT_EQ(got.has_value(), c.program.has_value()) << c.codeFile;
    if (got && c.program) {
      EXPECT_EQ(std::filesystem::weakly_canonical(*got), std::filesystem::weakly_canonical(*c.program)) << c.codeFile;
    }
  }
}

// A tool that runs the window's code in an executable of its own (the screenshot tool) names the
// program it stands in for: that is the program, until it names none again.
TEST(ProgramBeside, AStandInIsTheProgramWhileNamed) {
  const std::string own = programPath();
  setStandInProgram("/opt/vellumar/vellumar");
  EXPECT_EQ(programPath(), "/opt/vellumar/vellumar");
  setStandInProgram("");
  EXPECT_EQ(programPath(), own);
}

TEST(ProgramBeside, TheBuiltWindowLibraryNamesTheBuiltProgram) {
  const std::string library = VELLUMAR_BUILD_DIR "/data/app_ui.so";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << library << " is not built";
  EXPECT_EQ(programBeside(library), std::optional<std::string>(VELLUMAR_BUILD_DIR "/vellumar"));
}

}  // namespace
}  // namespace vellumar::platform
