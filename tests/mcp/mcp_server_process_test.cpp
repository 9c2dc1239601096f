// The real program in server mode, driven over pipes as an agent client drives it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/db/app_database.h"
#include "core/storage/backup_files.h"
#include "mcp/data/read_only_sql.h"
#include "mcp/server/stdio_guard.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/process.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

using Json = nlohmann::ordered_json;
using testing::McpProcess;
using testing::readFile;

class McpServerProcess : public testing::McpProcessTest {
 protected:
  void SetUp() override {
    AppDatabase::open(ledger).reset();  // a real ledger: query opens and migrates it first
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(ledger.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO accounts(ledger_id, kind, name, balance_minor) "
                           "VALUES (1, 'cash', '现金', 1250), (1, 'cash', '银行卡', -300);"
                           "CREATE TABLE numbers(n INTEGER);"
                           "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 700) "
                           "INSERT INTO numbers SELECT i FROM c;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }

  // The server on `ledger`, which a test may point at another file.
  std::unique_ptr<McpProcess> start(testing::McpStart how = {}) {
    if (how.ledger.empty()) how.ledger = ledger;
    return McpProcessTest::start(how);
  }

  std::string ledger = path();
};

TEST_F(McpServerProcess, NegotiatesTheProtocolVersion) {
  struct Case {
    Json requested;  // null: no version at all
    const char* answered;
  };
  const Case cases[] = {{"2025-06-18", "2025-06-18"}, {"2024-11-05", "2024-11-05"}, {"2025-11-25", "2025-11-25"},
                        {"1999-01-01", "2025-11-25"}, {nullptr, "2025-11-25"},          {42, "2025-11-25"}};
  for (const auto& c : cases) {
    auto p = start();
    Json params = Json::object();
    if (!c.requested.is_null()) params["protocolVersion"] = c.requested;
    const Json r = p->request({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}});
    EXPECT_EQ(r["result"]["protocolVersion"], c.answered) << c.requested;
    EXPECT_EQ(p->finish(), 0);
  }
}

TEST_F(McpServerProcess, InitializesOnceAndListsItsTools) {
  auto p = start();
  Json r = p->request(Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
  EXPECT_EQ(r["error"]["code"], -32601);
  EXPECT_EQ(r["error"]["message"], "方法不存在：tools/list（先发送 initialize）");
  r = p->request(Json::parse(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"));
  EXPECT_EQ(r.dump(), R"({"jsonrpc":"2.0","id":2,"result":{}})");

  const Json init = p->initialize("2025-06-18");
  std::vector<std::string> keys;
  for (auto it = init.begin(); it != init.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"protocolVersion", "capabilities", "serverInfo", "instructions"}));
  EXPECT_EQ(init["capabilities"].dump(), R"({"tools":{"listChanged":true}})");
  EXPECT_EQ(init["serverInfo"].dump(), R"({"name":"vellumar-ledger","version":"1.0.0"})");
  EXPECT_EQ(init["instructions"].get<std::string>(),
            "本服务读写本机记账软件的账本数据库。金额一律整数分（*_minor），时间一律 unix 秒，布尔 0/1，枚举存名字文本；"
            "数量 / 单价 / 汇率是十进制字符串。先调 schema 看表结构再写 query。写工具都支持 dry_run=true 预演：只返回"
            "将发生的行级变化，不写入、不备份、不记审计；先 dry_run 把 changes 给用户看，用户同意后再去掉 dry_run 调一次。"
            "删除类工具必须传 confirm=true。记录投资心态 / 决策用 add_memo；有截止日、要勾完成的待办用 add_action；"
            "单笔买卖理由写在交易里。整份 AI 建议存档用 add_advice（回复里的「- [ ]」行会自动成为行动项），续写追问用 "
            "add_advice_message。");

  // The initialized notification sent by initialize() got no reply: the next line answers id 3.
  r = p->request(Json::parse(R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{}})"));
  EXPECT_EQ(r["id"], 3);
  EXPECT_EQ(r["error"]["code"], -32000);
  EXPECT_EQ(r["error"]["message"], "已经初始化过：这个连接的 tools/list 和 tools/call 已注册");

  p->sendLine(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":1,"progress":1}})");
  p->sendLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  r = p->request(Json::parse(R"({"jsonrpc":"2.0","id":"list","method":"tools/list"})"));
  EXPECT_EQ(r["id"], "list");
  const Json& tools = r["result"]["tools"];
  ASSERT_GE(tools.size(), 2u);
  EXPECT_EQ(tools[0].dump(),
            R"({"name":"schema","description":"返回账本数据库全部表的建表语句和数据约定说明。先看这个再写查询。",)"
            R"("inputSchema":{"type":"object","properties":{}},"annotations":{"readOnlyHint":true}})");
  EXPECT_EQ(tools[1].dump(),
            R"({"name":"query","description":"执行一条只读 SQL（参数用 ? 占位、params 传值），最多返回 500 行。)"
            R"(写语句会被只读连接拒绝；要改数据请用专门的写工具。","inputSchema":{"type":"object","properties":)"
            R"({"sql":{"type":"string","description":"只读 SQL"},"params":{"type":"array","description":)"
            R"("? 占位符对应的参数"}},"required":["sql"]},"annotations":{"readOnlyHint":true}})");
  EXPECT_EQ(p->finish(), 0);
  EXPECT_TRUE(p->restOfOutput().empty());
}

TEST_F(McpServerProcess, ToolCallFailuresAreToolResults) {
  auto p = start();
  p->initialize();
  Json r = p->callTool("no_such_tool", Json::object());
  EXPECT_EQ(r.dump(),
            R"({"content":[{"text":"No tool registered with the name no_such_tool","type":"text"}],"isError":true})");
  r = p->callTool("query", nullptr);  // no arguments at all
  EXPECT_EQ(textOf(r), "缺少参数 sql");
  EXPECT_TRUE(r["isError"].get<bool>());
  r = p->callTool("query", {{"sql", 5}});
  EXPECT_EQ(textOf(r), "sql 必须是字符串");
  r = p->callTool("query", {{"sql", "SELECT ?"}, {"params", "x"}});
  EXPECT_EQ(textOf(r), "params 必须是数组");
  EXPECT_EQ(p->finish(), 0);
}

TEST_F(McpServerProcess, KeepsServingAfterMalformedInput) {
  auto p = start();
  p->initialize();
  struct Case {
    std::string bytes;
    int code;
    Json id;
  };
  const std::string pad = std::string(9u << 20, 'x');
  const std::string huge = R"({"jsonrpc":"2.0","id":99,"method":"ping","params":{"pad":")" + pad + "\"}}";
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // Lines refused unread still answer under their id wherever it can be read on its own: before the
  // part that cannot be read, or (as clients that write the id last do) at the very end.
  const Case cases[] = {
      {"this is not json\n", -32700, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"x\":\"\xff\xfe\"}}\n", -32700, 1},
      {"{\"method\":\"ping\",\"params\":{\"x\":\"\xff\"},\"jsonrpc\":\"2.0\",\"id\":\"utf\"}\n", -32700, "utf"},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}\n", -32700, nullptr},  // the id itself is unreadable
      {R"({"jsonrpc":"2.0","id":"deep","method":"tools/call","params":{"name":"query","arguments":{"x":)" + deep +
           "}}}\n",
       -32700, "deep"},
      {R"({"method":"tools/call","params":{"x":)" + deep + R"(},"jsonrpc":"2.0","id":5})" "\n", -32700, 5},
      {deep + "\n", -32700, nullptr},
      {"\n", -32700, nullptr},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":["query"]})" "\n", -32000, 2},
      {R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})" "\n", -32601, 3},
      {R"({"jsonrpc":"2.0","id":4,"method":7})" "\n", -32600, 4},
      {huge + "\n", -32600, 99},
      {R"({"method":"ping","params":{"pad":")" + pad + R"("},"jsonrpc":"2.0","id":"last"})" "\n", -32600, "last"},
      {R"({"method":"ping","params":{"pad":")" + pad + R"(\",\"id\":7}"}})" "\n", -32600, nullptr},
      {R"({"method":"ping","params":{"pad":")" + pad + R"("}})" "\n", -32600, nullptr},
  };
  int pingId = 100;
  for (const auto& c : cases) {
    p->sendRaw(c.bytes);
    auto line = p->readLine();
    ASSERT_TRUE(line.has_value());
    const Json r = Json::parse(*line);
    EXPECT_EQ(r["error"]["code"], c.code) << c.bytes.substr(0, 80);
    EXPECT_EQ(r["id"], c.id) << c.bytes.substr(0, 80);
    const Json pong = p->request({{"jsonrpc", "2.0"}, {"id", ++pingId}, {"method", "ping"}});
    EXPECT_EQ(pong["id"], pingId);
    EXPECT_EQ(pong["result"], Json::object());
  }
  // A long line under the limit is simply served; "\r\n" and "\r" end lines too.
  const std::string longSql = "SELECT 'y' AS s -- " + std::string(1u << 20, 'y');
  Json r = p->callTool("query", {{"sql", longSql}});
  EXPECT_EQ(textOf(r), R"([{"s":"y"}])") << r.dump().substr(0, 200);
  p->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":\"crlf\",\"method\":\"ping\"}\r\n{\"jsonrpc\":\"2.0\",\"id\":\"cr\",\"method\":\"ping\"}\r");
  EXPECT_EQ(Json::parse(*p->readLine())["id"], "crlf");
  EXPECT_EQ(Json::parse(*p->readLine())["id"], "cr");
  EXPECT_EQ(p->finish(), 0);
}

TEST_F(McpServerProcess, QueryReadsAndChangesNothing) {
  const std::string before = readFile(ledger);
  auto p = start({.env = {{"VELLUMAR_MCP_QUERY_TIMEOUT_MS", "300"}}});
  p->initialize();

  Json r = p->callTool("query", {{"sql", "SELECT * FROM numbers ORDER BY n"}});
  EXPECT_FALSE(r.contains("isError"));
  EXPECT_FALSE(r.contains("structuredContent"));
  const Json rows = Json::parse(textOf(r));
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_EQ(rows[499].dump(), R"({"n":500})");

  r = p->callTool("query", {{"sql", "SELECT id, name, balance_minor, ? AS t, ? AS f, ? AS nul, ? AS r, hex(?) AS b "
                                    "FROM accounts WHERE balance_minor > ? ORDER BY id"},
                            {"params", Json::array({"文", true, nullptr, 0.5, Json::array({1, 171}), 0})}});
  EXPECT_EQ(textOf(r), R"([{"id":1,"name":"现金","balance_minor":1250,"t":"文","f":1,"nul":null,"r":0.5,"b":"01AB"}])");
  r = p->callTool("query", {{"sql", "SELECT x'00ff' AS raw"}});
  EXPECT_EQ(textOf(r), R"([{"raw":"AP8="}])");

  const std::string copy = (dir / "copy.sqlite").string();
  const std::string other = (dir / "other.sqlite").string();
  const std::pair<std::string, std::string> refused[] = {
      {"VACUUM INTO '" + copy + "'", "数据库错误：attempt to write a readonly database"},
      {"ATTACH '" + other + "' AS o", "数据库错误：not authorized"},
      {"DELETE FROM accounts", "数据库错误：attempt to write a readonly database"},
      {"PRAGMA user_version=1",
       "不允许的 PRAGMA：user_version（带参数）；只能用只读的信息类 PRAGMA，如 table_info、table_xinfo、"
       "index_list、index_info、foreign_key_list、user_version"},
      {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c",
       "数据库错误：查询运行超过 300 毫秒的时间上限，已中止；请缩小范围或简化语句"},
  };
  for (const auto& [sql, text] : refused) {
    r = p->callTool("query", {{"sql", sql}});
    EXPECT_EQ(textOf(r), text) << sql;
    EXPECT_TRUE(r.value("isError", false)) << sql;
  }
  // The server is still responsive after the runaway statement.
  r = p->callTool("query", {{"sql", "SELECT count(*) AS n FROM accounts; DELETE FROM accounts"}});
  EXPECT_EQ(textOf(r), R"([{"n":2}])");
  EXPECT_EQ(p->finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(readFile(ledger), before);
}

TEST_F(McpServerProcess, StandardOutputCarriesOnlyProtocol) {
  auto p = start();
  p->initialize();
  p->callTool("query", {{"sql", "SELECT 1"}});
  p->sendLine("garbage");
  p->sendRaw(R"({"jsonrpc":"2.0","id":"last","method":"ping"})");  // no line end before the input closes
  EXPECT_EQ(p->finish(), 0);
  std::vector<std::string> lines = p->restOfOutput();
  // Every reply not read yet is still a JSON-RPC message; the unterminated last line was served.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_EQ(Json::parse(line)["jsonrpc"], "2.0") << line;
  EXPECT_EQ(Json::parse(lines.back())["id"], "last");
  EXPECT_NE(p->stderrText().find("ledger mcp: 账本已打开，等待客户端\n"), std::string::npos);
}

TEST_F(McpServerProcess, SchemaCreatesAMissingLedgerFirst) {
  ledger = (dir / "new" / "ledger.sqlite").string();
  std::filesystem::create_directories(dir / "new");
  auto p = start();
  p->initialize();
  const Json r = p->callTool("schema", Json::object());
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  EXPECT_FALSE(r.contains("structuredContent"));
  const std::string text = textOf(r);
  EXPECT_EQ(text.rfind(std::string(kSchemaConventions) + "\n\nCREATE TABLE ", 0), 0u);
  // Every table of the schema, ordered by name, and nothing of SQLite's own.
  std::vector<std::string> names = AppDatabase::allTableNames();
  std::sort(names.begin(), names.end());
  size_t at = 0;
  for (const auto& name : names) {
    const size_t found = text.find("CREATE TABLE " + name + " ", at);
    const size_t quoted = text.find("CREATE TABLE \"" + name + "\"", at);
    const size_t pos = std::min(found, quoted);
    ASSERT_NE(pos, std::string::npos) << name;
    at = pos + 1;
  }
  EXPECT_EQ(text.find("sqlite_sequence"), std::string::npos);
  // The ledger now exists at the current version, and query reads it.
  const Json version = p->callTool("query", {{"sql", "PRAGMA user_version"}});
  EXPECT_EQ(textOf(version), R"([{"user_version":10}])");
  const Json ledgers = p->callTool("query", {{"sql", "SELECT count(*) AS n FROM ledgers"}});
  EXPECT_EQ(textOf(ledgers), R"([{"n":1}])");
  EXPECT_EQ(p->finish(), 0);
  EXPECT_TRUE(std::filesystem::exists(ledger));
}

TEST_F(McpServerProcess, WithoutLedgerDbItServesTheWindowedModesFile) {
  const auto data = dir / "data";
  std::filesystem::create_directories(data);
  McpProcess p({{"LEDGER_DB", ""},
                {"VELLUMAR_DATA_DIR", data.string()},
                {"HOME", (dir / "home").string()},
                {"APPDATA", ""},
                {"USERPROFILE", ""},
                {"XDG_DATA_HOME", ""}},
               dir / "stderr-data-dir.txt");
  p.initialize();
  const Json r = p.callTool("schema", Json::object());
  EXPECT_FALSE(r.contains("isError")) << r.dump();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_TRUE(std::filesystem::exists(data / "ledger.sqlite"));
}

TEST_F(McpServerProcess, QueryReadsALedgerClosedByItsLastWriter) {
  ledger = (dir / "closed.sqlite").string();
  AppDatabase::open(ledger).reset();  // write-ahead log mode, no other connection left
  auto p = start();
  p->initialize();
  const Json r = p->callTool("query", {{"sql", "SELECT name FROM ledgers"}});
  EXPECT_EQ(textOf(r), R"([{"name":"日常"}])") << r.dump();
  EXPECT_EQ(p->finish(), 0);
}

TEST_F(McpServerProcess, ALedgerThatCannotBeOpenedFailsTheFirstToolOnly) {
  ledger = (dir / "no such folder" / "ledger.sqlite").string();
  auto p = start();
  p->initialize();
  const Json r = p->callTool("schema", Json::object());
  EXPECT_EQ(textOf(r), "数据库错误：unable to open database file");
  EXPECT_TRUE(r["isError"].get<bool>());
  const Json pong = p->request(Json::parse(R"({"jsonrpc":"2.0","id":"p","method":"ping"})"));
  EXPECT_EQ(pong["result"], Json::object());
  EXPECT_EQ(p->finish(), 0);
}

// The agent's SQL cannot change the process: only informational pragmas, most only read; no
// function that hands out memory addresses. Refusals say what was refused.
TEST_F(McpServerProcess, QueryAllowsOnlyInformationalPragmas) {
  auto p = start();
  p->initialize();
  const std::string hint =
      "；只能用只读的信息类 PRAGMA，如 table_info、table_xinfo、index_list、index_info、foreign_key_list、"
      "user_version";
  const std::pair<std::string, std::string> refused[] = {
      {"PRAGMA hard_heap_limit=50000", "不允许的 PRAGMA：hard_heap_limit（带参数）" + hint},
      {"PRAGMA soft_heap_limit=50000", "不允许的 PRAGMA：soft_heap_limit（带参数）" + hint},
      {"PRAGMA temp_store_directory='/tmp'", "不允许的 PRAGMA：temp_store_directory（带参数）" + hint},
      {"PRAGMA hard_heap_limit", "不允许的 PRAGMA：hard_heap_limit" + hint},
      {"PRAGMA cache_size=1", "不允许的 PRAGMA：cache_size（带参数）" + hint},
      {"SELECT * FROM pragma_soft_heap_limit", "不允许的 PRAGMA：soft_heap_limit" + hint},
      {"SELECT fts3_tokenizer('simple') AS p", "不允许的函数：fts3_tokenizer"},
  };
  for (const auto& [sql, text] : refused) {
    const Json r = p->callTool("query", {{"sql", sql}});
    EXPECT_EQ(textOf(r), text) << sql;
    EXPECT_TRUE(r.value("isError", false)) << sql;
  }
  // Nothing of it took effect: reads still work.
  EXPECT_EQ(textOf(p->callTool("query", {{"sql", "SELECT count(*) AS n FROM numbers"}})), R"([{"n":700}])");
  const std::pair<std::string, std::string> allowed[] = {
      {"PRAGMA user_version", R"([{"user_version":10}])"},
      {"SELECT name FROM pragma_table_info('numbers')", R"([{"name":"n"}])"},
      {"PRAGMA index_list(accounts)", "[]"},
      {"PRAGMA main.table_xinfo(numbers)",
       R"([{"cid":0,"name":"n","type":"INTEGER","notnull":0,"dflt_value":null,"pk":0,"hidden":0}])"},
      {"SELECT \"table\" FROM pragma_foreign_key_list('accounts') ORDER BY 1", R"([{"table":"account_groups"},{"table":"ledgers"}])"},
  };
  for (const auto& [sql, text] : allowed) {
    const Json r = p->callTool("query", {{"sql", sql}});
    EXPECT_EQ(textOf(r), text) << sql;
  }
  EXPECT_EQ(p->finish(), 0);
}

// A statement cannot build or read huge values (one slow function would hold the server for many
// seconds), and a result too large to send is refused with a message.
TEST_F(McpServerProcess, QueryValuesAndResultsAreBounded) {
  auto p = start();
  p->initialize();
  const auto began = std::chrono::steady_clock::now();
  Json r = p->callTool("query", {{"sql", "SELECT instr(hex(zeroblob(75000000)), 'b') AS i"}});
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_TRUE(r.value("isError", false));
  EXPECT_EQ(textOf(r).rfind("数据库错误：string or blob too big", 0), 0u) << textOf(r);

  r = p->callTool("query", {{"sql", "SELECT printf('%.*c', 400000, 'a') AS s FROM numbers LIMIT 20"}});
  EXPECT_TRUE(r.value("isError", false));
  EXPECT_EQ(textOf(r), "查询结果超过 4 MiB（读到第 11 行时），没有返回；请缩小范围：只选需要的列、加 WHERE 或更小的 LIMIT");
  // Under the caps everything comes back.
  r = p->callTool("query", {{"sql", "SELECT length(printf('%.*c', 400000, 'a')) AS n FROM numbers LIMIT 20"}});
  EXPECT_EQ(Json::parse(textOf(r)).size(), 20u);
  EXPECT_EQ(p->finish(), 0);
}

// A function whose cost its arguments set cannot hold the server past its time limit, and a value
// past the cap is an error result that says so, never NULLs reported as success. Under the default
// limit of 10 s: before, the three printf calls alone took over 40 s and answered nulls.
TEST_F(McpServerProcess, CostlyFunctionCallsAnswerWithinTheLimit) {
  auto p = start();
  p->initialize();
  const std::string tooBig = "数据库错误：string or blob too big：";
  const std::string hint = "；请缩小范围，或只取需要的部分（如 substr、length）";
  struct Case {
    std::string sql;
    std::string text;  // the answer; an error when it starts with "数据库错误："
  };
  const std::string bs = "replace(hex(zeroblob(125000)), '0', 'b')";               // 250,000 × b
  const std::string set = "replace(hex(zeroblob(10500)), '0', 'a') || 'b'";        // 21,001 characters
  const Case cases[] = {
      {"SELECT printf('%.*c',2147483647,'a'), printf('%.*c',2147483647,'a'), printf('%.*c',2147483647,'a')",
       tooBig + "printf 的宽度和精度合计超过 512 KiB 的上限，没有执行" + hint},
      {"SELECT printf('%2147483647d', 1) AS s", tooBig + "printf 的宽度和精度合计超过 512 KiB 的上限，没有执行" + hint},
      {"SELECT format('" + [] {
         std::string f;
         for (int i = 0; i < 2000; ++i) f += "%.300c";
         return f;
       }() + "', 'a') AS s",
       tooBig + "printf 的宽度和精度合计超过 512 KiB 的上限，没有执行" + hint},
      {"SELECT printf('%s%s', hex(zeroblob(150000)), hex(zeroblob(150000))) AS s",
       tooBig + "printf 的结果超过 512 KiB 的上限，没有返回" + hint},
      {"SELECT zeroblob(2147483647) AS z", tooBig + "查询中的一个文本或二进制值超过 512 KiB 的上限，没有返回" + hint},
      {"SELECT randomblob(2147483647) AS z", tooBig + "查询中的一个文本或二进制值超过 512 KiB 的上限，没有返回" + hint},
      // Under the caps the functions answer as SQLite does.
      {"SELECT printf('%.5c|%-4s|%05.1f|%.600000s', 'x', 'ab', 2.5, 'cut') AS s", R"([{"s":"xxxxx|ab  |002.5|cut"}])"},
      {"SELECT length(format('%.*c', 150000, '字')) AS n", R"([{"n":150000}])"},
      {"SELECT length(ltrim(" + bs + ", " + set + ")) AS n, rtrim('xxabcyy', 'yx') AS r, trim('  a  ') AS t",
       R"([{"n":0,"r":"xxabc","t":"a"}])"},
      {"SELECT replace('a-b-c', '-', '+') AS r, instr('文字文', '字') AS i", R"([{"r":"a+b+c","i":2}])"},
  };
  for (const Case& c : cases) {
    const auto began = std::chrono::steady_clock::now();
    const Json r = p->callTool("query", {{"sql", c.sql}});
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << c.sql.substr(0, 80);
    EXPECT_EQ(textOf(r), c.text) << c.sql.substr(0, 80);
    EXPECT_EQ(r.value("isError", false), c.text.rfind("数据库错误：", 0) == 0) << c.sql.substr(0, 80);
  }
  EXPECT_EQ(p->finish(), 0);
}

// Many slow calls in one row (each replace or instr near the value limit takes about a second): no
// call starts once the statement's time is up, so the answer comes soon after the limit.
TEST_F(McpServerProcess, SlowCallsInOneRowStopAtTheTimeLimit) {
  auto p = start({.env = {{"VELLUMAR_MCP_QUERY_TIMEOUT_MS", "500"}}});
  p->initialize();
  std::string sql = "WITH s(a, b) AS (SELECT replace(hex(zeroblob(250000)), '0', 'a'), "
                    "replace(hex(zeroblob(125000)), '0', 'a') || 'b') SELECT ";
  for (int i = 0; i < 30; ++i) sql += std::string(i ? ", " : "") + (i % 2 ? "instr(a, b)" : "length(replace(a, b, 'x'))");
  sql += " FROM s";
  const auto began = std::chrono::steady_clock::now();
  const Json r = p->callTool("query", {{"sql", sql}});
  // Thirty calls of about a second each would take half a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
  EXPECT_EQ(textOf(r), "数据库错误：查询运行超过 500 毫秒的时间上限，已中止；请缩小范围或简化语句");
  const Json pong = p->request(Json::parse(R"({"jsonrpc":"2.0","id":"p","method":"ping"})"));
  EXPECT_EQ(pong["result"], Json::object());
  EXPECT_EQ(p->finish(), 0);
}

// LIKE and GLOB over long texts: one comparison of a long pattern with a long text takes up to a
// second, and used to run to its end whatever the time limit (forty of them answered after half
// a minute). The time check now reaches inside the comparison; what they answer is SQLite's answer.
TEST_F(McpServerProcess, PatternMatchesStopAtTheTimeLimit) {
  auto p = start({.env = {{"VELLUMAR_MCP_QUERY_TIMEOUT_MS", "500"}}});
  p->initialize();
  const std::string text = "printf('%.*c', 500000, 'a')";                                // 500,000 × a
  const std::string star = "'*' || printf('%.*c', 998, 'a') || 'b'";                   // no match, slowly
  const std::string percent = "'%' || printf('%.*c', 998, 'a') || 'b'";
  for (const std::string& op : {std::string("GLOB"), std::string("LIKE")}) {
    std::string sql = "WITH s(t) AS (SELECT " + text + ") SELECT ";
    for (int i = 0; i < 40; ++i) sql += std::string(i ? ", " : "") + "t " + op + " " + (op == "GLOB" ? star : percent);
    sql += " FROM s";
    const auto began = std::chrono::steady_clock::now();
    const Json r = p->callTool("query", {{"sql", sql}});
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8)) << op;
    EXPECT_EQ(textOf(r), "数据库错误：查询运行超过 500 毫秒的时间上限，已中止；请缩小范围或简化语句") << op;
  }
  struct Case {
    std::string sql;
    std::string text;
  };
  const Case cases[] = {
      {"SELECT 'Abc' LIKE 'a%' AS a, 'abc' GLOB 'A*' AS b, 'a_c' LIKE 'a!_c' ESCAPE '!' AS c, 'abc' LIKE 'a!_c' "
       "ESCAPE '!' AS d, 'x]y' GLOB '*[]]*' AS e, '文字' LIKE '_字' AS f, 'b' GLOB '[^a-c]' AS g, NULL LIKE 'a' AS h",
       R"([{"a":1,"b":0,"c":1,"d":0,"e":1,"f":1,"g":0,"h":null}])"},
      {"SELECT count(*) AS n FROM numbers WHERE CAST(n AS TEXT) LIKE '%7%' AND CAST(n AS TEXT) GLOB '[1-6]*'",
       R"([{"n":120}])"},
      {"SELECT 'a' LIKE 'a' ESCAPE 'xy' AS e", "数据库错误：ESCAPE 必须是一个字符"},
      {"SELECT 'a' GLOB printf('%.*c', 1001, '*') AS e", "数据库错误：GLOB 的模式长 1001 字节，超过 1000 字节的上限，没有执行"},
  };
  for (const Case& c : cases) {
    const Json r = p->callTool("query", {{"sql", c.sql}});
    EXPECT_EQ(textOf(r), c.text) << c.sql;
    EXPECT_EQ(r.value("isError", false), c.text.rfind("数据库错误：", 0) == 0) << c.sql;
  }
  EXPECT_EQ(p->finish(), 0);
}

// An agent that cut an emoji in half: the request is answered under its own id, the lone half read
// as U+FFFD. A whole pair stays the character it spells; text that is no JSON is still a parse error.
TEST_F(McpServerProcess, ALoneSurrogateHalfIsReadAsTheReplacementCharacter) {
  auto p = start();
  p->initialize();
  const std::pair<std::string, std::string> cases[] = {
      {R"(a\ud83db)", "a\xEF\xBF\xBD" "b"},
      {R"(\udc00end)", "\xEF\xBF\xBD" "end"},
      {R"(x\ud83d)", "x\xEF\xBF\xBD"},
      {R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(\\ud83d)", R"(\ud83d)"},  // an escaped backslash: no escape at all
      {R"(ok\ud83d\ude00)", "ok\xF0\x9F\x98\x80"},
  };
  int id = 10;
  for (const auto& [escaped, text] : cases) {
    p->sendLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                R"(,"method":"tools/call","params":{"name":"query","arguments":{"sql":"SELECT ? AS t","params":[")" +
                escaped + R"("]}}})");
    const Json r = Json::parse(*p->readLine());
    EXPECT_EQ(r["id"], id) << escaped;
    Json rows = Json::array();
    rows.push_back(Json::object({{"t", text}}));
    EXPECT_EQ(r["result"]["content"][0]["text"], rows.dump()) << escaped;
  }
  p->sendLine(R"({"jsonrpc":"2.0","id":99,"method":"ping","params":{"x":"\ud83d)");
  const Json broken = Json::parse(*p->readLine());
  EXPECT_EQ(broken["error"]["code"], -32700);
  EXPECT_EQ(broken["id"], nullptr);
  EXPECT_EQ(p->finish(), 0);
}

// A line that is valid JSON but holds a number past what the parser can hold (1e400, -1e400, an
// integer of 400 digits) is answered under its own id, naming where the number stands: among a
// tool's arguments as that tool refuses any argument, elsewhere as invalid params. Only a number
// that is the id itself leaves the answer without one, and a notification still gets none.
TEST_F(McpServerProcess, ANumberPastTheParsersRangeIsAnsweredUnderItsId) {
  auto p = start();
  p->initialize();
  const std::string digits(400, '9');
  struct Case {
    std::string line;
    Json id;
    std::string toolText;  // the tool's refusal; empty: a protocol error
    int code;
    std::string message;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"query","arguments":{"sql":"SELECT ?","params":[1e400]}}})",
       1, "params[0] 的数值 1e400 超出可读的范围", 0, ""},
      {R"({"jsonrpc":"2.0","id":"neg","method":"tools/call","params":{"name":"query","arguments":{"sql":-1e400}}})",
       "neg", "sql 的数值 -1e400 超出可读的范围", 0, ""},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"add_transaction","arguments":{"amount_minor":)" +
           digits + "}}}",
       3, "amount_minor 的数值 999999999999999999999999…（共 400 个字符） 超出可读的范围", 0, ""},
      // The id written last, after the number, is read all the same.
      {R"({"method":"tools/call","params":{"arguments":{"sql":"SELECT 1","x":{"y":[0,1E+999]}},"name":"query"},"jsonrpc":"2.0","id":"late"})",
       "late", "x.y[1] 的数值 1E+999 超出可读的范围", 0, ""},
      {R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"n":1e400}})", 5, "", -32602,
       "参数无效：params.n 的数值 1e400 超出可读的范围"},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"n":1e400)", nullptr, "", -32700, "解析错误：不是有效的 JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 100));
    p->sendLine(c.line);
    const auto line = p->readLine();
    ASSERT_TRUE(line.has_value());
    const Json r = Json::parse(*line);
    EXPECT_EQ(r["id"], c.id);
    if (c.toolText.empty()) {
      EXPECT_EQ(r["error"]["code"], c.code);
      EXPECT_EQ(r["error"]["message"], c.message);
    } else {
      EXPECT_EQ(textOf(r["result"]), c.toolText);
      EXPECT_TRUE(r["result"]["isError"].get<bool>());
    }
  }
  // A notification holding such a number gets no answer: the next line's reply comes first.
  p->sendLine(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1e400}})");
  const Json pong = p->request({{"jsonrpc", "2.0"}, {"id", 8}, {"method", "ping"}});
  EXPECT_EQ(pong["id"], 8);
  EXPECT_EQ(pong["result"], Json::object());
  EXPECT_EQ(textOf(p->callTool("query", {{"sql", "SELECT count(*) AS n FROM transactions"}})), R"([{"n":0}])");
  EXPECT_EQ(p->finish(), 0);
}

// Numbers are read as they were written. An id the parser would hold as a double (past 64 bits,
// past a double's range) is answered under itself, byte for byte, never under a rounded number the
// client waits for in vain; an integer argument out of range is refused in the words of every
// number that cannot be read, whatever its size.
TEST_F(McpServerProcess, IdsAndIntegersAreReadAsTheyWereWritten) {
  auto p = start();
  p->initialize();
  for (const std::string id : {"18446744073709551616", "18446744073709551617", "-9223372036854775809", "1e400",
                               "1.5e3", "0.10000000000000000000001", "18446744073709551615"}) {
    p->sendLine(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
    EXPECT_EQ(p->readLine().value_or("(no reply)"), R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
    // Refused, still under its id.
    p->sendLine(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"nope"})");
    EXPECT_EQ(p->readLine().value_or("(no reply)").rfind(R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":)", 0), 0u) << id;
  }
  // With the id written after the params.
  p->sendLine(R"({"jsonrpc":"2.0","method":"ping","params":{},"id":18446744073709551616})");
  EXPECT_EQ(p->readLine().value_or("(no reply)"), R"({"jsonrpc":"2.0","id":18446744073709551616,"result":{}})");

  const std::string digits(400, '9');
  struct Case {
    std::string value;
    std::string words;
  };
  const Case cases[] = {
      {"9223372036854775808", "ledger_id 的数值 9223372036854775808 超出可读的范围"},
      {"18446744073709551615", "ledger_id 的数值 18446744073709551615 超出可读的范围"},
      {"18446744073709551616", "ledger_id 的数值 18446744073709551616 超出可读的范围"},
      {"-9223372036854775809", "ledger_id 的数值 -9223372036854775809 超出可读的范围"},
      {digits, "ledger_id 的数值 999999999999999999999999…（共 400 个字符） 超出可读的范围"},
      {"9223372036854775807", "账本不存在：id=9223372036854775807"},
      {"5.0", "ledger_id 必须是整数"},
      {"5e0", "ledger_id 必须是整数"},
  };
  for (const Case& c : cases) {
    p->sendLine(R"({"jsonrpc":"2.0","id":"n","method":"tools/call","params":{"name":"net_worth","arguments":{"ledger_id":)" +
                c.value + "}}}");
    const Json r = Json::parse(p->readLine().value_or("{}"));
    EXPECT_EQ(r["id"], "n");
    EXPECT_EQ(textOf(r["result"]), c.words) << c.value.substr(0, 40);
    EXPECT_TRUE(r["result"].value("isError", false));
  }
  EXPECT_EQ(p->finish(), 0);
}

// A line that is not valid UTF-8, or that a NUL byte ends early for the parser, is answered with
// one line of JSON: an id whose text is no whole number token (a NUL and the bytes after it) is not
// copied into the reply. An id written -0 goes back as -0.
TEST_F(McpServerProcess, EveryReplyIsOneLineOfJson) {
  auto p = start();
  p->initialize();
  using namespace std::string_literals;
  const std::string lines[] = {
      "{\"jsonrpc\":\"2.0\",\"id\":123456789012345678901234567890\0,\"method\":\"\377\"}"s,
      "{\"jsonrpc\":\"2.0\",\"id\":1.5\0x,\"method\":\"\377\"}"s,
      "{\"jsonrpc\":\"2.0\",\"id\":1e400\0x,\"method\":\"ping\"}"s,
      "{\"jsonrpc\":\"2.0\",\"id\":7\0,\"method\":\"\377\"}"s,
  };
  for (const std::string& line : lines) {
    p->sendLine(line);
    const std::string reply = p->readLine().value_or("(no reply)");
    EXPECT_EQ(reply.find('\0'), std::string::npos);
    const Json r = Json::parse(reply, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(r.is_object()) << reply;
    EXPECT_EQ(r["id"], nullptr) << reply;
    EXPECT_EQ(r["error"]["code"], -32700) << reply;
  }
  p->sendLine(R"({"jsonrpc":"2.0","id":-0,"method":"ping"})");
  EXPECT_EQ(p->readLine().value_or("(no reply)"), R"({"jsonrpc":"2.0","id":-0,"result":{}})");
  p->sendLine(R"({"jsonrpc":"2.0","method":"nope","id":-0})");
  EXPECT_EQ(p->readLine().value_or("(no reply)").rfind(R"({"jsonrpc":"2.0","id":-0,"error":)", 0), 0u);
  p->sendLine("{\"jsonrpc\":\"2.0\",\"id\":-0,\"method\":\"\377\"}");
  EXPECT_EQ(p->readLine().value_or("(no reply)").rfind(R"({"jsonrpc":"2.0","id":-0,"error":{"code":-32700)", 0), 0u);
  EXPECT_EQ(p->finish(), 0);
}

// A transaction statement through query (BEGIN, a SAVEPOINT, "BEGIN; SELECT …; COMMIT") is refused
// in words: left open on the kept connection, it froze every later read of the session on one
// snapshot that missed even the session's own writes. The next query sees each write.
TEST_F(McpServerProcess, QueryRefusesTransactionStatements) {
  ledger = (dir / "writable.sqlite").string();  // no table of the test's own: writes are allowed
  AppDatabase::open(ledger)->run(
      "INSERT INTO accounts(ledger_id, kind, name, balance_minor) VALUES (1, 'cash', '现金', 1250), (1, 'cash', '银行卡', -300)");
  auto p = start();
  p->initialize();
  const std::string words =
      "query 只运行一条读取语句：不允许事务语句（BEGIN、COMMIT、ROLLBACK、SAVEPOINT、RELEASE）；每次 query 本身就在一次读取中完成";
  for (const char* sql : {"BEGIN", "begin deferred transaction", "SAVEPOINT a", "BEGIN; SELECT count(*) FROM accounts; COMMIT",
                          "COMMIT", "END", "ROLLBACK", "RELEASE a"}) {
    const Json r = p->callTool("query", {{"sql", sql}});
    EXPECT_TRUE(isError(r)) << sql;
    EXPECT_EQ(textOf(r), words) << sql;
  }
  const auto accounts = [&] {
    return Json::parse(textOf(p->callTool("query", {{"sql", "SELECT count(*) AS n FROM accounts"}})))[0]["n"];
  };
  EXPECT_EQ(accounts(), 2);
  const Json created = p->callTool("create_account", {{"ledger_id", 1}, {"kind", "cash"}, {"name", "新账户"}});
  ASSERT_FALSE(isError(created)) << textOf(created);
  EXPECT_EQ(accounts(), 3);
  auto other = start();
  other->initialize();
  ASSERT_FALSE(isError(other->callTool("create_account", {{"ledger_id", 1}, {"kind", "cash"}, {"name", "另一个"}})));
  EXPECT_EQ(other->finish(), 0);
  EXPECT_EQ(accounts(), 4);
  EXPECT_EQ(p->finish(), 0);
}

// A query's reply is held to the cap by the bytes written for it: text JSON escapes (control
// characters, quotes, backslashes, line breaks) counts as escaped, twice over as the text of the
// reply's item, so no reply passes the cap (it reached 6.9 times it). Under the cap it comes whole.
TEST_F(McpServerProcess, QueryRepliesAreCappedByTheBytesWritten) {
  auto p = start();
  p->initialize();
  const std::size_t cap = 4u << 20;
  const auto reply = [&](const std::string& sql) {
    p->sendLine(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                     {"params", {{"name", "query"}, {"arguments", {{"sql", sql}}}}}}.dump());
    const std::string line = p->readLine().value_or("");
    EXPECT_LT(line.size(), cap + 200) << sql;
    return Json::parse(line)["result"];
  };
  // Ten rows of 400,000 characters: under the cap as they stand, far past it escaped.
  const auto rows = [](const std::string& text, int limit) {
    return "SELECT replace(printf('%.*c', 400000, 'a'), 'a', " + text + ") AS s FROM numbers LIMIT " +
           std::to_string(limit);
  };
  EXPECT_EQ(Json::parse(textOf(reply(rows("'a'", 10)))).size(), 10u);
  // Each character written 7 bytes (\\u001f in the reply), 4 (\\\" and \\\\) or 3 (\\n).
  const std::pair<const char*, int> escaped[] = {{"char(31)", 2}, {"char(1)", 2}, {"'\"'", 3}, {"'\\'", 3}, {"char(10)", 4}};
  for (const auto& [text, row] : escaped) {
    SCOPED_TRACE(text);
    const Json refused = reply(rows(text, 10));
    EXPECT_TRUE(isError(refused));
    EXPECT_EQ(textOf(refused), "查询结果超过 4 MiB（读到第 " + std::to_string(row) +
                                   " 行时），没有返回；请缩小范围：只选需要的列、加 WHERE 或更小的 LIMIT");
    const Json one = Json::parse(textOf(reply(rows(text, 1))));
    EXPECT_EQ(one[0]["s"].get<std::string>().size(), 400000u);
  }
  EXPECT_EQ(p->finish(), 0);
}

// A failure the tools do not expect says what failed in words; the type of the error goes to
// standard error only. Here the pre-write backup cannot make its folder: a file has that name.
TEST_F(McpServerProcess, AnInternalErrorSaysWhatFailedInWords) {
  // A table of its own would leave the ledger only read: this write must reach its backup.
  testing::visitLedger(ledger, "DROP TABLE numbers");
  std::ofstream(dir / "mcp_backups") << "not a folder";
  auto p = start();
  p->initialize();
  const Json r = p->callTool("update_fx_rate", {{"currency", "USD"}, {"cny_per_unit", "7.1"}});
  EXPECT_TRUE(r.value("isError", false));
  const std::string words = "内部错误：工具 update_fx_rate 未能完成，";
  EXPECT_EQ(textOf(r).rfind(words, 0), 0u) << textOf(r);
  EXPECT_NE(textOf(r).find("mcp_backups", words.size()), std::string::npos) << textOf(r);
  EXPECT_EQ(textOf(r).find("std::"), std::string::npos);
  EXPECT_EQ(p->finish(), 0);
  EXPECT_NE(p->stderrText().find("ledger mcp: 工具内部错误 std::filesystem::"), std::string::npos) << p->stderrText();
}

TEST_F(McpServerProcess, QueryCreatesAMissingLedgerFirst) {
  ledger = (dir / "fresh" / "ledger.sqlite").string();
  std::filesystem::create_directories(dir / "fresh");
  auto p = start();
  p->initialize();
  const Json r = p->callTool("query", {{"sql", "SELECT name, base_currency FROM ledgers"}});
  EXPECT_EQ(textOf(r), R"([{"name":"日常","base_currency":"CNY"}])") << r.dump();
  EXPECT_EQ(textOf(p->callTool("query", {{"sql", "PRAGMA user_version"}})), R"([{"user_version":10}])");
  EXPECT_EQ(p->finish(), 0);
}

// Another process opens, writes and closes the ledger over and over (a window starting, other
// agents) while the agent queries: none of the agent's queries fails.
TEST_F(McpServerProcess, QueriesGoOnWhileAnotherProcessOpensAndWrites) {
  auto p = start();
  p->initialize();
  ASSERT_EQ(textOf(p->callTool("query", {{"sql", "SELECT count(*) AS n FROM numbers"}})), R"([{"n":700}])");
  // Another program: open (set-up, log mode, version), write, close; over and over.
  testing::ChildLoop other([&] {
    testing::visitLedger(ledger, "PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL; PRAGMA user_version; "
                                 "BEGIN IMMEDIATE; UPDATE accounts SET balance_minor = balance_minor WHERE id = 1; COMMIT;");
  });
  int failed = 0;
  std::string firstFailure;
  for (int i = 0; i < 300; ++i) {
    const Json r = p->callTool("query", {{"sql", "SELECT count(*) AS n FROM accounts"}});
    if (r.value("isError", false)) {
      if (firstFailure.empty()) firstFailure = textOf(r);
      ++failed;
    }
  }
  other.stop();
  EXPECT_EQ(failed, 0) << firstFailure;
  EXPECT_EQ(p->finish(), 0);
}

// The agent's reads keep one connection. When the window puts a restore in place while the server
// runs (the ledger renamed aside, the restored file renamed in), the server reads and writes the
// restored ledger from its next call on, not the file that was moved away.
TEST_F(McpServerProcess, FollowsALedgerReplacedWhileItRuns) {
  auto p = start();
  p->initialize();
  const std::string names = "SELECT group_concat(name, ',') AS names FROM (SELECT name FROM accounts ORDER BY id)";
  ASSERT_EQ(textOf(p->callTool("query", {{"sql", names}})), R"([{"names":"现金,银行卡"}])");
  ASSERT_FALSE(p->callTool("schema", Json::object()).value("isError", false));

  const std::string backup = (dir / "backup.sqlite").string();
  {
    auto db = AppDatabase::open(backup);
    db->run("INSERT INTO accounts(ledger_id, kind, name, balance_minor) VALUES (1, 'cash', '备份账户', 500)");
  }
  stageRestore(backup, ledger);
  ASSERT_TRUE(applyPendingRestore(ledger));

  EXPECT_EQ(textOf(p->callTool("query", {{"sql", names}})), R"([{"names":"备份账户"}])");
  EXPECT_NE(textOf(p->callTool("schema", Json::object())).find("CREATE TABLE"), std::string::npos);
  const Json created = p->callTool("create_account", {{"ledger_id", 1}, {"kind", "cash"}, {"name", "恢复后新建"}});
  ASSERT_FALSE(created.value("isError", false)) << created.dump();
  EXPECT_EQ(p->finish(), 0);
  auto db = AppDatabase::open(ledger);
  EXPECT_EQ(db->queryText(names), "备份账户,恢复后新建");

  // A ledger deleted under the server is made again by its next call, as a new server would.
  auto q = start();
  q->initialize();
  ASSERT_EQ(textOf(q->callTool("query", {{"sql", "SELECT count(*) AS n FROM accounts"}})), R"([{"n":2}])");
  db.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(ledger + suffix);
  EXPECT_EQ(textOf(q->callTool("schema", Json::object())).rfind("数据约定", 0), 0u);
  EXPECT_EQ(textOf(q->callTool("query", {{"sql", "SELECT count(*) AS n FROM accounts"}})), R"([{"n":0}])");
  EXPECT_EQ(q->finish(), 0);
}

// Protocol version 2025-03-26 has JSON-RPC batches: one array in, one array of the replies out,
// in order, notifications without a reply. The other versions refuse a batch.
TEST_F(McpServerProcess, AnswersBatchesForTheVersionThatHasThem) {
  auto p = start();
  // Before any version was negotiated a batch is refused.
  p->sendLine(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])");
  Json r = Json::parse(p->readLine().value_or("null"));
  EXPECT_EQ(r["error"]["code"], -32600);
  EXPECT_EQ(p->initialize("2025-03-26")["protocolVersion"], "2025-03-26");

  p->sendLine(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},)"
              R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}},)"
              R"({"jsonrpc":"2.0","id":"q","method":"tools/call","params":{"name":"query","arguments":{"sql":"SELECT count(*) AS n FROM accounts"}}},)"
              R"(5,)"
              R"({"jsonrpc":"2.0","id":3,"method":"resources/list"}])");
  r = Json::parse(p->readLine().value_or("null"));
  ASSERT_TRUE(r.is_array()) << r.dump();
  ASSERT_EQ(r.size(), 4u) << r.dump();
  EXPECT_EQ(r[0], Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
  EXPECT_EQ(r[1]["id"], "q");
  EXPECT_EQ(r[1]["result"]["content"][0]["text"], R"([{"n":2}])");
  EXPECT_EQ(r[2]["id"], nullptr);
  EXPECT_EQ(r[2]["error"]["code"], -32600);
  EXPECT_EQ(r[3]["id"], 3);
  EXPECT_EQ(r[3]["error"]["code"], -32601);

  // Only notifications: no reply at all (the next line answers the ping after it).
  p->sendLine(R"([{"jsonrpc":"2.0","method":"notifications/progress","params":{}}])");
  EXPECT_EQ(p->request(Json::parse(R"({"jsonrpc":"2.0","id":"after","method":"ping"})"))["id"], "after");
  // An empty batch is one error, not an array.
  p->sendLine("[]");
  r = Json::parse(p->readLine().value_or("null"));
  EXPECT_TRUE(r.is_object()) << r.dump();
  EXPECT_EQ(r["error"]["code"], -32600);
  EXPECT_EQ(p->finish(), 0);

  for (const char* version : {"2024-11-05", "2025-06-18", "2025-11-25"}) {
    auto q = start();
    q->initialize(version);
    q->sendLine(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])");
    r = Json::parse(q->readLine().value_or("null"));
    EXPECT_TRUE(r.is_object()) << version << ": " << r.dump();
    EXPECT_EQ(r["error"]["code"], -32600) << version;
    EXPECT_EQ(r["error"]["message"], "无效请求：这个协议版本不支持批量请求") << version;
    EXPECT_EQ(q->finish(), 0);
  }
}

TEST(StdioGuard, SendsStrayOutputToStandardError) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    ::close(out[1]);
    ::close(err[1]);
    const int proto = protectProtocolOutput();
    std::printf("stray printf\n");
    std::fflush(stdout);
    std::cout << "stray cout" << std::endl;
    if (proto < 0 || ::write(proto, "protocol\n", 9) != 9) _exit(2);
    _exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  auto drain = [](int fd) {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
  };
  const std::string stdoutText = drain(out[0]);
  const std::string stderrText = drain(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(stdoutText, "protocol\n");
  EXPECT_EQ(stderrText, "stray printf\nstray cout\n");
}

}  // namespace
}  // namespace vellumar::mcp
