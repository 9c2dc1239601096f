#include "features/ai_advisor/domain/llm_payload.h"

#include <gtest/gtest.h>

#include <cstdio>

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

// Any run of 8 or more of the key's first characters is masked wherever it stands (the whole key
// is such a run); a shorter start of the key is no piece of it and stays, even at the end of a
// text still arriving: "asset" is a word, whatever the key begins with.
TEST(LlmPayloadTest, RunsOfTheKeysStartOfEightOrMoreAreMasked) {
  const std::string key = "sk-12345678abcdef";
  const std::pair<std::string, std::string> cases[] = {
      {"你的 key 是 sk-1234", "你的 key 是 sk-1234"},
      {"你的 key 是 sk-12345", "你的 key 是 ***"},
      {"你的 key 是 sk-12345678abcdef", "你的 key 是 ***"},
      {"前 13 位 sk-12345678ab，后面省略", "前 13 位 ***，后面省略"},
      {"sk-12345678abcdefsk-12345678abcdef", "******"},
      {"sk-12345678abcdefXsk-1234", "***Xsk-1234"},
      {"ssk-12345x", "s***x"},
      {"sk-1234sk-12345", "sk-1234***"},
      {"一句话 s", "一句话 s"},
      {"资产 assets", "资产 assets"},
      {"已作废 sk-12345678abcdef，另一个 sk-123", "已作废 ***，另一个 sk-123"},
      {"", ""},
  };
  for (const auto& [text, masked] : cases) {
    EXPECT_EQ(redactSecret(text, key), masked) << text;
    EXPECT_EQ(redactArrivingText(text, key), masked) << text;
  }
  EXPECT_EQ(redactArrivingText("短的 ab", "ab"), "短的 ab") << "no credential";
  EXPECT_EQ(redactArrivingText("无 key", ""), "无 key");
  // A key with characters beyond ASCII is masked whole characters at a time.
  EXPECT_EQ(redactSecret("钥匙是 密钥密钥x", "密钥密钥密钥"), "钥匙是 ***x");
  // 铁 begins with the same byte as 钥: the run ends before it, never inside it.
  EXPECT_EQ(redactSecret("钥匙是 密钥密钥密铁", "密钥密钥密钥"), "钥匙是 ***铁");
  // A cut never exposes what the masking took: the run is masked before the text is cut.
  EXPECT_EQ(redactAndCut(std::string(10, 'x') + "sk-12345678ab 之后", key, 12), std::string(10, 'x') + "**…");
  EXPECT_EQ(redactAndCut(std::string(10, 'x') + "sk-1234 之后", key, 14), std::string(10, 'x') + "sk-1…");
}

// The same masking for pieces as they arrive: wherever the text is split, and however finely, the
// settled part and the open end together are what masking the whole text gives.
TEST(LlmPayloadTest, ThePiecewiseMaskingMatchesTheWholeText) {
  const std::string key = "sk-12345678abcdef";
  const std::string texts[] = {
      "你的 key 是 sk-12345678abcdef，再说一遍：sk-12345678ab。\n- [ ] 作废 sk-12345678abcdef",
      "ssk-1234sk-12345678 sk-1 sk-12345678abcdefsk-12345678abcdef s",
      "资产 assets",
  };
  for (const std::string& text : texts) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      SecretRedactor masked(key);
      masked.append(std::string_view(text).substr(0, cut));
      EXPECT_EQ(masked.text(), redactSecret(text.substr(0, cut), key)) << cut;
      masked.append(std::string_view(text).substr(cut));
      EXPECT_EQ(masked.text(), redactSecret(text, key)) << cut;
      EXPECT_LT(masked.text().size() - masked.settled().size(), key.size()) << "the open end is shorter than the key";
    }
    SecretRedactor byByte(key);
    for (const char c : text) byByte.append(std::string_view(&c, 1));
    EXPECT_EQ(byByte.text(), redactSecret(text, key));
  }
}

// A body of another shape is kept as text, but a key written in JSON escapes is found in its
// decoded form and masked there; a body with nothing to mask keeps its escapes as they came.
TEST(LlmPayloadTest, AKeyInJsonEscapesIsMaskedInTheDecodedBody) {
  const std::string key = "sk-12345678abcdef";
  std::string escapedKey;
  for (const char c : key) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned char>(c));
    escapedKey += unit;
  }
  const std::pair<std::string, std::string> cases[] = {
      {R"({"detail":"Incorrect API key: )" + escapedKey + R"("})", R"({"detail":"Incorrect API key: ***"})"},
      {R"({"detail":"Key \u0073k-12345678ab\u002f\/ \ud83d\ude00 \"q\" \u0022 \n"})",
       R"({"detail":"Key ***// 😀 \"q\" \u0022 \n"})"},
      {R"({"detail":["sk-12345678ab", "\u0073k-1234"]})", R"({"detail":["***", "sk-1234"]})"},
      {R"(Unauthorized: \u0073k-12345678abcdef)", R"(Unauthorized: ***)"},
      {R"({"detail":"\u5bc6\u94a5\u9519\u8bef"})", R"({"detail":"\u5bc6\u94a5\u9519\u8bef"})"},
      {R"({"detail":"\u0073k-1234 \ud800"})", R"({"detail":"\u0073k-1234 \ud800"})"},
  };
  for (const auto& [body, shown] : cases) EXPECT_EQ(errorMessageFrom(body, key), shown) << body;
  // Without a key nothing is decoded.
  EXPECT_EQ(errorMessageFrom(cases[0].first), cases[0].first.substr(0, 300));
}

}  // namespace
}  // namespace vellumar
