#pragma once
// Text helpers that count and cut as the UI does: in UTF-16 code units, never leaving broken UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumar::text {

// Decodes UTF-8 leniently: an invalid byte becomes U+FFFD and decoding goes on.
std::u32string toCodePoints(std::string_view utf8);
std::string fromCodePoints(std::u32string_view cps);
std::string fromCodePoint(char32_t cp);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Number of UTF-16 code units the text would take (a character outside the BMP counts 2).
std::size_t utf16Length(std::string_view utf8);

// The longest prefix of at most maxUnits UTF-16 code units; never splits a character.
std::string utf16Cut(std::string_view utf8, std::size_t maxUnits);

// Unicode white space (the White_Space property: ASCII blanks, U+00A0, U+3000, U+2000..U+200A, ...).
bool isUnicodeSpace(char32_t cp);

// Removes Unicode white space at both ends. With withBom, U+FEFF counts as white space too.
std::string trim(std::string_view utf8, bool withBom = false);
// As trim, for text already known to be valid UTF-8: no check and no copy (a parser that checked
// a whole file once trims its many cells with this).
std::string_view trimValid(std::string_view utf8, bool withBom = false);

// The trimmed text of an optional field; nothing when it is absent or blank (stored as NULL).
// With withBom, U+FEFF counts as white space too.
std::optional<std::string> trimOrNone(const std::optional<std::string>& utf8, bool withBom = false);

// Orders texts by their UTF-16 code units (as the UI toolkit's string comparison does).
int compareUtf16(std::string_view a, std::string_view b);
bool lessUtf16(std::string_view a, std::string_view b);

// ASCII-only case folding, for filters that fold ASCII letters.
std::string asciiLower(std::string_view s);

std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// A text made fit to be one file name: every path separator ("/", "\\") and control character
// becomes "_", so a ledger named "家/2026" is offered as "家_2026-…", never as a folder "家".
std::string safeFileName(std::string_view utf8);

// "file://" + the absolute path with every byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded: the
// file's address for a file manager, or for SQLite to open with URI parameters after it.
std::string fileUri(std::string_view absolutePath);

// The four hex digits of a JSON "\uXXXX" escape starting at `at`, or nothing when any is missing
// or not a hex digit.
std::optional<unsigned> hexUnit(std::string_view text, std::size_t at);

}  // namespace vellumar::text
