/*
 * Tests writing this program's MCP server entry into an agent client's JSON configuration. A
 * missing file is created with the generic document. An existing document is merged: its other
 * keys and server entries are kept, and its old text is backed up under a name taken from the
 * clock. A document that cannot be merged, a read-only file or a folder in the file's place leaves
 * everything unchanged. The fixture pins the time zone and the clock so backup names are
 * predictable, and points HOME at a temporary folder. `write()` passes the fixture's executable
 * path and environment, so changes to `env` between calls change where the next write goes.
 */
#include "features/settings/data/agent_config_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::readFile;

// Parent folders are created so a configuration can be seeded where none exists yet; binary mode
// keeps the exact bytes, so `readFile` comparisons are byte for byte.
void writeFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Names are sorted so the comparisons do not depend on directory iteration order; the tests use
// this to prove that no backup or temporary file was left behind.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Members are initialised in declaration order, so `home` exists before `env` reads `home.str()`;
// moving `env` above `home` would build it from an unconstructed folder.
class AgentConfigWriterTest : public ::testing::Test {
 protected:
  fs::path cursorFile() const { return home / ".cursor" / "mcp.json"; }
  std::string write(AgentClient client = AgentClient::cursor) { return writeAgentConfig(client, exe, env); }

  testing::ScopedTz tz{"Asia/Shanghai"};
  // The backup suffix comes from this clock's local time in the pinned zone, so 9:30:05 gives the
  // "-093005" seen in every backup name below.
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 1, 9, 30, 5)};
  testing::TempDir home;
  std::string exe = "/opt/vellumar/vellumar";
  // `env` holds only HOME, so the real process's variables cannot steer the lookup; tests add to
  // it or replace it.
  Environment env{{"HOME", home.str()}};
};

TEST_F(AgentConfigWriterTest, WithoutAFileTheFolderIsMadeAndTheGenericDocumentWritten) {
  EXPECT_EQ(write(), cursorFile().string());
  EXPECT_EQ(readFile(cursorFile()), genericMcpConfig(exe));
  EXPECT_EQ(namesIn(home / ".cursor"), std::vector<std::string>{"mcp.json"});

  // The second client's location follows XDG_CONFIG_HOME set after the first write, so the
  // environment is read on each call.
  env["XDG_CONFIG_HOME"] = (home / "配置").string();
  const std::string claude = write(AgentClient::claudeDesktop);
  EXPECT_EQ(claude, (home / "配置/Claude/claude_desktop_config.json").string());
  EXPECT_EQ(readFile(claude), genericMcpConfig(exe));
}

TEST_F(AgentConfigWriterTest, KeepsTheClientsOwnEntriesAndBacksUpTheOldText) {
  const std::string before = R"({"theme":"dark","mcpServers":{"other":{"command":"npx","args":["srv"]}}})";
  writeFile(cursorFile(), before);
  write();
  // The merged text is indented by two spaces, keeps the existing key order, appends the new entry
  // after the other server, and ends without a newline.
  EXPECT_EQ(readFile(cursorFile()),
            "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"npx\",\n"
            "      \"args\": [\n        \"srv\"\n      ]\n    },\n    \"vellumar\": {\n"
            "      \"command\": \"/opt/vellumar/vellumar\",\n      \"args\": [\n        \"--mcp\"\n      ]\n"
            "    }\n  }\n}");
  // The backup holds the original compact text unchanged, not the reformatted document.
  EXPECT_EQ(readFile(home / ".cursor/mcp.json.bak-20260301-093005"), before);
  EXPECT_EQ(namesIn(home / ".cursor"), (std::vector<std::string>{"mcp.json", "mcp.json.bak-20260301-093005"}));
}

TEST_F(AgentConfigWriterTest, AnExistingEntryIsReplacedInPlace) {
  // The old entry's extra argument is dropped: the entry is replaced whole, and it keeps its place
  // before "z".
  writeFile(cursorFile(), R"({"mcpServers":{"vellumar":{"command":"/old","args":["--mcp","--x"]},"z":{}}})");
  write();
  EXPECT_EQ(readFile(cursorFile()),
            "{\n  \"mcpServers\": {\n    \"vellumar\": {\n      \"command\": \"/opt/vellumar/vellumar\",\n"
            "      \"args\": [\n        \"--mcp\"\n      ]\n    },\n    \"z\": {}\n  }\n}");
}

TEST_F(AgentConfigWriterTest, ABlankFileIsBackedUpAndReplaced) {
  // Whitespace alone counts as an empty document rather than a format error, so it is backed up
  // and replaced.
  writeFile(cursorFile(), "  \n");
  write();
  EXPECT_EQ(readFile(cursorFile()), genericMcpConfig(exe));
  EXPECT_EQ(readFile(home / ".cursor/mcp.json.bak-20260301-093005"), "  \n");
}

TEST_F(AgentConfigWriterTest, AFileThatCannotBeMergedIsLeftAloneWithoutABackup) {
  // A top-level array, an "mcpServers" that is not an object, and broken syntax each throw before
  // any backup is made.
  for (const std::string text : {"[1, 2, 3]", R"({"mcpServers": "vellumar"})", "{ not json"}) {
    writeFile(cursorFile(), text);
    EXPECT_THROW(write(), FormatError) << text;
    EXPECT_EQ(readFile(cursorFile()), text);
    EXPECT_EQ(namesIn(home / ".cursor"), std::vector<std::string>{"mcp.json"});
  }
}

// A number JSON allows but a double cannot hold is no document we could write back unchanged.
TEST_F(AgentConfigWriterTest, ANumberBeyondDoublesRangeIsAFormatErrorAndChangesNothing) {
  for (const std::string text : {R"({"mcpServers": {}, "x": 1e400})", R"({"mcpServers": {"a": {"n": -1e999}}})"}) {
    writeFile(cursorFile(), text);
    EXPECT_EQ(testing::thrownText<FormatError>([&] { write(); }, "written"), "配置文件不是合法 JSON") << text;
    EXPECT_EQ(readFile(cursorFile()), text);
    EXPECT_EQ(namesIn(home / ".cursor"), std::vector<std::string>{"mcp.json"});
  }
}

// A configuration the user made read-only stays as it is, without a backup (a rename would
// replace it regardless of its bits).
TEST_F(AgentConfigWriterTest, AReadOnlyFileIsLeftAloneWithAClearMessage) {
  const std::string before = R"({"mcpServers":{"other":{"command":"npx"}}})";
  writeFile(cursorFile(), before);
  // Only read bits are set, for owner, group and others alike.
  fs::permissions(cursorFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(testing::thrownText<StateError>([&] { write(); }, "written"),
            "配置文件是只读的，未修改：" + cursorFile().string());
  EXPECT_EQ(readFile(cursorFile()), before);
  EXPECT_EQ(namesIn(home / ".cursor"), std::vector<std::string>{"mcp.json"});
  // Masking with `perms::all` compares only the permission bits, which must be the same as before
  // the failed write.
  EXPECT_EQ(fs::status(cursorFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Writes in the same second get "-2" and "-3" suffixes; the second and third writes back up the
// already merged text.
TEST_F(AgentConfigWriterTest, TwoWritesInOneSecondLeaveTwoBackups) {
  writeFile(cursorFile(), "{}");
  write();
  const std::string afterFirst = readFile(cursorFile());
  write();
  write();
  EXPECT_EQ(readFile(home / ".cursor/mcp.json.bak-20260301-093005"), "{}");
  EXPECT_EQ(readFile(home / ".cursor/mcp.json.bak-20260301-093005-2"), afterFirst);
  EXPECT_EQ(readFile(home / ".cursor/mcp.json.bak-20260301-093005-3"), afterFirst);
  // Advancing 1000 ms moves the clock to the next second, so the name takes the plain form again
  // without a suffix.
  fixed.advance(1000);
  write();
  EXPECT_TRUE(fs::exists(home / ".cursor/mcp.json.bak-20260301-093006"));
}

TEST_F(AgentConfigWriterTest, AnEmptyHomeFallsBackToUserProfile) {
  testing::TempDir profile;
  // An empty HOME counts as absent, and USERPROFILE is used instead.
  env = {{"HOME", ""}, {"USERPROFILE", profile.str()}};
  EXPECT_EQ(write(), (profile / ".cursor/mcp.json").string());
  EXPECT_EQ(readFile(profile / ".cursor/mcp.json"), genericMcpConfig(exe));
  EXPECT_TRUE(namesIn(home.path()).empty());

  env = {{"HOME", ""}};
  // With HOME empty and USERPROFILE absent, a StateError is thrown.
  EXPECT_EQ(testing::thrownText<StateError>([&] { write(); }, ""), "找不到家目录（HOME / USERPROFILE 都为空）");
}

TEST_F(AgentConfigWriterTest, ALinkIsFollowedAndStaysALink) {
  // Configuration kept in a dotfiles folder and linked into place.
  const fs::path real = home / "dotfiles/cursor-mcp.json";
  writeFile(real, R"({"mcpServers":{}})");
  // The target's owner-only permissions must survive the write.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(home / ".cursor");
  fs::create_symlink("../dotfiles/cursor-mcp.json", cursorFile());

  write();
  EXPECT_TRUE(fs::is_symlink(cursorFile()));
  EXPECT_EQ(fs::read_symlink(cursorFile()), "../dotfiles/cursor-mcp.json");
  EXPECT_EQ(readFile(real), genericMcpConfig(exe));
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The backup sits beside the link and is named after it, not after the target in the dotfiles
  // folder.
  EXPECT_EQ(readFile(home / ".cursor/mcp.json.bak-20260301-093005"), R"({"mcpServers":{}})");
  // Only the file itself is in its folder: the temporary copy was renamed into place.
  EXPECT_EQ(namesIn(home / "dotfiles"), std::vector<std::string>{"cursor-mcp.json"});

  // A dangling link gets its target created.
  fs::remove(real);
  write();
  EXPECT_TRUE(fs::is_symlink(cursorFile()));
  EXPECT_EQ(readFile(real), genericMcpConfig(exe));
}

TEST_F(AgentConfigWriterTest, AFolderInThePlaceOfTheFileFailsWithoutChanges) {
  // A directory at the file's path makes the write fail with a filesystem error, and nothing else
  // appears beside it.
  fs::create_directories(cursorFile());
  EXPECT_THROW(write(), fs::filesystem_error);
  EXPECT_EQ(namesIn(home / ".cursor"), std::vector<std::string>{"mcp.json"});
}

}  // namespace
}  // namespace vellumar
