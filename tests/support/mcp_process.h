#pragma once
// The real program started as `vellumar --mcp` over pipes: lines in, lines out, standard error
// captured in a file.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vellumar::testing {

class McpProcess {
 public:
  // Starts build/vellumar --mcp with the extra environment variables (an empty value unsets the
  // variable); stderr goes to stderrFile. beforeExec (optional) runs in the child just before the
  // program starts (to mount a small disk, say); when it gives false the child ends with code 77.
  McpProcess(const std::vector<std::pair<std::string, std::string>>& env, std::filesystem::path stderrFile,
             const std::function<bool()>& beforeExec = {});
  ~McpProcess();
  McpProcess(const McpProcess&) = delete;
  McpProcess& operator=(const McpProcess&) = delete;

  void sendRaw(const std::string& bytes);
  void sendLine(const std::string& line) { sendRaw(line + "\n"); }
  // The next line on standard output, or nothing at its end.
  std::optional<std::string> readLine();
  // Sends a message and gives the next reply parsed.
  nlohmann::ordered_json request(const nlohmann::ordered_json& message);
  // Sends initialize (and the initialized notification) and gives the result.
  nlohmann::ordered_json initialize(const std::string& version = "2025-06-18");
  // A tools/call request; gives its result.
  nlohmann::ordered_json callTool(const std::string& name, const nlohmann::ordered_json& arguments);

  void closeInput();
  // Closes input, waits for the exit and gives the exit code; the remaining output is kept.
  int finish();
  const std::vector<std::string>& restOfOutput() const { return rest_; }
  std::string stderrText() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::vector<std::string> rest_;
  std::filesystem::path stderrFile_;
  int nextId_ = 1;
};

}  // namespace vellumar::testing
