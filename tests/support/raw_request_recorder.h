/*
 * The constructor binds to port 0 so the kernel picks a free port, reads that port back, and
 * serves one connection on a background thread. request() joins that thread, so it blocks until a
 * request has been read and answered.
 */
#pragma once
// A listener on 127.0.0.1 that accepts one connection, keeps the request's bytes exactly as they
// arrived (header order and spelling included, which a full HTTP server parses away) and answers
// 200 with an empty body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/utils/text.h"

namespace vellumar::testing {

class RawRequestRecorder {
 public:
  RawRequestRecorder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // bind was given port 0; getsockname reports the port actually assigned.
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serveOne(); });
  }
  ~RawRequestRecorder() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string request() {
    if (thread_.joinable()) thread_.join();
    return raw_;
  }

 private:
  void serveOne() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string data;
    char buffer[4096];
    while (true) {
      // Once the blank line ending the header has arrived, the body length comes from
      // Content-Length, matched case-insensitively; without that header the request ends at the
      // blank line.
      const auto head = data.find("\r\n\r\n");
      if (head != std::string::npos) {
        const std::string lower = text::asciiLower(data.substr(0, head));
        const auto at = lower.find("\r\ncontent-length:");
        // 17 is the length of "\r\ncontent-length:", so stoul starts at the value; e.g. a header
        // ending at 120 with length 5 waits for 129 bytes.
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
        if (data.size() >= head + 4 + length) break;
      }
      const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
      // A closed or failed connection keeps whatever bytes had arrived.
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    raw_ = data;
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string raw_;
};

}  // namespace vellumar::testing
