#pragma once
// The entry that tells an agent client to start this program's server mode, and its merge into the
// client's own configuration file without disturbing anything else there.
//
//   genericMcpConfig("/opt/vellumar/vellumar")
//     → {"mcpServers": {"vellumar": {"command": "/opt/vellumar/vellumar", "args": ["--mcp"]}}}
//       (two-space indentation, one member per line, no line break at the end)
//   mergeMcpConfig(existingText, exe)   // FormatError when the text is not a JSON object or its
//                                       // "mcpServers" is not one; nothing else is reordered
//   agentConfigPath(AgentClient::cursor, environment)   // "$HOME/.cursor/mcp.json"
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vellumar {

// The clients whose configuration file the program writes, in the order the agent tab lists them.
enum class AgentClient { claudeDesktop, cursor };
inline constexpr AgentClient kAgentClients[] = {AgentClient::claudeDesktop, AgentClient::cursor};
// "Claude Desktop", "Cursor".
std::string_view agentClientLabel(AgentClient client);

// Which platform's rules agentConfigPath follows. Both are here so both can be tested anywhere.
enum class ConfigPlatform { freedesktop, windows };
#ifdef _WIN32
inline constexpr ConfigPlatform kThisConfigPlatform = ConfigPlatform::windows;
#else
inline constexpr ConfigPlatform kThisConfigPlatform = ConfigPlatform::freedesktop;
#endif

using Environment = std::map<std::string, std::string>;

inline constexpr const char* kMcpServerKey = "vellumar";

// {"command": executable, "args": ["--mcp"]}
nlohmann::ordered_json mcpServerEntry(const std::string& executable);
// The document holding only "mcpServers" with the one server "vellumar".
std::string genericMcpConfig(const std::string& executable);
// Blank or absent text counts as an empty document. A "vellumar" member is replaced in its place,
// a new one goes last; "mcpServers" likewise. Throws FormatError.
std::string mergeMcpConfig(const std::optional<std::string>& existing, const std::string& executable);
// The indented layout of everything written: two spaces per level, "key": value, UTF-8 as is.
std::string encodeConfigJson(const nlohmann::ordered_json& document);

// The configuration file of the client. Throws StateError with the message for the user.
//   Claude Desktop: Windows %APPDATA%\Claude\claude_desktop_config.json; elsewhere
//     $XDG_CONFIG_HOME (when set, absolute) or the home folder + "/.config", then
//     "/Claude/claude_desktop_config.json".
//   Cursor: the home folder + ".cursor" + "mcp.json".
// The home folder is HOME when set and not empty, else USERPROFILE when set and not empty.
std::string agentConfigPath(AgentClient client, const Environment& environment,
                            ConfigPlatform platform = kThisConfigPlatform);

}  // namespace vellumar
