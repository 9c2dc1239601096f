#include "features/ai_advisor/domain/sse_data_lines.h"

#include <algorithm>

#include "core/utils/text.h"
#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {

namespace {

constexpr std::string_view kDataField = "data:";

}  // namespace

std::string sizeText(std::size_t bytes) {
  if (bytes >= 1024 * 1024) return std::to_string(bytes / (1024 * 1024)) + " MB";
  if (bytes >= 1024) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " 字节";
}

bool SseDataLines::feed(std::string_view bytes, const PayloadHandler& onPayload) {
  std::size_t i = 0;
  while (i < bytes.size() && !stopped_) {
    const char c = bytes[i];
    if (afterCr_) {
      afterCr_ = false;
      // The LF of a CRLF split across two chunks ends nothing more.
      if (c == '\n') {
        ++i;
        continue;
      }
    }
    // CR and LF are ASCII and never inside a multi-byte UTF-8 sequence, so lines may be cut and
    // checked one by one. A plain scan finds them: find_first_of would call memchr for every byte,
    // the better part of reading a reply of short events.
    const std::size_t end = std::find_if(bytes.begin() + i, bytes.end(), [](char b) { return b == '\n' || b == '\r'; }) -
                            bytes.begin();
    if (end == bytes.size()) {
      append(bytes.substr(i));
      break;
    }
    append(bytes.substr(i, end - i));
    i = end + 1;
    if (bytes[end] == '\r') {
      if (i < bytes.size()) {
        if (bytes[i] == '\n') ++i;
      } else {
        afterCr_ = true;
      }
    }
    if (!endLine(onPayload)) break;
  }
  return !stopped_;
}

void SseDataLines::append(std::string_view part) {
  if (part.size() > maxLineBytes_ - std::min(maxLineBytes_, line_.size())) {
    line_.clear();
    throw LlmException("回复中的一行超过 " + sizeText(maxLineBytes_) + "，已停止接收");
  }
  line_.append(part);
}

bool SseDataLines::finish(const PayloadHandler& onPayload) {
  afterCr_ = false;
  if (!stopped_ && !line_.empty()) endLine(onPayload);
  return !stopped_;
}

bool SseDataLines::endLine(const PayloadHandler& onPayload) {
  std::string line;
  line.swap(line_);
  if (!text::isValidUtf8(line)) throw LlmFormatError("回复不是有效的 UTF-8 文本");
  if (line.compare(0, kDataField.size(), kDataField) != 0) return true;
  const std::string payload = text::trim(std::string_view(line).substr(kDataField.size()), true);
  if (!onPayload(payload)) stopped_ = true;
  return !stopped_;
}

std::vector<std::string> sseDataLines(std::string_view body) {
  std::vector<std::string> out;
  SseDataLines lines;
  const auto keep = [&](std::string_view payload) {
    out.emplace_back(payload);
    return true;
  };
  lines.feed(body, keep);
  lines.finish(keep);
  return out;
}

}  // namespace vellumar
