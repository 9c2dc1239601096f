#pragma once
// What a tool answers: the result builders, and `guard`, which turns any failure of a tool into an
// error result in words so no call fails at the protocol level.
//
//   return ok(Json{{"id", id}});          // text item and structuredContent
//   return guard([&] { return run(args); }, "add_transaction");
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/server/json_text.h"

namespace vellumar::mcp {

using ToolResult = Json;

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

// The result ok() gives for a list whose JSON text (as ok would write it) is already made.
ToolResult okListText(std::string_view jsonText);
// The result ok(text) gives, its text item written here once: for a text kept and sent again.
ToolResult okTextOnce(std::string_view text);
// The result okObjectText gives, written in one piece from the object's text in parts, in both
// its forms already made: `quoted` escaped as inside a JSON string (no quotes around), `plain` as
// it stands.
ToolResult okObjectParts(std::initializer_list<std::string_view> quoted, std::initializer_list<std::string_view> plain);
// The result ok() gives for an object whose JSON text (as dumpCompact writes it) is already made:
// the text item and, spliced from the same text, the structured content.
ToolResult okObjectText(std::string_view jsonText);

}  // namespace vellumar::mcp
