#include "mcp/server/stdio_transport.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "mcp/server/line_framer.h"

namespace vellumar::mcp {

namespace {

// The reply and its line end, without copying the reply to append one.
bool writeLine(int fd, const std::string& line) {
  static const char kEnd = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&kEnd), 1}};
  iovec* next = parts;
  int left = 2;
  while (left > 0) {
    const ssize_t n = ::writev(fd, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Past the parts written whole, then into the one written in part.
    auto done = static_cast<size_t>(n);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

ServeEnd serveLines(int inFd, int outFd, LedgerMcpServer& server, McpContext& ctx, const TransportOptions& options) {
  // Once the client stops reading, replies are dropped; serving goes on until its input ends.
  bool outputOpen = true;
  auto send = [&](const std::string& reply) {
    if (outputOpen && !writeLine(outFd, reply)) outputOpen = false;
  };
  LineFramer framer(options.maxLineBytes,
                    {[&](std::string_view line) {
                       server.handleLine(line, send);
                     },
                     nullptr,
                     [&](std::string_view head, std::string_view tail) {
                       send(LedgerMcpServer::oversizedLineReply(options.maxLineBytes, head, tail));
                     }});

  // Left uninitialised: a session of a few short lines touches only the first of its pages.
  constexpr size_t kChunkBytes = 64 * 1024;
  const std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
  // Without a stop pending nothing but input can end the wait, so the read itself waits: one
  // system call per request instead of two. An input that does not block is waited on by poll.
  bool mustPoll = false;
  for (;;) {
    int timeoutMs = -1;
    if (auto firedAt = ctx.stop.firedAt()) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *firedAt).count();
      if (elapsed >= options.stopDelayMs) return ServeEnd::Stopped;
      timeoutMs = static_cast<int>(options.stopDelayMs - elapsed);
    }
    if (mustPoll || timeoutMs >= 0) {
      pollfd pfd{inFd, POLLIN, 0};
      const int pr = ::poll(&pfd, 1, timeoutMs);
      if (pr < 0) {
        if (errno == EINTR) continue;
        return ServeEnd::ReadFailed;
      }
      if (pr == 0) continue;  // the stop delay ran out; checked at the top
    }
    const ssize_t n = ::read(inFd, chunk.get(), kChunkBytes);
    mustPoll = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (n < 0) {
      if (errno == EINTR || mustPoll) continue;
      return ServeEnd::ReadFailed;
    }
    if (n == 0) {
      framer.finish();
      return ServeEnd::InputClosed;
    }
    framer.feed(std::string_view(chunk.get(), static_cast<size_t>(n)));
  }
}

}  // namespace vellumar::mcp
