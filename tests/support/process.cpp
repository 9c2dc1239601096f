/*
 * Starts child processes with fork and exec. runProcess connects the child's standard streams to
 * three pipes and writes the whole input before reading. It then polls standard output and
 * standard error together until both report end of file, and reaps the child. ChildLoop forks a
 * child that keeps calling its body until the parent closes the write end of a pipe, which stop()
 * does before waiting for the child.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vellumar::testing {

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  // If a pipe cannot be made, the result is a default ProcessResult with exit code -1.
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // Closing every pipe end in the child leaves only 0, 1 and 2 open, so the parent sees end of
    // file once the child's side is gone.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    for (const auto& [name, value] : options.env) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    // 126 marks a failed chdir and 127 a failed execv.
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (!options.input.empty()) {
    const ssize_t w = write(inPipe[1], options.input.data(), options.input.size());
    (void)w;
  }
  // Closing the write end gives the child end of file on its standard input.
  close(inPipe[1]);
  ProcessResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // A read of 0 or an error closes that stream and sets its fd to -1, which poll then ignores.
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buf, size_t(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ChildLoop::ChildLoop(const std::function<void()>& body) {
  int gate[2];
  if (::pipe(gate) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(gate[1]);
    ::fcntl(gate[0], F_SETFL, ::fcntl(gate[0], F_GETFL) | O_NONBLOCK);
    char c;
    while (::read(gate[0], &c, 1) != 0) {  // -1 (EAGAIN) while the gate is open, 0 once it closed
      try {
        body();
      } catch (...) {
      }
    }
    ::_exit(0);
  }
  ::close(gate[0]);
  gate_ = gate[1];
}

ChildLoop::~ChildLoop() { stop(); }

void ChildLoop::stop() {
  if (gate_ >= 0) ::close(gate_);
  gate_ = -1;
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

}  // namespace vellumar::testing
