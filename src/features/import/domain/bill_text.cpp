#include "features/import/domain/bill_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/db/column_rules.h"
#include "core/utils/resident_pages.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

std::string hexCode(unsigned code) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned d = (code >> shift) & 0xF;
    if (out.empty() && d == 0 && shift > 0) continue;
    out.push_back(digits[d]);
  }
  return out;
}

// The code at fault where decoding stopped: a byte that cannot begin a GBK character (0xff; 0x80
// with a decoder that does not read it as the euro sign) is at fault alone, whatever follows it; a
// lead byte is at fault with the byte after it (the pair is what has no character).
std::string faultyCode(const unsigned char* at) {
  const unsigned lead = at[0];
  if (lead < 0x81 || lead > 0xFE) return hexCode(lead);
  return hexCode((lead << 8) | at[1]);
}

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Where the stretch of text that needs the decoder, beginning at `from` (a byte above ASCII at a
// character's start), ends: at the first ASCII byte after an ASCII byte. A byte below 0x80 is never
// a GBK lead, so the character before such a pair has ended: the stretch ends at a character's
// end, and the bytes after it start characters of their own.
std::size_t stretchEnd(std::string_view bytes, std::size_t from) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = from + 1; i < bytes.size(); ++i) {
    if (b[i] < 0x80 && b[i - 1] < 0x80) return i;
  }
  return bytes.size();
}

// The length of the run of ASCII bytes at `from`, eight at a time where it can.
std::size_t asciiRun(std::string_view bytes, std::size_t from) {
  std::size_t i = from;
  while (bytes.size() - i >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i - from;
}

// Where GBK decoding stopped: the byte offset, the code at fault and whether the bytes ended inside
// a character.
struct GbkFault {
  std::size_t at;
  std::string code;
  bool unfinished;
};

std::string decodeGbk(std::string_view bytes) {
  iconv_t raw = iconv_open("UTF-8", "GBK");
  if (raw == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("GBK decoder unavailable");
  std::unique_ptr<void, IconvCloser> cd(raw);

  // A GBK character of two bytes is at most three in UTF-8, an ASCII byte one: the text fits.
  std::string out;
  out.reserve(bytes.size() * 3 / 2 + 16);
  makePagesResident(out.data(), out.capacity());
  // GBK's single bytes below 0x80 are ASCII, the same in UTF-8: runs of them (most of an export:
  // times, amounts, order numbers, padding) are copied, and only the stretches with other bytes go
  // through the decoder, each beginning and ending at a character's edge, so it meets the same
  // characters and stops at the same fault as over the whole text.
  char buffer[16384];
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t ascii = asciiRun(bytes, at);
    out.append(bytes.data() + at, ascii);
    at += ascii;
    if (at == bytes.size()) break;
    const std::size_t end = stretchEnd(bytes, at);
    char* in = const_cast<char*>(bytes.data() + at);
    std::size_t inLeft = end - at;
    while (inLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      const std::size_t rc = iconv(raw, &in, &inLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (rc != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // iconv's own texts are never shown: the caller words the fault. A lead byte is cut short
      // only at the end of the file (a stretch ends after an ASCII byte).
      const auto* fault = reinterpret_cast<const unsigned char*>(in);
      const bool leadByte = fault[0] >= 0x81 && fault[0] <= 0xFE;
      const bool unfinished = leadByte && (errno == EINVAL || inLeft < 2);
      throw GbkFault{static_cast<std::size_t>(in - bytes.data()), unfinished ? std::string() : faultyCode(fault),
                     unfinished};
    }
    at = end;
  }
  return out;
}

// How far the bytes are well-formed UTF-8 (their size when they all are), and whether what stops
// them is only a character the bytes end inside.
struct Utf8Stop {
  std::size_t at;
  bool cutAtEnd;
};

Utf8Stop utf8Stop(std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned lead = b[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The length of the character and the range of its second byte (the others: 0x80..0xBF).
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return {i, false};
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k == n) return {i, true};
      const unsigned c = b[i + k];
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return {i, false};
    }
    i += length;
  }
  return {n, false};
}

// The line (from 1) that holds the byte at `at`, its lines ended as the CSV reader ends them: by
// a line feed, a carriage return and line feed, or a carriage return alone (an old Mac export).
// Both are the same bytes in UTF-8, GBK and ASCII, and never part of another character in either.
std::size_t lineOf(std::string_view bytes, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at && i < bytes.size(); ++i) {
    if (bytes[i] == '\n') ++line;
    else if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) ++line;
  }
  return line;
}

// A workbook, not text: an .xlsx (a zip archive) or an .xls (a compound document).
bool isWorkbook(std::string_view bytes) {
  return bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4) ||
         bytes.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

// What a text of a bill holding U+0000 is told, at its line: the rule every stored text keeps.
[[noreturn]] void refuseZeroByte(std::string_view bytes) {
  throw BillFormatError("账单第 " + std::to_string(lineOf(bytes, bytes.find('\0'))) + " 行" + db::kNoNulCharacter);
}

// How many characters of more than one byte the bytes before `end` (well-formed UTF-8) hold: a
// file that reads as several of them is UTF-8 text, not ASCII that any encoding reads alike.
std::size_t wideCharacters(std::string_view bytes, std::size_t end) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < end && i < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0xC0) ++n;
  return n;
}

// UTF-16 without its byte-order mark: the zero bytes of its ASCII characters (digits, commas, line
// breaks: most of a bill) fall on every other byte, on one side.
bool looksLikeUtf16(std::string_view bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 4096);
  std::size_t zeros[2] = {0, 0};
  for (std::size_t i = 0; i < n; ++i) zeros[i % 2] += bytes[i] == '\0' ? 1 : 0;
  const std::size_t all = zeros[0] + zeros[1];
  return all * 8 >= n && std::max(zeros[0], zeros[1]) * 10 >= all * 9;
}

}  // namespace

std::string decodeBillBytes(std::string_view bytes) {
  const bool zeroByte = bytes.find('\0') != std::string_view::npos;
  const bool utf8 = text::isValidUtf8(bytes);
  if (utf8 && !zeroByte) return std::string(bytes);
  // A workbook saved as .xlsx or .xls is no text at all.
  if (isWorkbook(bytes)) throw BillFormatError(kNotTextBillMessage);
  // A spreadsheet's "Unicode text" is UTF-16 behind a byte-order mark: read as GBK it would fail
  // at the mark's 0xff with a message that helps no one.
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    throw BillFormatError(kUtf16BillMessage);
  // A zero byte: UTF-16 without its mark, or a text holding U+0000, which no stored text may hold
  // (the ledger's rule for every text, said at its line), or no text at all.
  if (zeroByte) {
    if (looksLikeUtf16(bytes)) throw BillFormatError(kUtf16BillMessage);
    if (utf8) refuseZeroByte(bytes);
    try {
      decodeGbk(bytes);
    } catch (const GbkFault&) {
      throw BillFormatError(kNotTextBillMessage);
    }
    refuseZeroByte(bytes);
  }
  // UTF-8 that ends inside a character was cut short; read as GBK it would fail somewhere in the
  // middle, naming a code that helps no one.
  const Utf8Stop stop = utf8Stop(bytes);
  if (stop.cutAtEnd) throw BillFormatError(kCutUtf8BillMessage);
  // A file that begins with UTF-8's byte-order mark says what it is; one that reads as UTF-8 text
  // (several Chinese characters) up to a stray byte says so too: the stray byte's line is the one
  // to name, not the first line a reading as GBK could not make sense of.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF" || wideCharacters(bytes, stop.at) >= 4)
    throw BillFormatError("文件是 UTF-8 编码，但第 " + std::to_string(lineOf(bytes, stop.at)) +
                          " 行有不是 UTF-8 的字节，文件可能已损坏，请重新导出账单后再导入");
  try {
    return decodeGbk(bytes);
  } catch (const GbkFault& fault) {
    if (fault.unfinished) throw BillFormatError(kCutGbkBillMessage);
    throw BillFormatError("文件既不是 UTF-8 也不是 GBK 编码：第 " + std::to_string(lineOf(bytes, fault.at)) +
                          " 行的字节 0x" + fault.code + " 无法识别，请另存为 UTF-8 或 GBK 编码的 CSV 后再导入");
  }
}

void forEachCsvRow(std::string_view input, const std::function<void(std::span<const std::string>)>& fn) {
  forEachCsvRow(input, text::isValidUtf8(input), fn);
}

namespace {

// The first of '"', ',', '\r' and '\n' at or after `from` (the text's size when none), eight
// bytes at a time while none is among them.
std::size_t nextSpecial(std::string_view s, std::size_t from) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const auto has = [](uint64_t word, unsigned char byte) {
    const uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;  // non-zero exactly when some byte of the word is `byte`
  };
  std::size_t i = from;
  while (s.size() - i >= 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if (has(word, '"') | has(word, ',') | has(word, '\r') | has(word, '\n')) break;
    i += 8;
  }
  while (i < s.size() && s[i] != '"' && s[i] != ',' && s[i] != '\r' && s[i] != '\n') ++i;
  return i;
}

}  // namespace

void forEachCsvRow(std::string_view input, bool valid,
                   const std::function<void(std::span<const std::string>)>& fn) {
  // Every character with a meaning here is ASCII, so walking the UTF-8 bytes visits the same
  // breaks as walking UTF-16 code units would.
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::string_view s = input;
  if (s.substr(0, kBom.size()) == kBom) s.remove_prefix(kBom.size());

  // The fields of the row being read, in strings kept from row to row (their storage is reused).
  std::vector<std::string> cells;
  std::size_t used = 0;
  // A field without quotes is one piece of the text, s[from, end), taken from there when the
  // field ends; one with quotes is built in `field`.
  std::string field;
  bool piece = true;
  std::size_t from = 0;
  bool quoted = false;

  // Validity is known for the whole text (a byte-order mark is valid UTF-8 itself, so the text
  // without it is as valid as with it), and every field of valid text is valid: its cells are
  // trimmed without a check each.
  auto finishField = [&](std::size_t end) {
    const std::string_view raw = piece ? s.substr(from, end - from) : std::string_view(field);
    if (used == cells.size()) cells.emplace_back();
    if (valid) {
      cells[used].assign(text::trimValid(raw, /*withBom=*/true));
    } else {
      cells[used] = text::trim(raw, /*withBom=*/true);
    }
    ++used;
    field.clear();
    piece = true;
  };
  auto finishRow = [&] {
    const std::span<const std::string> row(cells.data(), used);
    if (std::any_of(row.begin(), row.end(), [](const std::string& f) { return !f.empty(); })) fn(row);
    used = 0;
  };

  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < n && s[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        const std::size_t stop = s.find('"', i);
        const std::size_t to = stop == std::string_view::npos ? n : stop;
        field.append(s.substr(i, to - i));
        i = to - 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        if (piece) {
          field.assign(s.substr(from, i - from));
          piece = false;
        }
        quoted = true;
        break;
      case ',':
        finishField(i);
        from = i + 1;
        break;
      case '\r': {
        const std::size_t end = i;
        if (i + 1 < n && s[i + 1] == '\n') ++i;
        finishField(end);
        finishRow();
        from = i + 1;
        break;
      }
      case '\n':
        finishField(i);
        finishRow();
        from = i + 1;
        break;
      default: {
        // Plain bytes up to the next character with a meaning go over in one piece.
        const std::size_t to = nextSpecial(s, i + 1);
        if (!piece) field.append(s.substr(i, to - i));
        i = to - 1;
      }
    }
  }
  if ((piece ? n > from : !field.empty()) || used > 0) {
    finishField(n);
    finishRow();
  }
}

std::vector<std::vector<std::string>> parseCsv(std::string_view input) {
  std::vector<std::vector<std::string>> rows;
  forEachCsvRow(input, [&](std::span<const std::string> row) { rows.emplace_back(row.begin(), row.end()); });
  return rows;
}

}  // namespace vellumar
