#pragma once
// Splits a server-sent-events body into its data payloads as the bytes arrive: the lines that
// begin with "data:", each one payload (lines of one event are not joined), trimmed at both ends.
// Lines end at LF, CRLF or a lone CR, also when the CR and the LF arrive in different chunks; the
// last line counts when the body ends without a terminator. Blank lines, comments (":...") and
// the event, id and retry fields are dropped. The bytes must be UTF-8: any ill-formed sequence,
// in a kept line or not, throws LlmFormatError. A line is held in memory until it ends, so its
// length is bounded: one longer than maxLineBytes throws LlmException as soon as it passes that.
//
// Usage:
//   SseDataLines lines;
//   for (chunk : body) if (!lines.feed(chunk, onPayload)) break;   // onPayload false: stop
//   lines.finish(onPayload);
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumar {

class SseDataLines {
 public:
  // Far above any event of a chat reply (a delta, a whole message), far below what hurts.
  static constexpr std::size_t kDefaultMaxLineBytes = 4 * 1024 * 1024;
  explicit SseDataLines(std::size_t maxLineBytes = kDefaultMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

  // Returns false to stop: no further payload is delivered.
  using PayloadHandler = std::function<bool(std::string_view payload)>;

  // False once a handler asked to stop (now or before).
  bool feed(std::string_view bytes, const PayloadHandler& onPayload);
  // The body ended: the unterminated last line, if any, is a line too.
  bool finish(const PayloadHandler& onPayload);
  // The bytes of the line still arriving, held until it ends.
  std::size_t pendingBytes() const { return line_.size(); }

 private:
  bool endLine(const PayloadHandler& onPayload);
  void append(std::string_view part);

  std::size_t maxLineBytes_;
  std::string line_;
  bool afterCr_ = false;
  bool stopped_ = false;
};

// The payloads of a whole body.
std::vector<std::string> sseDataLines(std::string_view body);

// A bound's size as the messages name it, rounded down to a whole unit: "64 MB", "16 KB", "100 字节".
std::string sizeText(std::size_t bytes);

}  // namespace vellumar
