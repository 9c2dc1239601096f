/*
 * Splits incoming bytes into lines for the line callback, and reports a line over the limit once,
 * with only its edges kept. feed scans for terminators and passes a line lying whole inside one
 * piece straight on as a view. Text that spans reads goes through take into buf_, and endLine
 * closes it. skipLf_ carries a "\r" across feed calls, so a split "\r\n" ends only one line.
 */
#include "mcp/server/line_framer.h"

#include <algorithm>

namespace vellumar::mcp {

LineFramer::LineFramer(size_t maxLineBytes, Callbacks callbacks) : max_(maxLineBytes), cb_(std::move(callbacks)) {}

void LineFramer::endLine() {
  if (discarding_) {
    discarding_ = false;
    if (cb_.oversizedEdges) cb_.oversizedEdges(head_, tail_);
    else if (cb_.oversized) cb_.oversized();
    head_.clear();
    tail_.clear();
  } else if (cb_.line) {
    cb_.line(buf_);
  }
  buf_.clear();
}

void LineFramer::take(std::string_view piece) {
  if (!discarding_) {
    buf_.append(piece);
    if (buf_.size() <= max_) return;
    discarding_ = true;
    // With a limit below kEdgeBytes, head and tail overlap: at limit 100, a 150-byte buffer gives
    // both all 150 bytes.
    const size_t edge = std::min(kEdgeBytes, buf_.size());
    head_.assign(buf_, 0, edge);
    tail_.assign(buf_, buf_.size() - edge, edge);
    buf_.clear();
    return;
  }
  if (piece.size() >= kEdgeBytes) {
    tail_.assign(piece.substr(piece.size() - kEdgeBytes));
  } else {
    tail_.append(piece);
    if (tail_.size() > kEdgeBytes) tail_.erase(0, tail_.size() - kEdgeBytes);
  }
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
    // Only when nothing of this line was buffered from an earlier read.
    if (buf_.empty() && !discarding_ && i - start <= max_) {
      // A whole line within this piece: handed on where it stands, not copied first.
      if (cb_.line) cb_.line(bytes.substr(start, i - start));
    } else {
      take(bytes.substr(start, i - start));
      endLine();
    }
    // Makes a following "\n", even in the next feed, be skipped instead of ending an empty line.
    skipLf_ = c == '\r';
    start = i + 1;
  }
  if (start < bytes.size()) take(bytes.substr(start));
}

void LineFramer::finish() {
  // A last line without a terminator, or one still being discarded, is closed here.
  if (!buf_.empty() || discarding_) endLine();
  skipLf_ = false;
}

}  // namespace vellumar::mcp
