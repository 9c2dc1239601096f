#pragma once
// The numbers of a request as they were written. The JSON parser holds a number with a fraction or
// an exponent, and an integer past 64 bits, as a double: 18446744073709551616 comes out as
// 1.8446744073709552e+19, 1e-400 as 0 and 0.1000000000000000000001 as 0.1; and -0 as 0. Where the value matters
// exactly (an id answered under itself, a decimal argument, an integer argument out of range) the
// text it was written with is read instead.
//
//   NumberTexts texts;
//   Json msg = parseKeepingNumberTexts(line, texts);   // discarded when the line is no JSON
//   numberText(texts, msg["id"])                       // "18446744073709551616"
#include <string>
#include <string_view>
#include <unordered_map>

#include "mcp/server/json_text.h"

namespace vellumar::mcp {

// The text of every number of a parsed message that the parser holds as a double, by the value it
// became (valid while the message is neither changed nor moved from).
using NumberTexts = std::unordered_map<const Json*, std::string>;

// Json::parse of `text` (a discarded value when it is no JSON, no exception), noting in `texts`
// the text of each number held as a double, and of each integer written "-0" (held as 0).
Json parseKeepingNumberTexts(std::string_view text, NumberTexts& texts);

// The number as it was written: its noted text, else the parser's own writing of it.
std::string numberText(const NumberTexts* texts, const Json& number);

// Whether the text is one whole JSON number token, nothing before or after it: -?(0|[1-9][0-9]*)
// (.[0-9]+)?([eE][+-]?[0-9]+)?. Only such a text is ever copied into a reply as a number.
bool isNumberToken(std::string_view text);

// Whether a number's text is an integer as JSON writes one: an optional minus and digits only.
bool isIntegerText(std::string_view text);

}  // namespace vellumar::mcp
