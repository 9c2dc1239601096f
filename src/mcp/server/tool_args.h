#pragma once
// Reading a call's arguments: the reader that validates as it reads, the one refusal whose text
// goes back to the agent, and the check of a call's arguments against the tool's declared
// properties before its handler runs.
//
//   checkArguments(tool.properties, tool.required, arguments);   // "缺少参数 account_id", ...
//   const Args args(arguments);
//   int64_t id = args.reqInt("account_id");
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mcp/server/json_text.h"
#include "mcp/server/number_texts.h"

namespace vellumar::mcp {

// The words for a number no reader can take at `place` (past 64 bits for an integer, past a
// double's range for the parser): place + " 的数值 " + the number as written + " 超出可读的范围",
// a long number shortened.
std::string numberOutOfRangeWords(const std::string& place, const std::string& text);

// A refusal of a tool; its message reaches the agent unchanged.
class McpArgError : public std::runtime_error {
 public:
  explicit McpArgError(const std::string& message) : std::runtime_error(message) {}
};

// The `arguments` object of one call. A name given as null counts as absent everywhere.
class Args {
 public:
  Args() : owned_(Json::object()) {}
  explicit Args(Json map);
  // Reads `map` where it stands, without a copy; it must outlive the reader, and so must `texts`,
  // the numbers of the request as written (an integer past 64 bits is then refused as out of
  // range, and a decimal read exactly as written).
  static Args over(const Json& map, const NumberTexts* texts = nullptr);

  const Json& raw() const { return over_ ? *over_ : owned_; }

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
  // A number of the arguments (read in place) as it was written.
  std::string numberText(const Json& number) const { return mcp::numberText(texts_, number); }

 private:
  const Json* present(const std::string& key) const;
  [[noreturn]] static void missing(const std::string& key);

  struct InPlace {};
  Args(InPlace, const Json& map, const NumberTexts* texts) : over_(&map), texts_(texts) {}

  Json owned_;
  const Json* over_ = nullptr;  // the object read in place, when there is one
  const NumberTexts* texts_ = nullptr;
};

// Refuses unless `confirm` is true ("删除类操作必须传 confirm: true"). Deleting tools, which
// declare `confirm` required, have it checked before anything else.
void requireConfirm(const Args& args);

// The read kind a property may carry beside its schema type, not listed to the agent: a decimal
// is listed as a string and read from a string or a number.
inline constexpr const char* kReadKindKey = "x-read";

// Refuses, before a handler runs, what its reads would refuse, so the declared properties are the
// one list of a tool's arguments, in this order: a name not declared (`tool` 不接受参数 [...]；可用的
// 参数：[...]); a required `confirm` that is not true (requireConfirm); in declared order each given
// argument of another type than declared, in the words the reader would use ("ledger_id 必须是整
// 数", "rate 必须是十进制数（字符串或数字）", ...); in declared order a required one missing or null
// ("缺少参数 " + name). A call with several faults hears of the first.
void checkArguments(const std::string& tool, const Json& properties, const std::vector<std::string>& required,
                    const Json& arguments, const NumberTexts* texts = nullptr);

}  // namespace vellumar::mcp
