#include "mcp/server/stdio_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vellumar::mcp {

int protectProtocolOutput() {
  // C++ streams write through stdio (they stay synchronised with it), so this flushes them too;
  // no part of the server includes <iostream>, which would cost every start its static set-up.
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
