#include "features/ai_advisor/domain/llm_payload.h"

#include <gtest/gtest.h>

#include "core/utils/text.h"
#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {
namespace {

TEST(LlmPayloadTest, ErrorMessageTakesItsSourcesInOrder) {
  struct Case {
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"error":{"message":"M","type":"invalid_request_error"}})", "M"},
      {R"({"error":"M"})", "M"},
      {R"({"message":"M"})", "M"},
      {R"({"error":{"code":1},"message":"M"})", "M"},           // no message in the error object
      {R"({"error":{"message":null},"message":"M"})", "M"},     // a null message counts as none
      {R"({"error":{"message":"inner"},"message":"outer"})", "inner"},
      {R"({"error":"text","message":"outer"})", "text"},
      {R"({"error":{"message":429}})", "429"},                  // a number in its text form
      {R"({"error":{"message":{"a":[1,true]}}})", R"({"a":[1,true]})"},
      {R"({"message":false})", "false"},
      {R"({"error":{"code":1}})", R"({"error":{"code":1}})"},   // nothing usable: the body itself
      {R"({"error":null,"message":null})", R"({"error":null,"message":null})"},
      {R"({"error":5})", R"({"error":5})"},
      {R"(["error","message"])", R"(["error","message"])"},
      {R"("just a JSON text")", R"("just a JSON text")"},
      {"<html>Bad Gateway</html>", "<html>Bad Gateway</html>"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(errorMessageFrom(c.body), c.expected) << c.body;
}

TEST(LlmPayloadTest, LongBodiesAreCutAt300Utf16Units) {
  const std::string exactly300(300, 'x');
  EXPECT_EQ(errorMessageFrom(exactly300), exactly300);
  const std::string long500(500, 'y');
  EXPECT_EQ(errorMessageFrom(long500), std::string(300, 'y') + "…");

  // Chinese characters are one unit each.
  std::string chinese;
  for (int i = 0; i < 301; ++i) chinese += "错";
  const std::string cutChinese = errorMessageFrom(chinese);
  EXPECT_EQ(text::utf16Length(cutChinese), 301u);  // 300 + the ellipsis
  EXPECT_EQ(cutChinese.substr(cutChinese.size() - 3), "…");

  // An emoji (two units) straddling the 300th unit is left out whole, never split.
  const std::string straddling = std::string(299, 'z') + "😀" + std::string(200, 'z');
  EXPECT_EQ(errorMessageFrom(straddling), std::string(299, 'z') + "…");
  // Ending exactly at unit 300 it stays.
  const std::string fitting = std::string(298, 'z') + "😀" + std::string(200, 'z');
  EXPECT_EQ(errorMessageFrom(fitting), std::string(298, 'z') + "😀…");
  // 299 ASCII + one emoji is 301 units: too long.
  EXPECT_EQ(errorMessageFrom(std::string(299, 'z') + "😀"), std::string(299, 'z') + "…");
}

TEST(LlmPayloadTest, PayloadObjectSkipsNonJsonAndRefusesOtherJson) {
  EXPECT_FALSE(payloadObject("").has_value());
  EXPECT_FALSE(payloadObject("keep-alive").has_value());
  EXPECT_FALSE(payloadObject("{\"a\":").has_value());
  ASSERT_TRUE(payloadObject("{\"a\":1}").has_value());
  EXPECT_EQ((*payloadObject("{\"a\":1}"))["a"], 1);
  for (const char* other : {"[1]", "\"text\"", "42", "null", "true"}) {
    EXPECT_THROW(payloadObject(other), LlmFormatError) << other;
  }
}

TEST(LlmPayloadTest, TokenCountsAreIntegersOrAbsent) {
  const auto usage = nlohmann::json::parse(
      R"({"n":12,"zero":0,"null":null,"float":12.0,"text":"12","big":18446744073709551615,"neg":-1})");
  EXPECT_EQ(tokenCount(usage, "n"), 12);
  EXPECT_EQ(tokenCount(usage, "zero"), 0);
  EXPECT_EQ(tokenCount(usage, "neg"), -1);
  EXPECT_EQ(tokenCount(usage, "missing"), std::nullopt);
  EXPECT_EQ(tokenCount(usage, "null"), std::nullopt);
  for (const char* bad : {"float", "text", "big"}) EXPECT_THROW(tokenCount(usage, bad), LlmFormatError) << bad;
}

TEST(LlmPayloadTest, ExceptionTextFormAndRedaction) {
  EXPECT_STREQ(LlmException("余额不足").what(), "余额不足");
  const LlmException refused("M", 400);
  EXPECT_EQ(refused.text(), "HTTP 400：M");
  EXPECT_EQ(refused.message(), "M");
  EXPECT_EQ(refused.statusCode(), 400);
  EXPECT_EQ(errorText(std::make_exception_ptr(refused)), "HTTP 400：M");
  EXPECT_EQ(errorText(std::make_exception_ptr(LlmFormatError("x"))), "响应内容格式错误：x");
  EXPECT_EQ(errorText(std::make_exception_ptr(42)), "未知错误");
  EXPECT_EQ(errorText(nullptr), "");

  EXPECT_EQ(redactSecret("bad key sk-12345678 and sk-12345678!", "sk-12345678"), "bad key *** and ***!");
  EXPECT_EQ(redactSecret("a short key abc", "abc"), "a short key abc");
  EXPECT_EQ(redactSecret("nothing", ""), "nothing");
  // A key made of the mask's own characters cannot loop.
  EXPECT_EQ(redactSecret("********", "********"), "***");
}

TEST(LlmPayloadTest, ArrivingTextHoldsBackWhatMayBeTheStartOfTheKey) {
  const std::string key = "sk-12345678";
  EXPECT_EQ(redactArrivingText("你的 key 是 sk-1234", key), "你的 key 是 ");
  EXPECT_EQ(redactArrivingText("你的 key 是 sk-12345678", key), "你的 key 是 ***");
  EXPECT_EQ(redactArrivingText("一句话 s", key), "一句话 ") << "held until the next piece shows what it is";
  EXPECT_EQ(redactArrivingText("一句话 sx", key), "一句话 sx");
  EXPECT_EQ(redactArrivingText("已作废 sk-12345678，另一个 sk-123", key), "已作废 ***，另一个 ");
  EXPECT_EQ(redactArrivingText("短的 ab", "ab"), "短的 ab") << "no credential, nothing held";
  EXPECT_EQ(redactArrivingText("无 key", ""), "无 key");
}

}  // namespace
}  // namespace vellumar
