/*
 * Tests serveLines, which reads lines from one descriptor, answers each through the server, writes
 * the replies to another descriptor and returns why it stopped. The fixture connects it to two
 * pipes and runs it on its own thread. The test writes requests into one pipe and reads replies
 * from the other.
 */
#include "mcp/server/stdio_transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>

namespace vellumar::mcp {
namespace {

// Pipes in and out of a serving loop that runs on its own thread.
class Transport : public ::testing::Test {
 protected:
  Transport()
      : ctx("/tmp/none/ledger.sqlite"),
        server(ctx, [this](McpContext&) {
          std::vector<ToolEntry> tools;
          // Fires the stop signal from inside a call, so that call's own reply still goes out.
          tools.push_back({ToolDef{"stop_now", "fires the stop signal", Json::object(), {}, destructive()},
                           [this](const Args&) {
                             ctx.stop.fire();
                             return ok("ok");
                           }});
          tools.push_back({ToolDef{"peek", "reads", Json::object(), {}, readOnly()},
                           [](const Args&) { return ok("seen"); }});
          return tools;
        }) {
    // The test writes to in[1] and the loop reads in[0]; the loop writes to out[1] and the test
    // reads out[0].
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
  }
  ~Transport() override {
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) ::close(fd);
  }

  std::future<ServeEnd> serve(TransportOptions options) {
    return std::async(std::launch::async,
                      [this, options] { return serveLines(in[0], out[1], server, ctx, options); });
  }
  void send(const std::string& s) { ASSERT_EQ(::write(in[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Reads one byte at a time up to a newline, which is dropped, or to the end of input.
  std::string readLine() {
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void closeInput() {
    ::close(in[1]);
    // Marked closed so the destructor does not close it a second time.
    in[1] = -1;
  }

  McpContext ctx;
  LedgerMcpServer server;
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
};

TEST_F(Transport, EndsWhenTheInputCloses) {
  auto done = serve({});
  // The second request has no line end, so it is answered only once the input closes.
  send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n" R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(readLine(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  closeInput();
  EXPECT_EQ(done.get(), ServeEnd::InputClosed);
  EXPECT_EQ(readLine(), R"({"jsonrpc":"2.0","id":2,"result":{}})");  // the unterminated last line
}

TEST_F(Transport, RefusesCallsAfterTheStopSignalAndEndsAfterTheDelay) {
  TransportOptions options;
  options.stopDelayMs = 50;
  auto done = serve(options);
  send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})" "\n");
  readLine();
  send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"stop_now"}})" "\n");
  // stop_now's own reply goes out as usual.
  EXPECT_EQ(readLine(), R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"text":"ok","type":"text"}]}})");
  send(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"peek"}})" "\n");
  // The next call gets kStoppedMessage as an error result.
  EXPECT_EQ(readLine(), std::string(R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"text":")") + kStoppedMessage +
                            R"(","type":"text"}],"isError":true}})");
  // The input stays open: serving ends by itself once the delay has run out.
  EXPECT_EQ(done.get(), ServeEnd::Stopped);
}

TEST_F(Transport, RefusesAnOversizedLineAndServesTheNext) {
  TransportOptions options;
  options.maxLineBytes = 100;
  auto done = serve(options);
  send(std::string(300, 'x') + "\n" + R"({"jsonrpc":"2.0","id":7,"method":"ping"})" "\n");
  // The 300-byte line has no id at its edges, so the refusal goes out under a null id.
  EXPECT_EQ(readLine(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"无效请求：消息超过 100 字节的上限，没有读取"}})");
  EXPECT_EQ(readLine(), R"({"jsonrpc":"2.0","id":7,"result":{}})");
  closeInput();
  EXPECT_EQ(done.get(), ServeEnd::InputClosed);
}

}  // namespace
}  // namespace vellumar::mcp
