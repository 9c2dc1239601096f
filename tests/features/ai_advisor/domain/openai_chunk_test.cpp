/*
 * Table tests for parseOpenAiChunk, which reads one chat-completion chunk payload. Only the first
 * choice's delta content is read, and it takes precedence over usage in the same chunk. Without
 * content, a usage object gives the token counts. Empty or null content, a delta with only a role,
 * and text that is not JSON give nothing. A non-null error field throws LlmException without a
 * status, and a wrong shape throws LlmFormatError.
 */
#include "features/ai_advisor/domain/openai_chunk.h"

#include <gtest/gtest.h>

#include "features/ai_advisor/llm_test_events.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::delta;
using testing::usage;

TEST(OpenAiChunkTest, ReadsTheFirstChoicesDeltaElseTheUsage) {
  struct Case {
    std::string payload;
    std::optional<LlmEvent> expected;
  };
  // Unlike the Anthropic parser, empty content here gives nothing rather than an empty delta. An
  // empty usage object still gives a usage event with both counts absent, while a null usage gives
  // nothing. A null error field is ignored.
  const std::vector<Case> cases = {
      {R"({"choices":[{"index":0,"delta":{"content":"你"}}]})", delta("你")},
      {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", delta("a")},
      {R"({"choices":[{"delta":{"content":""}}]})", std::nullopt},
      {R"({"choices":[{"delta":{"role":"assistant"}}]})", std::nullopt},
      {R"({"choices":[{"delta":{"content":null},"finish_reason":"stop"}]})", std::nullopt},
      {R"({"choices":[{"delta":{"content":"x"}}],"usage":{"prompt_tokens":1,"completion_tokens":2}})", delta("x")},
      {R"({"choices":[],"usage":{"prompt_tokens":11,"completion_tokens":22}})", usage(11, 22)},
      {R"({"choices":[{"delta":{}}],"usage":{"prompt_tokens":11}})", usage(11, std::nullopt)},
      {R"({"usage":{"completion_tokens":5}})", usage(std::nullopt, 5)},
      {R"({"usage":{}})", usage(std::nullopt, std::nullopt)},
      {R"({"usage":null})", std::nullopt},
      {R"({"error":null,"choices":[{"delta":{"content":"ok"}}]})", delta("ok")},
      {R"({"id":"x","object":"chat.completion.chunk"})", std::nullopt},
      {"keep-alive", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseOpenAiChunk(c.payload), c.expected) << c.payload;
}

TEST(OpenAiChunkTest, AnErrorObjectIsAnLlmExceptionWithoutStatus) {
  struct Case {
    std::string payload;
    std::string text;  // the whole text form: no "HTTP" status in front
  };
  // An error object with no message makes the whole payload the text. An error also takes
  // precedence over content in the same chunk.
  const std::vector<Case> cases = {
      {R"({"error":{"message":"上下文过长","code":"context_length_exceeded"}})", "上下文过长"},
      {R"({"error":"overloaded"})", "overloaded"},
      {R"({"error":{"code":1},"choices":[{"delta":{"content":"x"}}]})",
       R"({"error":{"code":1},"choices":[{"delta":{"content":"x"}}]})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::thrownText<LlmException>([&] { parseOpenAiChunk(c.payload); }, "(none)"), c.text);
  }
}

// These are a non-object payload, a choice that is not an object, a token count written as a
// string, and a fractional token count.
TEST(OpenAiChunkTest, WrongShapesAreFormatErrors) {
  for (const char* payload : {"[1,2]", "42", R"({"choices":["text"]})",
                              R"({"usage":{"prompt_tokens":"12"}})", R"({"usage":{"completion_tokens":1.5}})"}) {
    EXPECT_THROW(parseOpenAiChunk(payload), LlmFormatError) << payload;
  }
}

}  // namespace
}  // namespace vellumar
