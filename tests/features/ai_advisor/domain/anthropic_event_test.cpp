/*
 * Table tests for parseAnthropicEvent, which turns one streamed Anthropic event payload into an
 * optional LlmEvent. Text comes from content_block_delta, input tokens from message_start and
 * output tokens from message_delta. Every other event type, other delta kinds and text that is not
 * JSON give nothing. Error events and a refusal stop reason throw LlmException with no status in
 * its text. A field that is present but has the wrong type throws LlmFormatError.
 */
#include "features/ai_advisor/domain/anthropic_event.h"

#include <gtest/gtest.h>

#include "features/ai_advisor/llm_test_events.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::delta;
using testing::usage;

TEST(AnthropicEventTest, ReadsDeltasAndTokenCountsByType) {
  struct Case {
    std::string payload;
    std::optional<LlmEvent> expected;
  };
  // An empty text still counts as a delta. Input-JSON and thinking deltas, or a missing delta
  // object, give nothing. message_start gives only the input count and drops its output_tokens.
  // message_delta without usage gives nothing, even when it has a stop reason.
  const std::vector<Case> cases = {
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"你好"}})", delta("你好")},
      {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":""}})", delta("")},
      {R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})", std::nullopt},
      {R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hm"}})", std::nullopt},
      {R"({"type":"content_block_delta"})", std::nullopt},
      {R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":25,"output_tokens":1}}})",
       usage(25, std::nullopt)},
      {R"({"type":"message_start","message":{"id":"m"}})", std::nullopt},
      {R"({"type":"message_start"})", std::nullopt},
      {R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":15}})",
       usage(std::nullopt, 15)},
      {R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"}})", std::nullopt},
      {R"({"type":"ping"})", std::nullopt},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})", std::nullopt},
      {R"({"type":"content_block_stop","index":0})", std::nullopt},
      {R"({"type":"message_stop"})", std::nullopt},
      {R"({"type":"something_new","delta":{"type":"text_delta","text":"x"}})", std::nullopt},
      {R"({"no_type":true})", std::nullopt},
      {"not json", std::nullopt},
  };
  // The payload is printed on failure, so the failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(parseAnthropicEvent(c.payload), c.expected) << c.payload;
}

TEST(AnthropicEventTest, ErrorsAndRefusalsAreLlmExceptionsWithoutStatus) {
  struct Case {
    std::string payload;
    std::string text;  // the whole text form: no "HTTP" status in front
  };
  // When the error object has no message, the whole payload becomes the text.
  const std::vector<Case> cases = {
      // A refusal wins over the usage of the same event.
      {R"({"type":"message_delta","delta":{"stop_reason":"refusal"},"usage":{"output_tokens":3}})",
       "模型拒绝回答本次请求，可以换个模型或调整问题再试"},
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", "Overloaded"},
      {R"({"type":"error","error":{"type":"api_error"}})", R"({"type":"error","error":{"type":"api_error"}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::thrownText<LlmException>([&] { parseAnthropicEvent(c.payload); }, "(none)"), c.text);
  }
}

// An absent field gives nothing, but a present field of the wrong shape is an error. Here that is
// a non-object payload, a missing or numeric text in a text delta, a token count written as a
// string, or a fractional token count.
TEST(AnthropicEventTest, WrongShapesAreFormatErrors) {
  for (const char* payload : {"[]", R"({"type":"content_block_delta","delta":{"type":"text_delta"}})",
                              R"({"type":"content_block_delta","delta":{"type":"text_delta","text":7}})",
                              R"({"type":"message_start","message":{"usage":{"input_tokens":"25"}}})",
                              R"({"type":"message_delta","usage":{"output_tokens":-0.5}})"}) {
    EXPECT_THROW(parseAnthropicEvent(payload), LlmFormatError) << payload;
  }
}

}  // namespace
}  // namespace vellumar
