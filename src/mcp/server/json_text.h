#pragma once
// The JSON text of replies: compact, non-ASCII as UTF-8, strings written in runs exactly as the
// library would write them, pieces of text already made copied as they stand, and the JSON forms
// of values JSON cannot hold.
//
//   std::string line = dumpCompact(reply);
//   Json cached = rawJson(listText);        // copied into any reply by dumpCompact
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money/decimal.h"
#include "core/utils/date_time.h"

namespace vellumar::mcp {

using Json = nlohmann::ordered_json;

// The JSON forms of values JSON cannot hold, as results carry them: a date-time as whole seconds
// since the epoch (truncated toward zero), a decimal as its decimal text.
Json jsonOf(const DateTime& at);
Json jsonOf(const Decimal& value);

// Standard Base64 (padded), the form blobs take in results.
std::string base64(const std::vector<unsigned char>& bytes);

// Compact JSON with non-ASCII written as UTF-8; invalid bytes become U+FFFD instead of failing.
// A piece made by rawJson is copied as it is.
std::string dumpCompact(const Json& value);
// The same text, appended to `out`.
void appendJsonCompact(std::string& out, const Json& value);
// One string as dumpCompact writes it (quoted, escaped), appended to `out`.
void appendJsonString(std::string& out, std::string_view s);
// Whether dumpCompact writes the string as it is between its quotes: valid UTF-8 without '"',
// '\\' or control characters (most names and codes).
bool isPlainJsonString(std::string_view s);
// The bytes of valid UTF-8 text escaped as inside a JSON string (no quotes around), appended to
// `out`: how a JSON text is written as the text of a reply.
void appendEscapedText(std::string& out, std::string_view utf8);

// The bytes `value` takes in a reply where it is sent as the text of a text item (as ok() sends a
// list): its compact JSON text, escaped once more as inside a JSON string, so a character JSON
// escapes counts what is written for it ('"' four bytes, U+001F seven). A binary value counts as
// the Base64 text ok() sends for it, a real that JSON cannot hold as its text ("NaN"). Counted
// without writing the text.
std::size_t textItemSize(const Json& value);

// A piece of JSON text that dumpCompact copies into a reply as it stands, so a long reply is
// written once instead of being built as a value and written again. `jsonText` must be one valid
// JSON value in UTF-8 without line breaks outside strings (what dumpCompact writes). Only
// dumpCompact knows it: anything else sees a binary value.
Json rawJson(std::string_view jsonText);
Json rawJson(std::vector<std::uint8_t> jsonText);
// The text of such a piece, or nothing for any other value.
std::optional<std::string_view> rawJsonText(const Json& value);

}  // namespace vellumar::mcp
