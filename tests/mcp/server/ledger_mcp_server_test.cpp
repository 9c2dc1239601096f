/*
 * Drives LedgerMcpServer through handleLine, which takes one line of JSON-RPC and either returns
 * the reply, if there is one, or hands it to a sender callback. The fixture registers a read-only
 * tool and a write tool. It also sets an after-write hook that counts its runs, so tests can see
 * when the hook fires relative to the reply. Other tests cover the stop signal, malformed
 * messages, batches holding numbers the parser cannot hold, and how ids are copied back.
 */
#include "mcp/server/ledger_mcp_server.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace vellumar::mcp {
namespace {

// A server over two stand-in tools: one read-only, one write that honours dry_run.
class ServerCalls : public ::testing::Test {
 protected:
  ServerCalls()
      : ctx("/tmp/none/ledger.sqlite"),
        server(ctx, [this](McpContext&) {
          std::vector<ToolEntry> tools;
          tools.push_back({ToolDef{"peek", "reads", Json::object(), {}, readOnly()}, [this](const Args&) {
                             ++runs;
                             return ok("seen");
                           }});
          // put takes a boolean fail beside dry_run. A StateError thrown for fail=true comes back
          // as an error result whose text is the exception's message.
          tools.push_back({ToolDef{"put", "writes", withProps(propsOf({{"fail", "boolean", {}, {}}}), dryRunProp()),
                                   {}, destructive()},
                           [this](const Args& a) {
                             ++runs;
                             if (a.optBool("fail", false)) throw StateError("拒绝");
                             return ok(Json{{"id", 1}});
                           }});
          return tools;
        }) {
    // Counts each run of the hook and throws once hookThrows is set, so tests can tell whether a
    // failing record changes the reply.
    server.setAfterWrite([this](McpContext&) {
      ++captures;
      if (hookThrows) throw std::runtime_error("capture failed");
    });
    server.handleLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
  }

  // Sends a tools/call with id 9 and returns its result member. A null arguments value leaves the
  // member out, as call("peek", nullptr) does.
  Json call(const std::string& name, const Json& arguments) {
    Json req = {{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/call"}, {"params", {{"name", name}}}};
    if (!arguments.is_null()) req["params"]["arguments"] = arguments;
    const auto reply = server.handleLine(req.dump());
    return Json::parse(*reply)["result"];
  }

  McpContext ctx;
  LedgerMcpServer server;
  // These hold how many times a tool body ran, how many times the hook ran, and whether the hook
  // fails next.
  int runs = 0;
  int captures = 0;
  bool hookThrows = false;
};

TEST_F(ServerCalls, RecordsAssetHistoryOnlyAfterRealWrites) {
  // A JSON object result comes back twice: once dumped as text content and once as
  // structuredContent.
  EXPECT_EQ(call("put", Json::object()).dump(),
            R"({"content":[{"text":"{\"id\":1}","type":"text"}],"structuredContent":{"id":1}})");
  EXPECT_EQ(captures, 1);
  // A dry run, a read-only call and a write that throws each leave the count at 1.
  call("put", {{"dry_run", true}});
  EXPECT_EQ(captures, 1);
  call("peek", nullptr);
  EXPECT_EQ(captures, 1);
  EXPECT_EQ(call("put", {{"fail", true}})["content"][0]["text"], "拒绝");
  EXPECT_EQ(captures, 1);
  hookThrows = true;
  // The hook throws here, yet the call still counts as a success and the hook has run.
  EXPECT_FALSE(call("put", {{"dry_run", false}}).contains("isError"));
  EXPECT_EQ(captures, 2);
}

// The transport's way: the reply is handed over first, the asset history is recorded after it
// (a failing record still leaves the reply as it was), and a dry run records nothing.
TEST_F(ServerCalls, TheTransportSendsTheReplyBeforeRecordingAssetHistory) {
  const std::string put = R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"put","arguments":{}}})";
  std::vector<std::string> sent;
  int capturesWhenSent = -1;
  // capturesWhenSent reads 0, which shows the sender got the reply before the hook ran.
  server.handleLine(put, [&](const std::string& reply) {
    sent.push_back(reply);
    capturesWhenSent = captures;
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(capturesWhenSent, 0);
  EXPECT_EQ(captures, 1);
  EXPECT_FALSE(Json::parse(sent[0])["result"].contains("isError"));

  hookThrows = true;
  server.handleLine(put, [&](const std::string& reply) { sent.push_back(reply); });
  EXPECT_EQ(captures, 2);
  // The failing hook leaves the second reply byte for byte the same as the first.
  EXPECT_EQ(sent.back(), sent.front());

  server.handleLine(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"put","arguments":{"dry_run":true}}})",
                    [&](const std::string& reply) { sent.push_back(reply); });
  EXPECT_EQ(captures, 2);
}

TEST_F(ServerCalls, RefusesEveryCallOnceStopped) {
  // Fired before any call, the stop signal makes both tools come back with an error result.
  // Neither body runs, so runs stays 0.
  ctx.stop.fire();
  for (const char* name : {"peek", "put"}) {
    const Json r = call(name, Json::object());
    EXPECT_EQ(r["content"][0]["text"],
              "账本已登记恢复，本 MCP 进程已停止服务并退出；请重启 Agent 的 MCP 连接（软件开着请先重启软件）。");
    EXPECT_TRUE(r["isError"].get<bool>());
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(ServerCalls, BadCallParametersAreProtocolErrors) {
  auto reply = [&](const char* line) { return Json::parse(*server.handleLine(line)); };
  // A missing name and non-object arguments are -32000 errors. An arguments value of null counts
  // as absent, so peek runs.
  EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})")["error"]["code"], -32000);
  EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"peek","arguments":[1]}})")
                ["error"]["code"],
            -32000);
  EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"peek","arguments":null}})")
                ["result"]["content"][0]["text"],
            "seen");
}

// Members of a batch that hold a number the parser cannot hold are each answered under their own
// id, the others served as usual; the tool named never runs.
TEST(ServerProtocol, ANumberPastTheParsersRangeInABatchIsAnsweredPerMember) {
  McpContext ctx("ledger.sqlite");
  int runs = 0;
  LedgerMcpServer server(ctx, [&](McpContext&) {
    std::vector<ToolEntry> tools;
    tools.push_back({ToolDef{"put", "writes", withProps(propsOf({{"fail", "boolean", {}, {}}}), dryRunProp()), {},
                             destructive()},
                     [&](const Args&) {
                       ++runs;
                       return ok("put");
                     }});
    return tools;
  });
  server.handleLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  // Five members: a bare out-of-range number, a ping and a notification that each carry one in
  // params, a put that carries one in its arguments, and a plain put.
  const auto reply = server.handleLine(
      R"([1e400,{"jsonrpc":"2.0","id":1,"method":"ping","params":{"n":[1,-1e400]}},)"
      R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1e400}},)"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"put","arguments":{"fail":1e400}}},)"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"put","arguments":{}}}])");
  ASSERT_TRUE(reply.has_value());
  const Json r = Json::parse(*reply);
  // Four replies for five members, because the notification gets none.
  ASSERT_EQ(r.size(), 4u) << *reply;
  EXPECT_EQ(r[0]["id"], nullptr);
  EXPECT_EQ(r[0]["error"]["code"], -32600);
  EXPECT_EQ(r[1]["id"], 1);
  // Inside a request's params, the out-of-range number is a -32602 error that names its path
  // params.n[1].
  EXPECT_EQ(r[1]["error"]["code"], -32602);
  EXPECT_EQ(r[1]["error"]["message"], "参数无效：params.n[1] 的数值 -1e400 超出可读的范围");
  EXPECT_EQ(r[2]["id"], 2);
  // Inside a tool's arguments it becomes a tool error result instead, and put does not run. runs
  // ends at 1, counting id 3 alone.
  EXPECT_EQ(r[2]["result"]["content"][0]["text"], "fail 的数值 1e400 超出可读的范围");
  EXPECT_TRUE(r[2]["result"]["isError"].get<bool>());
  EXPECT_EQ(r[3]["id"], 3);
  EXPECT_EQ(r[3]["result"]["content"][0]["text"], "put");
  EXPECT_EQ(runs, 1);
}

TEST(ServerProtocol, AnswersMalformedMessages) {
  McpContext ctx("ledger.sqlite");
  LedgerMcpServer server(ctx, [](McpContext&) { return std::vector<ToolEntry>{}; });
  struct Case {
    std::string line;
    // A code of 0 expects no reply unless the line is a valid request; id holds the dumped text of
    // the reply's id.
    int code;  // 0: no reply
    const char* id;
  };
  // Parse failures answer under a null id. A well-formed object with a bad jsonrpc, method or
  // params keeps its readable id. An id that is neither a string nor a number becomes null, and
  // the one-member batch here, sent before initialize, gets a single -32600 with a null id.
  const Case cases[] = {
      {"not json", -32700, "null"},
      {"", -32700, "null"},
      {"\"\xff\"", -32700, "null"},
      {"[]", -32600, "null"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600, "null"},
      {"42", -32600, "null"},
      {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", -32600, "null"},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", -32600, "3"},
      {R"({"id":3,"method":"ping"})", -32600, "3"},
      {R"({"jsonrpc":"2.0","id":"a","method":5})", -32600, "\"a\""},
      {R"({"jsonrpc":"2.0","id":4})", -32600, "4"},
      {R"({"jsonrpc":"2.0","id":4,"method":"ping","params":"x"})", -32600, "4"},
      {R"({"jsonrpc":"2.0","id":5,"method":"nope"})", -32601, "5"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"x"}})", -32601, "6"},
      {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":[]})", -32000, "7"},
      {R"({"jsonrpc":"2.0","method":"nope"})", 0, nullptr},
      {R"({"jsonrpc":"2.0","method":"notifications/progress","params":[]})", 0, nullptr},
      {R"({"jsonrpc":"2.0","id":8,"result":{}})", 0, nullptr},
      {R"({"jsonrpc":"2.0","id":10,"method":"ping","params":{"a":)" + std::string(100000, '[') +
           std::string(100000, ']') + "}}",
       -32700, "10"},  // refused unparsed, but under its id, which stands before the nesting
      {R"({"jsonrpc":"2.0","id":11,"method":"ping","params":{"a":"[[[[\"[[[["}})", 0, nullptr},
      // No JSON for another reason than a number too large: no id is read from it.
      {R"({"jsonrpc":"2.0","id":12,"method":"ping","params":{"a":1e,"b":1e400}})", -32700, "null"},
      {R"({"jsonrpc":"2.0","id":13,"method":"ping","params":{"a":-)" + std::string(300, 'e') + "}}", -32700, "null"},
      {R"({"jsonrpc":"2.0","id":14,"method":"ping","params":{"a":1e400})", -32700, "null"},
  };
  for (const auto& c : cases) {
    const auto reply = server.handleLine(c.line);
    // The id-11 line is a valid ping whose brackets sit inside a string, so it gets a result.
    // Notifications and a client's response get nothing.
    if (c.code == 0) {
      // A request that is fine gets its result; a notification or a client's response nothing.
      if (reply) {
        EXPECT_TRUE(Json::parse(*reply).contains("result")) << c.line;
      }
      continue;
    }
    ASSERT_TRUE(reply.has_value()) << c.line;
    const Json r = Json::parse(*reply);
    EXPECT_EQ(r["jsonrpc"], "2.0") << c.line;
    EXPECT_EQ(r["error"]["code"], c.code) << c.line;
    // Comparing the dumped id tells null, a number and a string apart exactly.
    EXPECT_EQ(r["id"].dump(), c.id) << c.line;
    EXPECT_TRUE(r["error"]["message"].is_string()) << c.line;
  }
  // The only initialize tried was the one with array params, and it failed.
  EXPECT_FALSE(server.initialized());
  // Still serving after all of that.
  EXPECT_EQ(*server.handleLine(R"({"jsonrpc":"2.0","id":9,"method":"ping"})"), R"({"jsonrpc":"2.0","id":9,"result":{}})");
  // ready() turns true on the initialized notification alone, which gets no reply, while
  // initialized() stays false.
  EXPECT_FALSE(server.ready());
  EXPECT_FALSE(server.handleLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})").has_value());
  EXPECT_TRUE(server.ready());
}

// Every reply is one line of JSON. An id is copied as written only where its text is one whole
// number token: the parser stops at a NUL byte, and "1.5<NUL>…" must not go into a reply. An id
// written -0 goes back as -0, alone, in a batch, and on a line refused unread.
TEST(ServerProtocol, AnIdGoesBackAsWrittenOnlyWhereItIsAWholeToken) {
  using namespace std::string_literals;
  McpContext ctx("ledger.sqlite");
  LedgerMcpServer server(ctx, [](McpContext&) { return std::vector<ToolEntry>{}; });
  struct Case {
    std::string line;
    std::string reply;
  };
  // The s suffix keeps the NUL bytes. An id followed by NUL is not a whole token and goes back as
  // null. A whole token such as 1.50 or -0 is copied as written, even on a line refused for bad
  // UTF-8.
  const Case cases[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":123456789012345678901234567890\0,\"method\":\"\377\"}"s,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"解析错误：消息不是有效的 UTF-8 文本"}})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1.5\0\"x,\"method\":\"\377\"}"s,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"解析错误：消息不是有效的 UTF-8 文本"}})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1e400\0x,\"method\":\"ping\"}"s,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"解析错误：不是有效的 JSON"}})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1.50,\"method\":\"\377\"}"s,
       R"({"jsonrpc":"2.0","id":1.50,"error":{"code":-32700,"message":"解析错误：消息不是有效的 UTF-8 文本"}})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":-0,\"method\":\"\377\"}"s,
       R"({"jsonrpc":"2.0","id":-0,"error":{"code":-32700,"message":"解析错误：消息不是有效的 UTF-8 文本"}})"},
      {R"({"jsonrpc":"2.0","id":-0,"method":"ping"})", R"({"jsonrpc":"2.0","id":-0,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":0,"method":"ping"})", R"({"jsonrpc":"2.0","id":0,"result":{}})"},
      {R"({"jsonrpc":"2.0","params":{"a":[-0,{"b":-0}]},"id":-0,"method":"ping"})", R"({"jsonrpc":"2.0","id":-0,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":-0.0,"method":"ping"})", R"({"jsonrpc":"2.0","id":-0.0,"result":{}})"},
  };
  for (const Case& c : cases) {
    const auto reply = server.handleLine(c.line);
    ASSERT_TRUE(reply.has_value()) << c.line;
    EXPECT_EQ(*reply, c.reply);
    // Whatever was copied, each reply must still parse as JSON.
    EXPECT_FALSE(Json::parse(*reply, nullptr, /*allow_exceptions=*/false).is_discarded()) << *reply;
  }
  // The session is initialized with a protocol version before the batch, as in the batch test
  // above.
  server.handleLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  // In a batch, -0 keeps its sign, an array id is refused under a null id, and the string "-0"
  // stays a string.
  EXPECT_EQ(server.handleLine(R"([{"jsonrpc":"2.0","id":-0,"method":"ping"},{"jsonrpc":"2.0","id":[-0],"method":"ping"},)"
                              R"({"jsonrpc":"2.0","id":"-0","method":"ping"}])")
                .value_or(""),
            R"([{"jsonrpc":"2.0","id":-0,"result":{}},{"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
            R"("message":"无效请求：id 必须是字符串或数字"}},{"jsonrpc":"2.0","id":"-0","result":{}}])");
  // The oversized line's refusal reads its id the same way.
  EXPECT_EQ(LedgerMcpServer::oversizedLineReply(10, "{\"id\":2.5\0x,"s, ""),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"无效请求：消息超过 10 字节的上限，没有读取"}})");
  // The text argument holds the start of the refused line. A -0 there is a whole token and is
  // copied, unlike the 2.5 followed by NUL above.
  EXPECT_EQ(LedgerMcpServer::oversizedLineReply(10, "{\"id\":-0,"s, ""),
            R"({"jsonrpc":"2.0","id":-0,"error":{"code":-32600,"message":"无效请求：消息超过 10 字节的上限，没有读取"}})");
}

}  // namespace
}  // namespace vellumar::mcp
