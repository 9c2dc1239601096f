/*
 * Checks the tool layer that sits between an agent's JSON arguments and the ledger: Args reads and
 * refuses typed values, ok, fail and guard build the result objects, ToolDef writes a tool's
 * listing, and dumpCompact writes replies. Refusals are compared by their exact Chinese text,
 * because that text is what the agent receives. Every read goes through refusal, so a value that
 * is wrongly accepted shows up as a mismatched string. The dumpCompact tests check each
 * hand-written output byte for byte against the JSON library's own compact dump.
 */
#include "mcp/server/tool_kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <system_error>

#include "core/errors.h"
#include "core/db/app_database.h"
#include "core/db/sqlite.h"
#include "mcp/data/read_only_sql.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

// Json::parse throws on malformed text, so every literal in these tests must be valid JSON.
Args argsOf(const char* json) { return Args(Json::parse(json)); }

// Turns each read into the McpArgError text it raises, through the shared test helper, with
// "(accepted)" for a read that raises nothing.
std::string refusal(const std::function<void()>& read) {
  return vellumar::testing::thrownText<McpArgError>(read, "(accepted)");
}

TEST(ToolArgs, IntegersAreOnlyNumbersWithoutFraction) {
  const Args a = argsOf(R"({"i":5,"s":"5","f":5.0,"n":null,"big":18446744073709551615,"neg":-3})");
  EXPECT_EQ(a.reqInt("i"), 5);
  EXPECT_EQ(a.optInt("neg"), -3);
  // No coercion: neither the string "5" nor the real 5.0 counts as an integer, even though both
  // hold the value five.
  EXPECT_EQ(refusal([&] { a.reqInt("s"); }), "s 必须是整数");
  EXPECT_EQ(refusal([&] { a.reqInt("f"); }), "f 必须是整数");
  // An integer past 64 bits is out of range, in the words of any number that cannot be read.
  EXPECT_EQ(refusal([&] { a.reqInt("big"); }), "big 的数值 18446744073709551615 超出可读的范围");
  // A null reads as absent, so optInt gives nullopt and reqInt reports it as missing rather than
  // as the wrong type.
  EXPECT_EQ(a.optInt("n"), std::nullopt);
  EXPECT_EQ(refusal([&] { a.reqInt("n"); }), "缺少参数 n");
  EXPECT_EQ(refusal([&] { a.reqInt("absent"); }), "缺少参数 absent");
}

TEST(ToolArgs, TextsBooleansAndPresence) {
  const Args a = argsOf(R"({"s":"  x ","e":"","t":"true","b":false,"n":null,"i":1})");
  EXPECT_EQ(a.reqStr("s"), "  x ");  // not trimmed
  EXPECT_EQ(a.optStr("e"), "");
  EXPECT_EQ(refusal([&] { a.optStr("i"); }), "i 必须是字符串");
  EXPECT_EQ(refusal([&] { a.reqStr("n"); }), "缺少参数 n");
  EXPECT_EQ(refusal([&] { a.optBool("t", false); }), "t 必须是布尔值");
  EXPECT_FALSE(a.optBool("b", true));
  // A null falls back to the default, as an absent key would.
  EXPECT_TRUE(a.optBool("n", true));
  EXPECT_EQ(a.optBoolOrNull("n"), std::nullopt);
  EXPECT_EQ(a.optBoolOrNull("b"), false);
  // has treats null as absent, but an empty string as present.
  EXPECT_FALSE(a.has("n"));
  EXPECT_TRUE(a.has("e"));
  EXPECT_FALSE(a.has("absent"));
}

TEST(ToolArgs, DecimalsStayExact) {
  // The value under "full" starts with an ideographic space (U+3000), which decimal reading trims
  // just as it trims ASCII spaces.
  const Args a = argsOf(R"({"t":" 1.50 ","n":12.345,"i":7,"b":true,"x":"abc","o":{},"full":"　2.5"})");
  // Trailing zeros are dropped on output: " 1.50 " becomes "1.5".
  EXPECT_EQ(a.reqDecimal("t").toString(), "1.5");
  // A JSON number keeps its decimal digits exactly as written, with no binary rounding in the
  // output.
  EXPECT_EQ(a.reqDecimal("n").toString(), "12.345");
  EXPECT_EQ(a.reqDecimal("i").toString(), "7");
  EXPECT_EQ(a.reqDecimal("full").toString(), "2.5");
  EXPECT_EQ(refusal([&] { a.optDecimal("b"); }), "b 不接受布尔值");
  EXPECT_EQ(refusal([&] { a.optDecimal("x"); }), "x 必须是十进制数（字符串或数字）");
  EXPECT_EQ(refusal([&] { a.optDecimal("o"); }), "o 必须是十进制数（字符串或数字）");
  EXPECT_EQ(refusal([&] { a.reqDecimal("absent"); }), "缺少参数 absent");
}

TEST(ToolArgs, DatesAreLocalAndReal) {
  // Fixes the local zone so the fields read back from a local DateTime do not depend on the
  // machine running the test.
  testing::ScopedTz tz("Asia/Shanghai");
  struct Case {
    const char* text;
    const char* refusedWith;  // nullptr: accepted
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  };
  const Case cases[] = {
      {"2024-03-05", nullptr, 2024, 3, 5, 0, 0},
      {" 2024-03-05 09:07 ", nullptr, 2024, 3, 5, 9, 7},
      {"2024-01-31 10:75", nullptr, 2024, 1, 31, 11, 15},
      {"2024-02-29", nullptr, 2024, 2, 29, 0, 0},
      {"2024-02-30", "d 不是有效日期"},
      {"2023-02-29", "d 不是有效日期"},
      {"2024-01-31 24:00", "d 不是有效日期"},
      {"2024/01/31", "d 格式须为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM"},
      {"2024-1-31", "d 格式须为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM"},
      {"2024-01-31T10:00", "d 格式须为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM"},
      {"2024-01-31 10:00:00", "d 格式须为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM"},
  };
  for (const auto& c : cases) {
    Json j = Json::object();
    j["d"] = c.text;
    const Args a(j);
    if (c.refusedWith) {
      EXPECT_EQ(refusal([&] { a.optDate("d"); }), c.refusedWith) << c.text;
    } else {
      const DateTime at = a.reqDate("d");
      EXPECT_EQ(at.year(), c.y) << c.text;
      EXPECT_EQ(at.month(), c.mo) << c.text;
      EXPECT_EQ(at.day(), c.d) << c.text;
      EXPECT_EQ(at.hour(), c.h) << c.text;
      EXPECT_EQ(at.minute(), c.mi) << c.text;
    }
  }
  const Args a = argsOf(R"({"n":5})");
  // A non-string is refused by its type before any format check.
  EXPECT_EQ(refusal([&] { a.optDate("n"); }), "n 必须是字符串");
  EXPECT_EQ(refusal([&] { a.reqDate("absent"); }), "缺少参数 absent");
}

TEST(ToolArgs, ListsAndMaps) {
  // strList reads the fixed key "clear_fields", optMap reads "prices" and anyList reads "params";
  // an absent key gives an empty list or nullopt.
  EXPECT_EQ(argsOf(R"({"clear_fields":["a","b"]})").strList(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(argsOf("{}").strList().empty());
  EXPECT_EQ(refusal([] { argsOf(R"({"clear_fields":["a",1]})").strList(); }), "clear_fields 必须是字符串数组");
  EXPECT_EQ(refusal([] { argsOf(R"({"clear_fields":"a"})").strList(); }), "clear_fields 必须是字符串数组");
  // The map keeps the key order it was given (b before a), not sorted order.
  EXPECT_EQ(argsOf(R"({"prices":{"b":1,"a":2}})").optMap()->dump(), R"({"b":1,"a":2})");
  EXPECT_EQ(argsOf("{}").optMap(), std::nullopt);
  EXPECT_EQ(refusal([] { argsOf(R"({"prices":[1]})").optMap(); }), "prices 必须是对象");
  EXPECT_EQ(argsOf(R"({"params":[1,"x",null]})").anyList().size(), 3u);
  EXPECT_EQ(refusal([] { argsOf(R"({"params":{}})").anyList(); }), "params 必须是数组");
}

TEST(ToolResults, TextObjectAndList) {
  // The content item writes "text" before "type".
  EXPECT_EQ(ok("好").dump(), R"({"content":[{"text":"好","type":"text"}]})");
  Json obj = Json::object();
  obj["b"] = 1;
  obj["a"] = "账";
  // An object result also gets structuredContent holding the same object; an array result (next
  // line) gets text alone.
  EXPECT_EQ(ok(obj).dump(),
            R"({"content":[{"text":"{\"b\":1,\"a\":\"账\"}","type":"text"}],"structuredContent":{"b":1,"a":"账"}})");
  EXPECT_EQ(ok(Json::array({1, 2})).dump(), R"({"content":[{"text":"[1,2]","type":"text"}]})");
  Json row = Json::object();
  row["blob"] = Json::binary({0x66, 0x6f, 0x6f, 0x62});
  // A binary value inside a row is written into the text as base64.
  EXPECT_EQ(ok(Json::array({row})).dump(), R"({"content":[{"text":"[{\"blob\":\"Zm9vYg==\"}]","type":"text"}]})");
  Json reals = Json::object();
  reals["inf"] = std::numeric_limits<double>::infinity();
  reals["neg"] = -std::numeric_limits<double>::infinity();
  reals["nan"] = std::numeric_limits<double>::quiet_NaN();
  reals["one"] = 1.0;
  // Non-finite reals become the strings shown, and 1.0 keeps its ".0".
  EXPECT_EQ(ok(Json::array({reals})).dump(),
            R"({"content":[{"text":"[{\"inf\":\"Infinity\",\"neg\":\"-Infinity\",\"nan\":\"NaN\",\"one\":1.0}]",)"
            R"("type":"text"}]})");
  // Milliseconds become whole seconds truncated toward zero: -1500 ms gives -1, not -2.
  EXPECT_EQ(jsonOf(DateTime::fromMs(-1500)).dump(), "-1");
  EXPECT_EQ(jsonOf(DateTime::fromMs(1700000000999)).dump(), "1700000000");
  EXPECT_EQ(jsonOf(*Decimal::parse("12.50")).dump(), R"("12.5")");
  EXPECT_EQ(base64({}), "");
  // Standard padding: one byte gives two '=' signs and two bytes give one.
  EXPECT_EQ(base64({'f'}), "Zg==");
  EXPECT_EQ(base64({'f', 'o'}), "Zm8=");
  // fail adds "isError": true after the content.
  EXPECT_EQ(fail("不行").dump(), R"({"content":[{"text":"不行","type":"text"}],"isError":true})");
}

TEST(ToolResults, GuardMapsEveryKindOfFailure) {
  // Every failure must come back as an error result; this returns its first text.
  auto textOf = [](const std::function<ToolResult()>& body) {
    const ToolResult r = guard(body);
    EXPECT_TRUE(r.value("isError", false));
    return r["content"][0]["text"].get<std::string>();
  };
  EXPECT_EQ(textOf([]() -> ToolResult { throw McpArgError("x 必须是整数"); }), "x 必须是整数");
  EXPECT_EQ(textOf([]() -> ToolResult { throw ArgumentError("金额必须大于 0"); }), "金额必须大于 0");
  EXPECT_EQ(textOf([]() -> ToolResult { throw std::out_of_range("index 3"); }), "index 3");
  EXPECT_EQ(textOf([]() -> ToolResult { throw StateError("至少保留一个账本"); }), "至少保留一个账本");
  // Database errors keep SQLite's message behind the prefix 数据库错误：.
  EXPECT_EQ(textOf([]() -> ToolResult { throw db::SqliteError(1, "no such table: x"); }), "数据库错误：no such table: x");
  // The unexpected: what failed, in words; the error's type only on standard error.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(textOf([]() -> ToolResult { throw std::logic_error("boom"); }), "内部错误：操作未能完成，程序出现意外错误");
  // Even a thrown non-exception, here the int 42, is caught and given the generic text.
  EXPECT_EQ(textOf([]() -> ToolResult { throw 42; }), "内部错误：操作未能完成，程序出现意外错误");
  // With a tool name supplied, internal-error texts name the tool.
  auto named = [](const std::function<ToolResult()>& body) {
    return guard(body, "add_trade")["content"][0]["text"].get<std::string>();
  };
  EXPECT_EQ(named([]() -> ToolResult { throw std::bad_alloc(); }), "内部错误：工具 add_trade 未能完成，内存不足");
  EXPECT_EQ(named([]() -> ToolResult {
              throw std::filesystem::filesystem_error("x", "/data/mcp_backups", std::make_error_code(std::errc::not_a_directory));
            }),
            "内部错误：工具 add_trade 未能完成，路径中有一段不是文件夹：/data/mcp_backups");
  EXPECT_EQ(named([]() -> ToolResult {
              throw std::filesystem::filesystem_error("x", "/data/mcp_backups/f", std::make_error_code(std::errc::no_space_on_device));
            }),
            "磁盘空间不足：/data/mcp_backups");
  // Reading a string as an int throws a JSON type error, which guard reports as a JSON failure.
  EXPECT_EQ(named([]() -> ToolResult { return ok(Json("x").get<int>()); }),
            "内部错误：工具 add_trade 未能完成，处理 JSON 数据失败");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Only the logic_error's type name is checked on standard error; its message is not.
  EXPECT_NE(err.find("ledger mcp: 工具内部错误 std::logic_error\n"), std::string::npos);
  // A body that succeeds passes through guard unchanged.
  EXPECT_EQ(guard([] { return ok("fine"); }).dump(), ok("fine").dump());
}

// Failures of the table layer have texts of their own, not "内部错误": a write it refused, and a
// stored row it cannot read (here an account kind that is no AccountKind).
TEST(ToolResults, GuardNamesInvalidDataAndUnreadableRows) {
  testing::TempDir dir;
  auto db = AppDatabase::open((dir / "ledger.sqlite").string());
  // A raw insert skips the repository's checks, so it can store a kind that reading later rejects.
  db->exec("INSERT INTO accounts (ledger_id, kind, name) VALUES (1, 'savings', '旧账户')");
  ::testing::internal::CaptureStderr();
  ToolResult r = guard([&]() -> ToolResult { return ok(Json(db::select<Account>(*db).size())); });
  EXPECT_TRUE(r.value("isError", false));
  EXPECT_EQ(r["content"][0]["text"],
            "账本数据无法读取：存储的值「savings」不是 AccountKind 的可用取值（cash / fixedIncome / equity / crypto / other / liability）");
  r = guard([&]() -> ToolResult {
    // A 51-character name is one past the 50-character limit the table layer enforces on insert.
    db::insert(*db, LedgersCompanion().set(&Ledger::name, std::string(51, 'x')));
    return ok("inserted");
  });
  EXPECT_TRUE(r.value("isError", false));
  const std::string text = r["content"][0]["text"].get<std::string>();
  // The rule's own words, as the window says them; the value itself stays out of the text.
  EXPECT_EQ(text, "账本名最多 50 个字");
  // Neither is an internal error: nothing is written to standard error.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ToolDefinitions, JsonFormKeepsItsOrder) {
  // withProps appends dry_run after the declared properties, so "id" is written first.
  ToolDef def{"t", "d", withProps(propsOf({{"id", "integer", std::nullopt, std::nullopt}}), dryRunProp()), {"id"},
              destructive()};
  EXPECT_EQ(def.toJson().dump(),
            R"({"name":"t","description":"d","inputSchema":{"type":"object","properties":{"id":{"type":"integer"},)"
            R"("dry_run":{"type":"boolean","description":"为 true 时只预演：返回将发生的行级变化，不写入、不备份、不记审计"}},)"
            R"("required":["id"]},"annotations":{"destructiveHint":true}})");
  EXPECT_FALSE(def.isReadOnly());
  ToolDef bare{"s", "d", Json::object(), {}, readOnly()};
  // An empty required list is left out of inputSchema entirely.
  EXPECT_EQ(bare.toJson()["inputSchema"].dump(), R"({"type":"object","properties":{}})");
  EXPECT_TRUE(bare.isReadOnly());
  ToolDef noAnnotations{"n", "d", Json::object(), {}, nullptr};
  // A null annotations value leaves out the "annotations" key.
  EXPECT_FALSE(noAnnotations.toJson().contains("annotations"));
  // The text written without the value is the value's text, for each form.
  ToolDef odd{"引号\"", "多行\n说明", Json::array(), {"a", "b"}, readOnly()};
  for (const ToolDef* d : {&def, &bare, &noAnnotations, &odd}) {
    std::string text;
    d->appendJsonText(text);
    EXPECT_EQ(text, dumpCompact(d->toJson())) << d->name;
  }
}

}  // namespace
}  // namespace vellumar::mcp

namespace vellumar::mcp {
namespace {

// The reply writer is ours (for speed); every value must come out byte for byte as the library's
// own compact writing gives it: escapes, non-ASCII text, numbers of every kind, broken UTF-8.
TEST(DumpCompact, WritesWhatTheLibraryWrites) {
  std::string controls;
  // All control characters 0x00 to 0x1f are included, NUL among them.
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const Json cases[] = {
      Json(nullptr),
      Json(true),
      Json(false),
      Json(int64_t{-9223372036854775807 - 1}),
      Json(uint64_t{18446744073709551615u}),
      Json(0.1),
      Json(-1.5e300),
      Json("plain"),
      Json(""),
      Json(controls + "\"\\/\x7f" + "末尾"),
      Json("账户「工资卡」 \u3000 emoji \U0001F600"),
      Json(std::string("broken \xff\xfe bytes \xe5\xb7")),
      Json::parse(R"({"b":[1,2.5,"x",{"a":null}],"a":{},"c":[]})"),
      Json{{"text", "{\"nested\":\"json\\n\"}"}, {"type", "text"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(dumpCompact(cases[i]), cases[i].dump(-1, ' ', false, Json::error_handler_t::replace)) << "case " << i;
}

}  // namespace
}  // namespace vellumar::mcp

namespace vellumar::mcp {
namespace {

// Results whose text is written once and spliced into the reply go out byte for byte as the
// results built as values do.
TEST(DumpCompact, SplicedResultsWriteWhatValueResultsWrite) {
  std::string controls;
  for (int c = 1; c < 0x20; ++c) controls += static_cast<char>(c);
  const Json object = Json{{"name", controls + "\"引号\" \\ 反斜杠 / 末尾"}, {"n", -3}, {"list", Json::array({1, "x"})},
                           {"none", nullptr}, {"nested", Json{{"text", "{\"a\":\"b\\n\"}"}}}};
  // okObjectText takes already-written object text and must yield the same bytes as ok building
  // from the value.
  EXPECT_EQ(dumpCompact(okObjectText(dumpCompact(object))), dumpCompact(ok(object)));
  const Json list = Json::array({object, Json::object(), 7});
  EXPECT_EQ(dumpCompact(okListText(dumpCompact(list))), dumpCompact(ok(list)));
  for (const std::string& text : {std::string("表结构\n\tCREATE TABLE \"t\"(x)"), std::string(""),
                                 std::string("broken \xff bytes")})
    EXPECT_EQ(dumpCompact(okTextOnce(text)), dumpCompact(ok(text))) << text;

  // A spliced piece inside a reply, a batch and anything else stays as written.
  const Json reply = Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", okObjectText(R"({"a":[1,{"b":"c"}]})")}};
  // The spliced text shows up unchanged in both the text field and structuredContent, even when
  // nested in a reply inside an array.
  EXPECT_EQ(dumpCompact(Json::array({reply})),
            R"([{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"{\"a\":[1,{\"b\":\"c\"}]}","type":"text"}],)"
            R"("structuredContent":{"a":[1,{"b":"c"}]}}}])");
  // rawJsonText returns the spliced text that rawJson wrapped.
  EXPECT_EQ(rawJsonText(rawJson("[1]")), std::optional<std::string_view>("[1]"));
  // Binary values of rows are no such pieces.
  EXPECT_EQ(rawJsonText(Json::binary({0x5b, 0x5d})), std::nullopt);
  // A plain binary value is written by the library's own form.
  EXPECT_EQ(dumpCompact(Json::binary({0x5b, 0x5d})), Json::binary({0x5b, 0x5d}).dump());
}

}  // namespace
}  // namespace vellumar::mcp
