#pragma once
// The set-up prompt of the agent tab: a fixed text that an AI tool follows to add this program's
// server mode to its own configuration, with this program's path filled in.
//
//   std::string prompt = agentSetupPrompt("/opt/vellumar/vellumar");
#include <string>
#include <string_view>

namespace vellumar {

// The placeholder of the template that the executable path replaces (every occurrence).
inline constexpr std::string_view kAgentPromptPathPlaceholder = "<Vellumar路径>";

// The template trimmed, with every placeholder replaced by the path as it is (no quoting).
std::string agentSetupPrompt(const std::string& executablePath);

}  // namespace vellumar
