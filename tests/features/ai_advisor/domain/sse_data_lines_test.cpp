#include "features/ai_advisor/domain/sse_data_lines.h"

#include <gtest/gtest.h>

#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {
namespace {

using Payloads = std::vector<std::string>;

// Feeds the chunks one by one and collects every payload.
Payloads splitChunks(const std::vector<std::string>& chunks) {
  Payloads out;
  SseDataLines lines;
  const auto keep = [&](std::string_view p) {
    out.emplace_back(p);
    return true;
  };
  for (const auto& c : chunks) lines.feed(c, keep);
  lines.finish(keep);
  return out;
}

TEST(SseDataLinesTest, KeepsOnlyDataLinesTrimmed) {
  const std::string body =
      ": a comment\n"
      "event: message_start\n"
      "id: 7\n"
      "retry: 1000\n"
      "data: {\"a\":1}\n"
      "\n"
      "data:{\"b\":2}\n"
      "data:   spaced \t\n"
      "Data: upper case is another field\n"
      " data: not at the first character\n"
      "datum: close but no\n"
      "data:\n"
      "data: [DONE]\n";
  EXPECT_EQ(sseDataLines(body), (Payloads{"{\"a\":1}", "{\"b\":2}", "spaced", "", "[DONE]"}));
}

TEST(SseDataLinesTest, EveryLineEndingCountsAndTheLastLineNeedsNone) {
  EXPECT_EQ(sseDataLines("data: a\r\ndata: b\rdata: c\ndata: d"), (Payloads{"a", "b", "c", "d"}));
  // A CR LF pair is one ending: no empty line between, and no CR left on the payload.
  EXPECT_EQ(sseDataLines("data: a\r\n\r\ndata: b\r\n"), (Payloads{"a", "b"}));
  // Two CRs are two endings.
  EXPECT_EQ(sseDataLines("data: a\r\rdata: b"), (Payloads{"a", "b"}));
  EXPECT_EQ(sseDataLines(""), Payloads{});
  EXPECT_EQ(sseDataLines("\n\r\n\r"), Payloads{});
}

TEST(SseDataLinesTest, SeveralDataLinesOfOneEventStaySeparate) {
  EXPECT_EQ(sseDataLines("event: x\ndata: one\ndata: two\n\n"), (Payloads{"one", "two"}));
}

TEST(SseDataLinesTest, WhiteSpaceTrimmedIsUnicodeWhiteSpace) {
  // Ideographic space and a byte-order mark at the ends go; the inner blank stays.
  EXPECT_EQ(sseDataLines("data:\u3000\xEF\xBB\xBFhi there\u3000\n"), (Payloads{"hi there"}));
}

TEST(SseDataLinesTest, SplittingAtEveryByteGivesTheSamePayloads) {
  const std::string body =
      "data: {\"t\":\"你好，世界\"}\r\n\r\n"
      ": 注释\r"
      "data:😀 表情\n"
      "event: ping\r\n"
      "data: {\"t\":\"é\"}\r"
      "data: last";
  const Payloads whole = sseDataLines(body);
  ASSERT_EQ(whole, (Payloads{"{\"t\":\"你好，世界\"}", "😀 表情", "{\"t\":\"é\"}", "last"}));
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    EXPECT_EQ(splitChunks({body.substr(0, cut), body.substr(cut)}), whole) << "cut at " << cut;
  }
  for (std::size_t a = 0; a <= body.size(); a += 3) {
    for (std::size_t b = a; b <= body.size(); b += 5) {
      EXPECT_EQ(splitChunks({body.substr(0, a), body.substr(a, b - a), body.substr(b)}), whole) << a << "," << b;
    }
  }
  std::vector<std::string> bytes;
  for (const char c : body) bytes.emplace_back(1, c);
  EXPECT_EQ(splitChunks(bytes), whole);
}

TEST(SseDataLinesTest, IllFormedUtf8IsAFormatError) {
  const std::vector<std::string> bodies = {
      "data: \xFF\n",
      ": comment \xC3\n",           // also in a dropped line
      "data: ok\ndata: \xE4\xBD",   // a character cut off at the end of the body
      "data: \xED\xA0\x80\n",       // an encoded surrogate
      "data: \xC0\xAF\n",           // an overlong form
  };
  for (const auto& body : bodies) {
    try {
      sseDataLines(body);
      ADD_FAILURE() << "accepted: " << body;
    } catch (const LlmFormatError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("响应内容格式错误：", 0), 0u) << e.what();
    }
  }
  // The character is whole once both chunks have arrived.
  EXPECT_EQ(splitChunks({"data: \xE4", "\xBD\xA0\n"}), Payloads{"你"});
}

TEST(SseDataLinesTest, AHandlerCanStopTheSplitting) {
  SseDataLines lines;
  Payloads seen;
  const auto upToDone = [&](std::string_view p) {
    seen.emplace_back(p);
    return p != "[DONE]";
  };
  EXPECT_FALSE(lines.feed("data: a\ndata: [DONE]\ndata: after\n", upToDone));
  EXPECT_FALSE(lines.feed("data: later\n", upToDone));
  EXPECT_FALSE(lines.finish(upToDone));
  EXPECT_EQ(seen, (Payloads{"a", "[DONE]"}));
}

}  // namespace
}  // namespace vellumar
