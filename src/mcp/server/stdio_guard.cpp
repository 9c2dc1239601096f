#include "mcp/server/stdio_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace vellumar::mcp {

int protectProtocolOutput() {
  std::cout.flush();
  std::fflush(stdout);
  const int proto = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (proto < 0) return -1;
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(proto);
    return -1;
  }
  return proto;
}

}  // namespace vellumar::mcp
