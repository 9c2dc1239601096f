#pragma once
// A real HTTP server on 127.0.0.1 and a free port, run on its own thread for the length of a test.
// Register handlers on server() before start(). Handlers that must wait for the test use a Gate,
// which is opened before the server stops so no handler thread is left hanging.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vellumar::testing {

// A one-way signal between threads: wait() blocks until open() (or the time limit).
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return open_; });
  }
  bool isOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }
  // Closed again for the next waiter.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class LocalHttpServer {
 public:
  LocalHttpServer() = default;
  ~LocalHttpServer() { stop(); }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  httplib::Server& server() { return server_; }
  // Opened when the server stops: handlers that stall wait on it.
  Gate& shutdownGate() { return shutdown_; }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a local port");
    // The socket already listens, so requests made before the thread runs simply queue.
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      finished_ = true;
    });
  }

  void stop() {
    shutdown_.open();
    if (thread_.joinable()) {
      // stop() before the loop runs would be lost: wait until it runs (or has ended).
      while (!server_.is_running() && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }

 private:
  httplib::Server server_;
  Gate shutdown_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  int port_ = 0;
};

}  // namespace vellumar::testing
