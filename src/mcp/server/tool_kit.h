#pragma once
// What every tool is written against: the argument reader that validates as it reads, the one
// exception whose text goes back to the agent, annotations, the result builders and `guard`,
// which turns any failure of a tool into an error result so no call fails at the protocol level.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/money/decimal.h"
#include "core/utils/date_time.h"

namespace vellumar::mcp {

using Json = nlohmann::ordered_json;

// A refusal of a tool; its message reaches the agent unchanged.
class McpArgError : public std::runtime_error {
 public:
  explicit McpArgError(const std::string& message) : std::runtime_error(message) {}
};

// The `arguments` object of one call. A name given as null counts as absent everywhere.
class Args {
 public:
  Args() : map_(Json::object()) {}
  explicit Args(Json map);

  const Json& raw() const { return map_; }

  std::optional<int64_t> optInt(const std::string& key) const;
  int64_t reqInt(const std::string& key) const;
  std::optional<std::string> optStr(const std::string& key) const;
  std::string reqStr(const std::string& key) const;
  bool optBool(const std::string& key, bool defaultValue) const;
  std::optional<bool> optBoolOrNull(const std::string& key) const;
  std::optional<Decimal> optDecimal(const std::string& key) const;
  Decimal reqDecimal(const std::string& key) const;
  // A local date-time from "YYYY-MM-DD" or "YYYY-MM-DD HH:MM".
  std::optional<DateTime> optDate(const std::string& key) const;
  DateTime reqDate(const std::string& key) const;
  bool has(const std::string& key) const;
  std::vector<std::string> strList(const std::string& key = "clear_fields") const;
  std::optional<Json> optMap(const std::string& key = "prices") const;
  std::vector<Json> anyList(const std::string& key = "params") const;

 private:
  const Json* present(const std::string& key) const;
  [[noreturn]] static void missing(const std::string& key);

  Json map_;
};

// One property of a tool's input schema.
struct ToolProp {
  std::string name;
  std::string type;  // "integer", "string", "boolean", "array" or "object"
  std::optional<std::string> description;
  std::optional<Json> items;  // element schema of an array property
};

// A tool's definition as listed to the agent.
struct ToolDef {
  std::string name;
  std::string description;
  Json properties = Json::object();  // name → {"type", "description"?, "items"?}
  std::vector<std::string> required;
  Json annotations;  // null when the tool sets none

  Json toJson() const;
  // What dumpCompact(toJson()) writes, appended to `out` without building the value.
  void appendJsonText(std::string& out) const;
  bool isReadOnly() const;
};

// Builds the properties object from a list, in the given order.
Json propsOf(const std::vector<ToolProp>& props);
// Adds every member of `extra` (e.g. dryRunProp()) after the existing properties.
Json withProps(Json properties, const Json& extra);

Json readOnly();
Json destructive();
Json dryRunProp();

using ToolResult = Json;

struct ToolEntry {
  ToolDef tool;
  std::function<ToolResult(const Args&)> run;
};

// Success: a text as the one text item; any other value as compact JSON text, and an object also as
// structuredContent.
ToolResult ok(const Json& value);
ToolResult ok(const std::string& text);
ToolResult ok(const char* text);
// Failure: the one text item and isError.
ToolResult fail(const std::string& text);

// Runs the body; any exception becomes an error result (see the mapping in the implementation).
// An unexpected failure says "内部错误：", the tool (`tool`, when given) and what failed in words
// ("内存不足", "读写文件失败：<path>", ...); its type is written to standard error only.
ToolResult guard(const std::function<ToolResult()>& body, const std::string& tool = {});

// The readable name of the exception being handled (call inside a catch), for diagnostics.
std::string currentErrorTypeName();

// The JSON forms of values JSON cannot hold, as results carry them: a date-time as whole seconds
// since the epoch (truncated toward zero), a decimal as its decimal text.
Json jsonOf(const DateTime& at);
Json jsonOf(const Decimal& value);

// Standard Base64 (padded), the form blobs take in results.
std::string base64(const std::vector<unsigned char>& bytes);

// Compact JSON with non-ASCII written as UTF-8; invalid bytes become U+FFFD instead of failing.
// A piece made by rawJson is copied as it is.
std::string dumpCompact(const Json& value);
// One string as dumpCompact writes it (quoted, escaped), appended to `out`.
void appendJsonString(std::string& out, std::string_view s);
// The bytes of valid UTF-8 text escaped as inside a JSON string (no quotes around), appended to
// `out`: how a JSON text is written as the text of a reply.
void appendEscapedText(std::string& out, std::string_view utf8);

// A piece of JSON text that dumpCompact copies into a reply as it stands, so a long reply is
// written once instead of being built as a value and written again. `jsonText` must be one valid
// JSON value in UTF-8 without line breaks outside strings (what dumpCompact writes). Only
// dumpCompact knows it: anything else sees a binary value.
Json rawJson(std::string_view jsonText);
Json rawJson(std::vector<std::uint8_t> jsonText);
// The text of such a piece, or nothing for any other value.
std::optional<std::string_view> rawJsonText(const Json& value);

// The result ok() gives for a list whose JSON text (as ok would write it) is already made.
ToolResult okListText(std::string_view jsonText);
// The result ok(text) gives, its text item written here once: for a text kept and sent again.
ToolResult okTextOnce(std::string_view text);
// The same, from the text item's string already written (quoted and escaped, as dumpCompact
// would write that text).
ToolResult okListLiteral(std::vector<std::uint8_t> quotedText);
// The result ok() gives for an object whose JSON text (as dumpCompact writes it) is already made:
// the text item and, spliced from the same text, the structured content.
ToolResult okObjectText(std::string_view jsonText);

}  // namespace vellumar::mcp
