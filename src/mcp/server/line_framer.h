#pragma once
// Splits a byte stream into lines at "\n", "\r\n" or "\r" (also when the pair is split across
// reads). A line longer than the limit is dropped up to its end and reported once, so a client
// cannot make the server hold an unbounded line in memory. Of such a line only its first and last
// few kilobytes are kept, where a request's id stands, so the refusal can still name it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vellumar::mcp {

class LineFramer {
 public:
  struct Callbacks {
    std::function<void(std::string_view line)> line;
    std::function<void()> oversized;
    // Called instead of `oversized` when set: with the dropped line's first and last bytes (at
    // most kEdgeBytes each; they overlap when the line was short).
    std::function<void(std::string_view head, std::string_view tail)> oversizedEdges = {};
  };
  static constexpr size_t kEdgeBytes = 4096;

  LineFramer(size_t maxLineBytes, Callbacks callbacks);

  void feed(std::string_view bytes);
  // End of input: a last line without terminator still counts.
  void finish();

 private:
  void endLine();
  // Adds a piece of the current line: kept while the line is within the limit, else only its edges.
  void take(std::string_view piece);

  size_t max_;
  Callbacks cb_;
  std::string buf_;
  bool skipLf_ = false;      // the previous byte was "\r"
  bool discarding_ = false;  // the current line passed the limit
  std::string head_, tail_;  // the edges of a line that passed it
};

}  // namespace vellumar::mcp
