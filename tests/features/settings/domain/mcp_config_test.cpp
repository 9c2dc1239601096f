/*
 * Pins the MCP client configuration helpers: the generic document and single server entry, and
 * merging the program's entry into a client's existing file. It also pins the texts of the
 * FormatError thrown for files that cannot be merged, and the config file path of each client on
 * freedesktop and Windows platforms. Expected outputs are compared as exact strings, so
 * indentation, member order, escaping and the lack of a trailing newline are all checked.
 */
#include "features/settings/domain/mcp_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::thrownText;

// The Windows backslashes appear doubled because they are escaped inside the JSON text; the
// document ends at the closing brace with no newline.
constexpr const char* kWindowsGeneric = R"({
  "mcpServers": {
    "vellumar": {
      "command": "C:\\Apps\\vellumar.exe",
      "args": [
        "--mcp"
      ]
    }
  }
})";

TEST(McpConfig, TheGenericDocumentIsByteForByteTheIndentedLayout) {
  EXPECT_EQ(genericMcpConfig("C:\\Apps\\vellumar.exe"), kWindowsGeneric);
  EXPECT_EQ(genericMcpConfig("/home/用户/应用 程序/vellumar"),
            "{\n  \"mcpServers\": {\n    \"vellumar\": {\n      \"command\": \"/home/用户/应用 程序/vellumar\",\n"
            "      \"args\": [\n        \"--mcp\"\n      ]\n    }\n  }\n}");
  const auto entry = mcpServerEntry("/x/vellumar");
  // The entry keeps command before args; --mcp is the only argument.
  EXPECT_EQ(entry.dump(), R"({"command":"/x/vellumar","args":["--mcp"]})");
  EXPECT_EQ(agentClientLabel(AgentClient::claudeDesktop), "Claude Desktop");
  EXPECT_EQ(agentClientLabel(AgentClient::cursor), "Cursor");
}

TEST(McpConfig, MergesIntoWhatTheClientHas) {
  const std::string exe = "/opt/v/vellumar";
  struct Case {
    const char* what;
    std::optional<std::string> existing;
    std::string merged;
  };
  const std::string generic = genericMcpConfig(exe);
  // A missing, empty, blank or BOM-only file and an empty object all produce the generic document;
  // blank includes the ideographic space U+3000.
  const Case cases[] = {
      {"no file", std::nullopt, generic},
      {"empty file", "", generic},
      {"blank file", " \n\t\u3000\r\n", generic},
      {"byte-order mark only", "\xEF\xBB\xBF\n", generic},
      {"empty object", "{}", generic},
      {"null servers", R"({"mcpServers": null, "theme": "dark"})",
       "{\n  \"mcpServers\": {\n    \"vellumar\": {\n      \"command\": \"/opt/v/vellumar\",\n      \"args\": [\n"
       "        \"--mcp\"\n      ]\n    }\n  },\n  \"theme\": \"dark\"\n}"},
      {"another server and a top-level member, both kept in order",
       R"({"globalShortcut":"Ctrl+Space","mcpServers":{"other":{"command":"npx","args":["-y","srv"],"env":{}}}})",
       "{\n  \"globalShortcut\": \"Ctrl+Space\",\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"npx\",\n"
       "      \"args\": [\n        \"-y\",\n        \"srv\"\n      ],\n      \"env\": {}\n    },\n"
       "    \"vellumar\": {\n      \"command\": \"/opt/v/vellumar\",\n      \"args\": [\n        \"--mcp\"\n      ]\n"
       "    }\n  }\n}"},
      {"an existing vellumar is replaced whole, in its place",
       R"({"mcpServers":{"a":{},"vellumar":{"command":"old","args":["--x"],"env":{"LEDGER_DB":"/x"}},"z":[]},"n":1.5})",
       "{\n  \"mcpServers\": {\n    \"a\": {},\n    \"vellumar\": {\n      \"command\": \"/opt/v/vellumar\",\n"
       "      \"args\": [\n        \"--mcp\"\n      ]\n    },\n    \"z\": []\n  },\n  \"n\": 1.5\n}"},
      {"servers after other members, non-ASCII and escapes kept",
       "{\"名字\":\"值\\\"\\\\\",\"mcpServers\":{}}",
       "{\n  \"名字\": \"值\\\"\\\\\",\n  \"mcpServers\": {\n    \"vellumar\": {\n      \"command\": \"/opt/v/vellumar\",\n"
       "      \"args\": [\n        \"--mcp\"\n      ]\n    }\n  }\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(mergeMcpConfig(c.existing, exe), c.merged) << c.what;
}

TEST(McpConfig, RefusesWhatItCannotMerge) {
  struct Case {
    const char* existing;
    const char* message;
  };
  // Refused inputs: a top-level value that is not an object, an mcpServers that is not an object,
  // a trailing comma, a comment, an invalid UTF-8 byte and plain text. Each must throw FormatError
  // with its own message.
  const Case cases[] = {
      {"[1, 2]", "配置文件顶层不是 JSON 对象"},
      {"\"text\"", "配置文件顶层不是 JSON 对象"},
      {"42", "配置文件顶层不是 JSON 对象"},
      {"null", "配置文件顶层不是 JSON 对象"},
      {R"({"mcpServers": "vellumar"})", "配置文件 mcpServers 不是 JSON 对象"},
      {R"({"mcpServers": []})", "配置文件 mcpServers 不是 JSON 对象"},
      {"{\"mcpServers\": {},}", "配置文件不是合法 JSON"},
      {"{ // comment\n}", "配置文件不是合法 JSON"},
      {"{\"a\": \"\xff\"}", "配置文件不是合法 JSON"},
      {"not json", "配置文件不是合法 JSON"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thrownText<FormatError>([&] { mergeMcpConfig(std::string(c.existing), "/v"); }, "(none)"), c.message)
        << c.existing;
}

TEST(AgentConfigPath, FollowsEachPlatformsRules) {
  const auto path = [](AgentClient client, const Environment& env, ConfigPlatform platform) {
    return agentConfigPath(client, env, platform);
  };
  const auto freedesktop = ConfigPlatform::freedesktop, windows = ConfigPlatform::windows;
  const Environment linuxHome = {{"HOME", "/home/u"}};
  EXPECT_EQ(path(AgentClient::claudeDesktop, linuxHome, freedesktop), "/home/u/.config/Claude/claude_desktop_config.json");
  // An absolute XDG_CONFIG_HOME replaces HOME/.config, and its trailing slash is not doubled in
  // the result.
  EXPECT_EQ(path(AgentClient::claudeDesktop, {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg/"}}, freedesktop),
            "/cfg/Claude/claude_desktop_config.json");
  // A relative XDG_CONFIG_HOME does not count.
  EXPECT_EQ(path(AgentClient::claudeDesktop, {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "cfg"}}, freedesktop),
            "/home/u/.config/Claude/claude_desktop_config.json");
  // HOME is not needed when an absolute XDG_CONFIG_HOME is set.
  EXPECT_EQ(path(AgentClient::claudeDesktop, {{"XDG_CONFIG_HOME", "/cfg"}}, freedesktop),
            "/cfg/Claude/claude_desktop_config.json");
  EXPECT_EQ(path(AgentClient::cursor, linuxHome, freedesktop), "/home/u/.cursor/mcp.json");
  // An empty HOME counts as absent, so Cursor falls back to USERPROFILE.
  EXPECT_EQ(path(AgentClient::cursor, {{"HOME", ""}, {"USERPROFILE", "/profiles/u"}}, freedesktop),
            "/profiles/u/.cursor/mcp.json");

  const Environment win = {{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}, {"USERPROFILE", "C:\\Users\\u"}};
  // On Windows, Claude Desktop uses APPDATA and Cursor uses USERPROFILE.
  EXPECT_EQ(path(AgentClient::claudeDesktop, win, windows),
            "C:\\Users\\u\\AppData\\Roaming\\Claude\\claude_desktop_config.json");
  EXPECT_EQ(path(AgentClient::cursor, win, windows), "C:\\Users\\u\\.cursor\\mcp.json");
  // The trailing backslash of USERPROFILE is not doubled.
  EXPECT_EQ(path(AgentClient::cursor, {{"HOME", ""}, {"USERPROFILE", "C:\\Users\\u\\"}}, windows),
            "C:\\Users\\u\\.cursor\\mcp.json");

  // An empty APPDATA throws a StateError instead of building a relative path.
  EXPECT_EQ(thrownText<StateError>([&] { path(AgentClient::claudeDesktop, {{"APPDATA", ""}}, windows); }, ""),
            "找不到 APPDATA 环境变量");
  EXPECT_EQ(thrownText<StateError>([&] { path(AgentClient::cursor, {}, windows); }, ""),
            "找不到家目录（HOME / USERPROFILE 都为空）");
  EXPECT_EQ(thrownText<StateError>([&] { path(AgentClient::cursor, {{"HOME", ""}, {"USERPROFILE", ""}}, freedesktop); }, ""),
            "找不到家目录（HOME / USERPROFILE 都为空）");
  // On freedesktop, with neither XDG_CONFIG_HOME nor HOME, Claude Desktop fails with the
  // home-directory error.
  EXPECT_EQ(thrownText<StateError>([&] { path(AgentClient::claudeDesktop, {}, freedesktop); }, ""),
            "找不到家目录（HOME / USERPROFILE 都为空）");
  // This build follows this platform's rules by default.
  EXPECT_EQ(agentConfigPath(AgentClient::cursor, linuxHome), "/home/u/.cursor/mcp.json");
}

}  // namespace
}  // namespace vellumar
