// The real program: argument passing, the server mode without any display, the window started for
// near-misses of "--mcp", and the application code found beside the program whatever the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/crafted_ledgers.h"
#include "support/process.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::runProcess;

const std::string kProgram = std::string(VELLUMAR_BUILD_DIR) + "/vellumar";

ProcessOptions windowOptions(const std::string& dataDir) {
  ProcessOptions o;
  o.env = {{"QT_QPA_PLATFORM", "offscreen"},
           {"VELLUMAR_TEST_EXIT_AFTER_SHOW", "1"},
           {"VELLUMAR_DATA_DIR", dataDir},
           {"XDG_DATA_HOME", dataDir}};
  return o;
}

TEST(HostTest, ServerModeNeedsNoDisplayAndWritesOnlyProtocol) {
  testing::TempDir dir;
  ProcessOptions o;
  o.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt},
           {"LEDGER_DB", (dir / "ledger.sqlite").string()}, {"XDG_DATA_HOME", dir.str()}};
  o.input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
      R"("capabilities":{},"clientInfo":{"name":"host-test","version":"1"}}})"
      "\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--mcp"}, {"first", "--mcp"}}) {
    const auto r = runProcess(kProgram, args, o);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("vellumar-ledger"), std::string::npos) << r.out;
    // Nothing but protocol lines: every line on standard output is a JSON message.
    std::size_t start = 0;
    while (start < r.out.size()) {
      const auto end = r.out.find('\n', start);
      const std::string line = r.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty()) {
        EXPECT_EQ(line.front(), '{') << line;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

TEST(HostTest, NearMissesOfTheServerFlagStartTheWindow) {
  for (const std::string arg : {"--MCP", "-mcp", "--mcp=1"}) {
    testing::TempDir dir;
    const auto r = runProcess(kProgram, {arg}, windowOptions(dir.str()));
    EXPECT_EQ(r.exitCode, 0) << arg << ": " << r.err;
    EXPECT_NE(r.err.find("vellumar: window shown"), std::string::npos) << arg << ": " << r.err;
    EXPECT_TRUE(fs::exists(dir / "ledger.sqlite")) << arg;
  }
}

// The libraries the loader mapped during a run, as its trace of files names them: the base name of
// each "file=... generating link map" line, one per library mapped.
std::vector<std::string> loadedLibraries(const std::string& loaderTrace) {
  std::vector<std::string> out;
  std::istringstream lines(loaderTrace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("file=");
    if (at == std::string::npos || line.find("generating link map") == std::string::npos) continue;
    const std::size_t end = line.find(' ', at);
    out.push_back(fs::path(line.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5))
                      .filename()
                      .string());
  }
  return out;
}

// The libraries the window's process mapped from its start until its window was shown.
std::vector<std::string> windowLibraries(const testing::TempDir& dir) {
  auto window = windowOptions(dir.str());
  window.env["LD_DEBUG"] = "files";
  const auto shown = runProcess(kProgram, {}, window);
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.err.find("vellumar: window shown"), std::string::npos) << shown.err;
  return loadedLibraries(shown.err);
}

// Each mode loads the one library with the core that it needs beside the entry's app.so: the
// window app_ui.so and never the server's, the server app_server.so and never the window's. So
// neither process holds two copies of the core.
TEST(HostTest, EachModeLoadsOneLibraryWithTheCore) {
  testing::TempDir dir;
  const auto windowLibs = windowLibraries(dir);

  ProcessOptions server;
  server.env = {{"QT_QPA_PLATFORM", std::nullopt}, {"LEDGER_DB", (dir / "ledger.sqlite").string()},
                {"LD_DEBUG", "files"}};
  server.input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
      R"("capabilities":{},"clientInfo":{"name":"host-test","version":"1"}}})"
      "\n";
  const auto served = runProcess(kProgram, {"--mcp"}, server);
  ASSERT_EQ(served.exitCode, 0) << served.err;
  ASSERT_NE(served.out.find("vellumar-ledger"), std::string::npos) << served.out;
  const auto serverLibs = loadedLibraries(served.err);

  const auto count = [](const std::vector<std::string>& libs, const std::string& name) {
    return std::count(libs.begin(), libs.end(), name);
  };
  EXPECT_EQ(count(windowLibs, "app.so"), 1);
  EXPECT_EQ(count(windowLibs, "app_ui.so"), 1);
  EXPECT_EQ(count(windowLibs, "app_server.so"), 0);
  EXPECT_EQ(count(serverLibs, "app.so"), 1);
  EXPECT_EQ(count(serverLibs, "app_server.so"), 1);
  EXPECT_EQ(count(serverLibs, "app_ui.so"), 0) << served.err;
}

// The window's first frame pays for no chart: Qt Charts and the OpenGL libraries it brings, and
// the charts' own library, are loaded when the first chart is built, not at the start.
TEST(HostTest, TheWindowStartsWithoutTheCharts) {
  testing::TempDir dir;
  const auto libs = windowLibraries(dir);
  ASSERT_EQ(std::count(libs.begin(), libs.end(), "app_ui.so"), 1);
  for (const std::string name : {"app_charts.so", "libQt6Charts.so.6", "libQt6OpenGLWidgets.so.6"})
    EXPECT_EQ(std::count(libs.begin(), libs.end(), name), 0) << name;
}

// The icon font is read in, the names of the first frame's icons are checked against it and their
// pictures drawn in the theme's colours on the start's font thread, while the window's thread opens
// the ledger and builds the window: that thread shapes no name and draws no icon itself, on a
// screen of one pixel per point and on a sharper one.
TEST(HostTest, TheWindowsThreadShapesNoIconNameAndDrawsNoIconBeforeItsFirstFrame) {
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(std::string("QT_SCALE_FACTOR=") + scale);
    testing::TempDir dir;
    auto o = windowOptions(dir.str());
    o.env["QT_SCALE_FACTOR"] = scale;
    const auto r = runProcess(kProgram, {}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("vellumar: icon names shaped on the window's thread before its first frame: 0\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vellumar: icons drawn on the window's thread before its first frame: 0\n"),
              std::string::npos) << r.err;
  }
}

TEST(HostTest, StartedFromAnotherFolderItLoadsItsOwnApplicationCode) {
  testing::TempDir dir;
  auto o = windowOptions(dir.str());
  o.workingDir = "/";
  const auto r = runProcess(kProgram, {}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("vellumar: window shown"), std::string::npos) << r.err;
}

TEST(HostTest, AWindowedStartAppliesAStagedRestoreFirst) {
  testing::TempDir dir;
  ASSERT_EQ(runProcess(kProgram, {}, windowOptions(dir.str())).exitCode, 0);
  fs::copy_file(dir / "ledger.sqlite", dir / "ledger.sqlite.restore");
  const auto r = runProcess(kProgram, {}, windowOptions(dir.str()));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "ledger.sqlite.restore"));
  bool setAside = false;
  for (const auto& e : fs::directory_iterator(dir.path()))
    setAside = setAside || e.path().filename().string().rfind("ledger.before-restore-", 0) == 0;
  EXPECT_TRUE(setAside);
}

TEST(HostTest, AnUnusableDataFolderStopsWithAMessage) {
  testing::TempDir dir;
  const auto r = runProcess(kProgram, {}, windowOptions((dir / "missing").string()));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.find("window shown"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vellumar: "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // Started from a desktop launcher nobody reads standard error: the reason is shown in a dialog.
  EXPECT_NE(r.err.find("vellumar: dialog shown: Vellumar 无法启动 | "), std::string::npos) << r.err;
}

TEST(HostTest, ALedgerThatCannotBeOpenedIsShownInADialog) {
  testing::TempDir dir;
  fs::create_directories(dir / "ledger.sqlite");  // a folder where the ledger file should be
  const auto r = runProcess(kProgram, {}, windowOptions(dir.str()));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.find("window shown"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vellumar: cannot open the ledger: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vellumar: dialog shown: Vellumar 无法启动 | 无法打开账本："), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("账本文件：" + (dir / "ledger.sqlite").string()), std::string::npos) << r.err;
}

// A staged restore that is no ledger is set aside; the program starts on the ledger it had.
TEST(HostTest, AnInvalidStagedRestoreIsSetAsideAndTheWindowStarts) {
  testing::TempDir dir;
  ASSERT_EQ(runProcess(kProgram, {}, windowOptions(dir.str())).exitCode, 0);
  { std::ofstream(dir / "ledger.sqlite.restore", std::ios::binary) << ""; }
  const auto r = runProcess(kProgram, {}, windowOptions(dir.str()));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("vellumar: window shown"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "ledger.sqlite.restore"));
  bool setAside = false, replaced = false;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    setAside = setAside || name.rfind("ledger.restore-invalid-", 0) == 0;
    replaced = replaced || name.rfind("ledger.before-restore-", 0) == 0;
  }
  EXPECT_TRUE(setAside);
  EXPECT_FALSE(replaced);
}

// A ledger of a newer version, left by that program in the rollback journal's mode, is only read
// by the window and by an agent's server: its bytes stay as they were.
TEST(HostTest, ALedgerOnlyReadKeepsEveryByteInTheWindowAndTheServer) {
  testing::TempDir dir;
  ASSERT_EQ(runProcess(kProgram, {}, windowOptions(dir.str())).exitCode, 0);
  const std::string ledger = (dir / "ledger.sqlite").string();
  testing::editByHand(ledger, "PRAGMA user_version = 11; PRAGMA journal_mode = DELETE;");
  const std::string before = testing::readFile(ledger);

  const auto window = runProcess(kProgram, {}, windowOptions(dir.str()));
  EXPECT_EQ(window.exitCode, 0) << window.err;
  EXPECT_NE(window.err.find("vellumar: window shown"), std::string::npos) << window.err;
  EXPECT_TRUE(testing::readFile(ledger) == before) << "the file's bytes changed";

  ProcessOptions server;
  server.env = {{"LEDGER_DB", ledger}, {"XDG_DATA_HOME", dir.str()}};
  server.input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"host-test","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_accounts","arguments":{}}})"
      "\n";
  const auto r = runProcess(kProgram, {"--mcp"}, server);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(R"("id":2,"result")"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("isError"), std::string::npos) << r.out;
  EXPECT_TRUE(testing::readFile(ledger) == before) << "the file's bytes changed";
  for (const char* suffix : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(ledger + suffix)) << suffix;
}

// The program under a watchdog: a start that hangs is killed after a minute and fails the test
// instead of holding it.
testing::ProcessResult runGuarded(const ProcessOptions& options) {
  return runProcess("/usr/bin/timeout", {"-s", "KILL", "60", kProgram}, options);
}

// Something planted as the staged restore that is no regular file is set aside unopened, with a
// line on standard error: a FIFO (opening it for reading would wait for a writer for ever), a link
// to /dev/zero (a file without end), a link to a good backup (the staged file is the program's
// own; a link would make the ledger a link). The window starts on the ledger it had.
TEST(HostTest, AStagedRestoreThatIsNoRegularFileIsSetAsideAndTheWindowStarts) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> plant;
    const char* kind;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "ledger.sqlite.restore").c_str(), 0600), 0); },
       "命名管道"},
      {"a link to /dev/zero", [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "ledger.sqlite.restore"); },
       "符号链接"},
      {"a link to a backup",
       [](const fs::path& d) {
         fs::copy_file(d / "ledger.sqlite", d / "backup.sqlite");
         fs::create_symlink("backup.sqlite", d / "ledger.sqlite.restore");
       },
       "符号链接"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ASSERT_EQ(runProcess(kProgram, {}, windowOptions(dir.str())).exitCode, 0);
    struct stat before {};
    ASSERT_EQ(::stat((dir / "ledger.sqlite").c_str(), &before), 0);
    c.plant(dir.path());
    const auto r = runGuarded(windowOptions(dir.str()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("vellumar: window shown"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("不是普通文件（") + c.kind + "）"), std::string::npos) << r.err;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "ledger.sqlite.restore", ec)));
    int setAside = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_NE(name.rfind("ledger.before-restore-", 0), 0u) << name;
      if (name.rfind("ledger.restore-invalid-", 0) == 0) {
        ++setAside;
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(e.path(), ec))) << name << " is not what was planted";
      }
    }
    EXPECT_EQ(setAside, 1);
    // The very ledger it had, not a file put in its place.
    struct stat after {};
    ASSERT_EQ(::stat((dir / "ledger.sqlite").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

// A FIFO planted beside the ledger under a companion's name (SQLite opens a -journal it finds to
// see whether it is hot, and a read-only open of a FIFO waits for ever) stops the start with words
// instead of holding it.
TEST(HostTest, AFifoBesideTheLedgerStopsTheStartWithWords) {
  testing::TempDir dir;
  ASSERT_EQ(runProcess(kProgram, {}, windowOptions(dir.str())).exitCode, 0);
  const fs::path journal = dir / "ledger.sqlite-journal";
  ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
  const auto r = runGuarded(windowOptions(dir.str()));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("vellumar: dialog shown: Vellumar 无法启动 | 无法打开账本：不是普通文件（命名管道）：" +
                       journal.string()),
            std::string::npos)
      << r.err;
}

TEST(HostTest, WithoutADisplayTheWindowFailsWithAMessage) {
  testing::TempDir dir;
  ProcessOptions o;
  o.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt},
           {"VELLUMAR_DATA_DIR", dir.str()}};
  const auto r = runProcess(kProgram, {}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
}

// A copy of the host beside a stand-in app.so: the arguments arrive in order, "--mcp" included,
// without the program path, and a data/app.so in the current folder is never loaded.
TEST(HostTest, PassesTheArgumentsToTheApplicationCodeBesideIt) {
  testing::TempDir dir;
  fs::create_directories(dir / "bin" / "data");
  fs::copy_file(kProgram, dir / "bin" / "vellumar");
  fs::copy_file(std::string(VELLUMAR_BUILD_DIR) + "/tests/host/fake_app.so", dir / "bin" / "data" / "app.so");
  fs::create_directories(dir / "cwd" / "data");
  fs::copy_file(kProgram, dir / "cwd" / "data" / "app.so");  // not a library: loading it would fail
  ProcessOptions o;
  o.workingDir = (dir / "cwd").string();
  const auto r = runProcess((dir / "bin" / "vellumar").string(), {"a", "--mcp", "b c", ""}, o);
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_EQ(r.out, "argc=4\narg=a\narg=--mcp\narg=b c\narg=\nmark=\n");
}

TEST(HostTest, MissingApplicationCodeFailsWithAMessage) {
  testing::TempDir dir;
  fs::copy_file(kProgram, dir / "vellumar");
  const auto r = runProcess((dir / "vellumar").string(), {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot load the application code"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vellumar
