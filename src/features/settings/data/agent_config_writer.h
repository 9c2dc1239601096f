#pragma once
// Writes this program's server entry into an agent client's configuration file.
//
//   std::string path = writeAgentConfig(AgentClient::cursor, platform::executablePath(),
//                                       platform::environmentVariables());
//
// In order: the path (StateError when the environment gives none, before anything is read); the
// file's text when it exists; the merge (FormatError: the file is left alone and not backed up); a
// file the user made read-only is left alone too (StateError "配置文件是只读的，未修改：<path>");
// a backup beside an existing file, path + ".bak-" + fileStamp(now), or the first free of that name
// + "-2", "-3", …, no more open than the file; the folder created when missing; the merged text written to a temporary file in
// the same folder and renamed over the target, so a crash leaves the old or the new file whole. A
// symbolic link is followed: its target gets the new text and the link stays. File-system failures
// pass on unchanged (a failure after the backup leaves the backup).
#include <string>

#include "features/settings/domain/mcp_config.h"

namespace vellumar {

// Returns the path written (agentConfigPath's, not a link's target).
std::string writeAgentConfig(AgentClient client, const std::string& executable, const Environment& environment);

}  // namespace vellumar
