/*
 * Handles UTF-8 text as code points, as checked bytes and as UTF-16 would see it. decodeOne is the
 * one decoder; every malformed byte becomes U+FFFD and consumes exactly one byte. isValidUtf8
 * applies the same rules without decoding, which lets trim take a byte-level path through
 * trimValid for valid text and a decode, trim and re-encode path otherwise. utf16Length, utf16Cut
 * and compareUtf16 count and order text in UTF-16 units. The remaining string helpers work on
 * bytes.
 */
#include "core/utils/text.h"

#include <cstdint>
#include <cstring>

namespace vellumar::text {

namespace {

// Decodes one code point at s[i]; returns the number of bytes consumed and sets ok.
std::size_t decodeOne(std::string_view s, std::size_t i, char32_t& cp, bool& ok) {
  // Requires i < s.size(); every caller loops on that condition.
  const auto b0 = static_cast<unsigned char>(s[i]);
  ok = true;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int len = 0;
  char32_t min = 0;
  // The lead byte fixes the length: 110xxxxx means two bytes, 1110xxxx three, 11110xxx four. A
  // continuation byte or a lead of F8..FF falls to the else branch.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ok = false;
    cp = 0xFFFD;
    return 1;
  }
  // For a sequence cut off at the end, only one byte is consumed, so decoding resumes at the next
  // byte and each stray byte yields its own U+FFFD.
  if (i + len > s.size()) {
    ok = false;
    cp = 0xFFFD;
    return 1;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ok = false;
      cp = 0xFFFD;
      return 1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms (C0 80 would decode to 0, below 0x80). Values above U+10FFFF and
  // surrogates D800..DFFF are rejected as well.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ok = false;
    cp = 0xFFFD;
    return 1;
  }
  return static_cast<std::size_t>(len);
}

}  // namespace

std::u32string toCodePoints(std::string_view utf8) {
  std::u32string out;
  // The byte count is an upper bound on the number of code points.
  out.reserve(utf8.size());
  bool ok = true;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    i += decodeOne(utf8, i, cp, ok);
    out.push_back(cp);
  }
  return out;
}

std::string fromCodePoint(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, giving C3, and 0xE9 & 0x3F is 0x29, giving A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

std::string fromCodePoints(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) out += fromCodePoint(cp);
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  // The rules of decodeOne without decoding: every cell of a large import is checked, so runs of
  // ASCII go eight bytes at a time and a multi-byte character is judged on its bytes.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    // A set high bit anywhere in the word means a non-ASCII byte, so the loop breaks and that byte
    // is judged singly. memcpy avoids an unaligned load.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned lead = *p;
    const auto left = end - p;
    auto tail = [&](int k) { return (p[k] & 0xC0) == 0x80; };
    if (lead < 0x80) {
      p += 1;
    } else if (lead < 0xC2) {
      return false;  // a continuation byte, or the lead of an overlong two-byte form
    } else if (lead < 0xE0) {
      if (left < 2 || !tail(1)) return false;
      p += 2;
    } else if (lead < 0xF0) {
      if (left < 3 || !tail(1) || !tail(2)) return false;
      // E0 with a second byte below A0 would encode a value below U+0800.
      if (lead == 0xE0 && p[1] < 0xA0) return false;  // overlong
      if (lead == 0xED && p[1] >= 0xA0) return false;  // a surrogate
      p += 3;
    } else if (lead < 0xF5) {
      // Lead bytes F5..FF never reach this branch; they fall to the final else.
      if (left < 4 || !tail(1) || !tail(2) || !tail(3)) return false;
      if (lead == 0xF0 && p[1] < 0x90) return false;   // overlong
      if (lead == 0xF4 && p[1] >= 0x90) return false;  // above U+10FFFF
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::size_t utf16Length(std::string_view utf8) {
  std::size_t n = 0;
  bool ok = true;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    i += decodeOne(utf8, i, cp, ok);
    // A code point from U+10000 up takes a surrogate pair, which is two units. U+FFFD for a bad
    // byte counts as one.
    n += cp >= 0x10000 ? 2 : 1;
  }
  return n;
}

std::string utf16Cut(std::string_view utf8, std::size_t maxUnits) {
  std::size_t units = 0;
  bool ok = true;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp;
    const std::size_t len = decodeOne(utf8, i, cp, ok);
    const std::size_t w = cp >= 0x10000 ? 2 : 1;
    // A pair that would pass maxUnits is dropped whole, never split: "a" followed by U+1F600, cut
    // to 2 units, keeps only "a".
    if (units + w > maxUnits) break;
    units += w;
    i += len;
  }
  // i always stops where a decoded sequence begins, so the cut never lands inside a character.
  return std::string(utf8.substr(0, i));
}

bool isUnicodeSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // U+2000..U+200A are the typographic spaces.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trimValid(std::string_view utf8, bool withBom) {
  auto isBlank = [&](char32_t cp) { return isUnicodeSpace(cp) || (withBom && cp == 0xFEFF); };
  auto isAsciiBlank = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  // Every blank beyond ASCII (U+0085, U+00A0, U+1680, U+2000–U+205F, U+3000, U+FEFF) begins with
  // one of these bytes: a character with any other lead (all of CJK) is kept without decoding it.
  auto mayBeBlank = [](unsigned char lead) {
    return lead == 0xC2 || lead == 0xE1 || lead == 0xE2 || lead == 0xE3 || lead == 0xEF;
  };
  bool ok = true;
  std::size_t b = 0;
  while (b < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[b]);
    // ASCII needs no decoding, and most cells begin and end with it.
    if (byte < 0x80) {
      if (!isAsciiBlank(byte)) break;
      ++b;
      continue;
    }
    // Any other lead byte stops trimming at once, without decoding.
    if (!mayBeBlank(byte)) break;
    char32_t cp;
    const std::size_t len = decodeOne(utf8, b, cp, ok);
    if (!isBlank(cp)) break;
    b += len;
  }
  std::size_t e = utf8.size();
  while (e > b) {
    const auto byte = static_cast<unsigned char>(utf8[e - 1]);
    if (byte < 0x80) {
      if (!isAsciiBlank(byte)) break;
      --e;
      continue;
    }
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
    if (!mayBeBlank(static_cast<unsigned char>(utf8[start]))) break;
    char32_t cp;
    decodeOne(utf8, start, cp, ok);
    if (!isBlank(cp)) break;
    e = start;
  }
  return utf8.substr(b, e - b);
}

std::string trim(std::string_view utf8, bool withBom) {
  auto isBlank = [&](char32_t cp) { return isUnicodeSpace(cp) || (withBom && cp == 0xFEFF); };
  // Valid text is only sliced, never decoded.
  if (isValidUtf8(utf8)) return std::string(trimValid(utf8, withBom));
  // Invalid bytes come back as U+FFFD, as everywhere else text is decoded.
  const std::u32string cps = toCodePoints(utf8);
  std::size_t b = 0, e = cps.size();
  while (b < e && isBlank(cps[b])) ++b;
  while (e > b && isBlank(cps[e - 1])) --e;
  // The kept middle is re-encoded, so invalid bytes inside it come back as EF BF BD and the result
  // can differ from the input beyond the trimmed ends.
  return fromCodePoints(std::u32string_view(cps).substr(b, e - b));
}

std::optional<std::string> trimOrNone(const std::optional<std::string>& utf8, bool withBom) {
  if (!utf8) return std::nullopt;
  std::string trimmed = trim(*utf8, withBom);
  // A string that is blank after trimming also becomes none.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

int compareUtf16(std::string_view a, std::string_view b) {
  const std::u32string ca = toCodePoints(a), cb = toCodePoints(b);
  // A code point above the BMP becomes a surrogate pair (0xD800..0xDBFF first unit), which sorts
  // below U+E000..U+FFFF: map to the first UTF-16 unit for the comparison.
  auto unit = [](char32_t cp, int k) -> uint32_t {
    if (cp < 0x10000) return cp;
    const char32_t v = cp - 0x10000;
    // U+1F600 gives v = 0xF600, whose units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    return k == 0 ? 0xD800 + (v >> 10) : 0xDC00 + (v & 0x3FF);
  };
  std::size_t i = 0, j = 0;
  int ki = 0, kj = 0;
  while (i < ca.size() && j < cb.size()) {
    const uint32_t ua = unit(ca[i], ki), ub = unit(cb[j], kj);
    if (ua != ub) return ua < ub ? -1 : 1;
    // ki steps through both units of a pair before i moves on; the same holds for kj and j.
    if (ca[i] >= 0x10000 && ki == 0) ki = 1; else { ki = 0; ++i; }
    if (cb[j] >= 0x10000 && kj == 0) kj = 1; else { kj = 0; ++j; }
  }
  // When one string is a prefix of the other, the shorter one sorts first.
  if (i < ca.size()) return 1;
  if (j < cb.size()) return -1;
  return 0;
}

bool lessUtf16(std::string_view a, std::string_view b) { return compareUtf16(a, b) < 0; }

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator would match at every position, so the whole string is returned as a single
  // piece.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      // An empty input yields one empty piece, and "a--b" split on "-" yields "a", "" and "b".
      out.emplace_back(s.substr(start));
      break;
    }
    out.emplace_back(s.substr(start, p - start));
    start = p + sep.size();
  }
  return out;
}

std::string fileUri(std::string_view absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : absolutePath) {
    const auto c = static_cast<unsigned char>(ch);
    // Letters, digits, '-', '.', '_', '~' and '/' are kept as they are; every other byte is
    // percent-encoded on its own, so a space becomes %20 and a multi-byte character becomes one
    // %XX per byte.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

std::string safeFileName(std::string_view utf8) {
  std::u32string cps = toCodePoints(utf8);
  for (char32_t& cp : cps) {
    // C0 and C1 control characters and both kinds of slash become '_'. Invalid bytes come back as
    // U+FFFD, because the text passes through toCodePoints.
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (control || cp == U'/' || cp == U'\\') cp = U'_';
  }
  return fromCodePoints(cps);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::optional<unsigned> hexUnit(std::string_view text, std::size_t at) {
  // Needs exactly four hex digits at `at`, in either case: "00e9" gives 0xE9, and anything shorter
  // or containing a non-hex character gives nothing.
  if (at + 4 > text.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return v;
}

}  // namespace vellumar::text
