// Writes the agent configuration of a client the way the agent tab does, for the SDK client test:
//   write_agent_config <home folder> <program>   → prints the configuration file's path
// The program's path is resolved to the real file first, as the window passes its own executable.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "features/settings/data/agent_config_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_agent_config <home folder> <program>\n");
    return 2;
  }
  try {
    const std::string program = std::filesystem::canonical(argv[2]).string();
    const std::string path =
        vellumar::writeAgentConfig(vellumar::AgentClient::cursor, program, {{"HOME", argv[1]}});
    std::printf("%s\n", path.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_agent_config: %s\n", e.what());
    return 1;
  }
}
