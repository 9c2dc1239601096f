/*
 * Runs the built vellumar executable in --mcp mode as a child process and talks to it over two
 * pipes, one JSON message per line. The constructor forks and execs the child. request() writes a
 * line and takes the next line read as its reply, and initialize and callTool build on it with
 * increasing ids. finish() closes the input, drains the output and reaps the child, whose stderr
 * stderrText() reads back from a file.
 */
#include "support/mcp_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_env.h"

namespace vellumar::testing {

McpProcess::McpProcess(const std::vector<std::pair<std::string, std::string>>& env,
                       std::filesystem::path stderrFile, const std::function<bool()>& beforeExec)
    : stderrFile_(std::move(stderrFile)) {
  ::signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program. dup2 gives fds 0 and 1 copies
  // without the flag, so the child sees end of input once the parent closes in_.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string program = std::string(VELLUMAR_BUILD_DIR) + "/vellumar";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    const int err = ::open(stderrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    // An empty value removes the variable instead of setting it to empty.
    for (const auto& [k, v] : env) {
      if (v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    // Exit codes 77 (beforeExec said no) and 127 (execl failed) keep these cases apart in
    // finish().
    if (beforeExec && !beforeExec()) _exit(77);
    execl(program.c_str(), "vellumar", "--mcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
}

McpProcess::~McpProcess() {
  if (pid_ > 0) {
    closeInput();
    int status = 0;
    // WNOHANG reaps a child that has already exited; a child still running is killed and then
    // waited for.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (out_ >= 0) ::close(out_);
}

// The loop resumes after partial or interrupted writes. With SIGPIPE ignored, writing to a server
// that has gone throws here instead of killing the test.
void McpProcess::sendRaw(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to server failed");
    }
    done += static_cast<size_t>(n);
  }
}

std::optional<std::string> McpProcess::readLine() {
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    char chunk[65536];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // At end of output or on a read error, bytes left without a newline come back as a last line;
    // the next call returns nullopt.
    if (n <= 0) {
      if (buffer_.empty()) return std::nullopt;
      std::string line = std::move(buffer_);
      buffer_.clear();
      return line;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

// Takes whatever line comes next as the reply, so an interleaved notification would be parsed in
// its place.
nlohmann::ordered_json McpProcess::request(const nlohmann::ordered_json& message) {
  sendLine(message.dump());
  auto line = readLine();
  if (!line) throw std::runtime_error("server closed its output");
  return nlohmann::ordered_json::parse(*line);
}

nlohmann::ordered_json McpProcess::initialize(const std::string& version) {
  auto reply = request({{"jsonrpc", "2.0"},
                        {"id", nextId_++},
                        {"method", "initialize"},
                        {"params",
                         {{"protocolVersion", version},
                          {"capabilities", nlohmann::ordered_json::object()},
                          {"clientInfo", {{"name", "test"}, {"version", "0"}}}}}});
  // This notification gets no reply, so nothing is read for it.
  sendLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  return reply.at("result");
}

nlohmann::ordered_json McpProcess::callTool(const std::string& name, const nlohmann::ordered_json& arguments) {
  nlohmann::ordered_json params = {{"name", name}};
  if (!arguments.is_null()) params["arguments"] = arguments;
  auto reply = request({{"jsonrpc", "2.0"}, {"id", nextId_++}, {"method", "tools/call"}, {"params", params}});
  return reply.at("result");
}

void McpProcess::closeInput() {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
}

// Lines written after the input closes are kept in rest_. Setting pid_ to -1 stops the destructor
// from waiting again, and a child killed by a signal gives -1.
int McpProcess::finish() {
  closeInput();
  while (auto line = readLine()) rest_.push_back(*line);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string McpProcess::stderrText() const { return readFile(stderrFile_); }

}  // namespace vellumar::testing
