#include "mcp/server/line_framer.h"

namespace vellumar::mcp {

LineFramer::LineFramer(size_t maxLineBytes, Callbacks callbacks) : max_(maxLineBytes), cb_(std::move(callbacks)) {}

void LineFramer::endLine() {
  if (discarding_) {
    discarding_ = false;
    if (cb_.oversized) cb_.oversized();
  } else if (cb_.line) {
    cb_.line(buf_);
  }
  buf_.clear();
}

void LineFramer::feed(std::string_view bytes) {
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\n' && c != '\r') {
      skipLf_ = false;
      continue;
    }
    if (c == '\n' && skipLf_) {
      skipLf_ = false;
      start = i + 1;
      continue;
    }
    if (!discarding_) buf_.append(bytes.substr(start, i - start));
    if (buf_.size() > max_) discarding_ = true;
    endLine();
    skipLf_ = c == '\r';
    start = i + 1;
  }
  if (start < bytes.size() && !discarding_) {
    buf_.append(bytes.substr(start));
    if (buf_.size() > max_) {
      discarding_ = true;
      buf_.clear();
    }
  }
}

void LineFramer::finish() {
  if (!buf_.empty() || discarding_) endLine();
  skipLf_ = false;
}

}  // namespace vellumar::mcp
