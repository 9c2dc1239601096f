/*
 * Tests LineFramer, which collects fed chunks into lines ending at \n, \r\n or a lone \r and
 * passes each one to a callback. A line over the limit goes instead to an oversized callback, or
 * to one that receives its first and last kEdgeBytes. frame() feeds the chunks in order and then
 * calls finish(), which ends the last line even when it has no line end.
 */
#include "mcp/server/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumar::mcp {
namespace {

struct Collected {
  std::vector<std::string> lines;
  int oversized = 0;
};

Collected frame(const std::vector<std::string>& chunks, size_t limit = 1000) {
  Collected c;
  // The oversized callback appends a marker, so the order of good and dropped lines can be
  // checked.
  LineFramer f(limit, {[&](std::string_view l) { c.lines.emplace_back(l); }, [&] {
                         c.lines.emplace_back("<too long>");
                         ++c.oversized;
                       }});
  for (const auto& ch : chunks) f.feed(ch);
  f.finish();
  return c;
}

TEST(LineFramer, SplitsAtEveryLineEnd) {
  // A lone \r ends "c", and finish() hands over the unterminated "d".
  EXPECT_EQ(frame({"a\nb\r\nc\rd"}).lines, (std::vector<std::string>{"a", "b", "c", "d"}));
  // A "\r\n" pair split across two reads is still one line end.
  EXPECT_EQ(frame({"a\r", "\nb\n"}).lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(frame({"a\n\nb\n"}).lines, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(frame({"ab", "cd", "\n"}).lines, (std::vector<std::string>{"abcd"}));
  EXPECT_TRUE(frame({""}).lines.empty());
}

TEST(LineFramer, DropsAnOversizedLineAndGoesOn) {
  const std::string big(25, 'x');
  auto c = frame({"ok\n", big.substr(0, 10), big.substr(10), "\nnext\n"}, 20);
  EXPECT_EQ(c.lines, (std::vector<std::string>{"ok", "<too long>", "next"}));
  c = frame({big + "\n" + std::string(20, 'y') + "\n"}, 20);
  // A line of exactly 20 bytes passes a limit of 20.
  EXPECT_EQ(c.lines, (std::vector<std::string>{"<too long>", std::string(20, 'y')}));
  c = frame({big}, 20);  // cut off by the end of input
  EXPECT_EQ(c.oversized, 1);
}

// Of a dropped line its first and last bytes are kept, however it arrived, so the id standing at
// either end can still be read.
TEST(LineFramer, KeepsTheEdgesOfADroppedLine) {
  const size_t edge = LineFramer::kEdgeBytes;
  const std::string line = "HEAD" + std::string(3 * edge, 'x') + "TAIL";
  // Piece sizes from one byte up to the whole input place the line's edges in every position
  // across chunk boundaries.
  for (const size_t piece : {size_t{1}, size_t{7}, edge - 1, edge + 3, line.size() + 1}) {
    std::vector<std::pair<std::string, std::string>> dropped;
    std::vector<std::string> lines;
    // The limit of edge+10 is far below the line's 3*edge+8 bytes. Only the edge callback is
    // given.
    LineFramer f(edge + 10, {[&](std::string_view l) { lines.emplace_back(l); }, nullptr,
                             [&](std::string_view head, std::string_view tail) { dropped.emplace_back(head, tail); }});
    const std::string input = line + "\nnext\n";
    for (size_t at = 0; at < input.size(); at += piece) f.feed(std::string_view(input).substr(at, piece));
    f.finish();
    ASSERT_EQ(dropped.size(), 1u) << piece;
    EXPECT_EQ(dropped[0].first, line.substr(0, edge)) << piece;
    EXPECT_EQ(dropped[0].second, line.substr(line.size() - edge)) << piece;
    EXPECT_EQ(lines, (std::vector<std::string>{"next"})) << piece;
  }
}

}  // namespace
}  // namespace vellumar::mcp
