#pragma once
// Splits a byte stream into lines at "\n", "\r\n" or "\r" (also when the pair is split across
// reads). A line longer than the limit is dropped up to its end and reported once, so a client
// cannot make the server hold an unbounded line in memory.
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
  };

  LineFramer(size_t maxLineBytes, Callbacks callbacks);

  void feed(std::string_view bytes);
  // End of input: a last line without terminator still counts.
  void finish();

 private:
  void endLine();

  size_t max_;
  Callbacks cb_;
  std::string buf_;
  bool skipLf_ = false;      // the previous byte was "\r"
  bool discarding_ = false;  // the current line passed the limit
};

}  // namespace vellumar::mcp
