#pragma once
// What every tool is written against: its definition as listed to the agent (properties,
// required names, annotations), and through the headers below the argument reader, the JSON text
// of replies and the result builders with `guard`.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mcp/server/json_text.h"
#include "mcp/server/tool_args.h"
#include "mcp/server/tool_results.h"

namespace vellumar::mcp {

// One property of a tool's input schema. The type "decimal" is listed as "string" and read from a
// string or a number (Args::optDecimal).
struct ToolProp {
  std::string name;
  std::string type;  // "integer", "string", "decimal", "boolean", "array" or "object"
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
  // checkArguments over this tool's properties and required names (`texts`: the request's numbers
  // as written, see Args::over).
  void checkArguments(const Json& arguments, const NumberTexts* texts = nullptr) const;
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

struct ToolEntry {
  ToolDef tool;
  std::function<ToolResult(const Args&)> run;
};

}  // namespace vellumar::mcp
