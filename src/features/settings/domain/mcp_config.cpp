#include "features/settings/domain/mcp_config.h"

#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

using Json = nlohmann::ordered_json;

std::optional<std::string> nonEmpty(const Environment& env, const char* name) {
  const auto it = env.find(name);
  if (it == env.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// Joins with the platform's separator, adding none after a folder that already ends in one.
std::string join(std::string base, std::initializer_list<std::string_view> parts, ConfigPlatform platform) {
  const char sep = platform == ConfigPlatform::windows ? '\\' : '/';
  for (std::string_view part : parts) {
    const bool hasSep = !base.empty() && (base.back() == sep || (platform == ConfigPlatform::windows && base.back() == '/'));
    if (!base.empty() && !hasSep) base += sep;
    base += part;
  }
  return base;
}

std::string homeFolder(const Environment& env) {
  if (auto home = nonEmpty(env, "HOME")) return *home;
  if (auto profile = nonEmpty(env, "USERPROFILE")) return *profile;
  throw StateError("找不到家目录（HOME / USERPROFILE 都为空）");
}

}  // namespace

std::string_view agentClientLabel(AgentClient client) {
  return client == AgentClient::claudeDesktop ? "Claude Desktop" : "Cursor";
}

Json mcpServerEntry(const std::string& executable) {
  Json entry = Json::object();
  entry["command"] = executable;
  entry["args"] = Json::array({"--mcp"});
  return entry;
}

std::string encodeConfigJson(const Json& document) { return document.dump(2, ' ', false); }

std::string genericMcpConfig(const std::string& executable) { return mergeMcpConfig(std::nullopt, executable); }

std::string mergeMcpConfig(const std::optional<std::string>& existing, const std::string& executable) {
  Json document = Json::object();
  if (existing && !text::trim(*existing, /*withBom=*/true).empty()) {
    try {
      document = Json::parse(*existing);
    } catch (const Json::exception&) {
      // Also what the parser cannot hold: a number beyond double's range ("1e400") is no JSON we
      // could write back unchanged.
      throw FormatError("配置文件不是合法 JSON");
    }
  }
  if (!document.is_object()) throw FormatError("配置文件顶层不是 JSON 对象");
  Json servers = Json::object();
  if (const auto it = document.find("mcpServers"); it != document.end() && !it->is_null()) {
    if (!it->is_object()) throw FormatError("配置文件 mcpServers 不是 JSON 对象");
    servers = *it;
  }
  // operator[] on a present key keeps its place; a new key goes last.
  servers[kMcpServerKey] = mcpServerEntry(executable);
  document["mcpServers"] = std::move(servers);
  return encodeConfigJson(document);
}

std::string agentConfigPath(AgentClient client, const Environment& env, ConfigPlatform platform) {
  if (client == AgentClient::claudeDesktop) {
    if (platform == ConfigPlatform::windows) {
      const auto appData = nonEmpty(env, "APPDATA");
      if (!appData) throw StateError("找不到 APPDATA 环境变量");
      return join(*appData, {"Claude", "claude_desktop_config.json"}, platform);
    }
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
    auto config = nonEmpty(env, "XDG_CONFIG_HOME");
    if (!config || config->front() != '/') config = join(homeFolder(env), {".config"}, platform);
    return join(*config, {"Claude", "claude_desktop_config.json"}, platform);
  }
  return join(homeFolder(env), {".cursor", "mcp.json"}, platform);
}

}  // namespace vellumar
