/*
 * Checks the exchange-rate fetch. cnyPerUnitText turns a quote of units per yuan into six-decimal
 * text for yuan per unit, and parseErApi picks the requested codes out of a decoded answer.
 * fxServiceHost takes the host out of a service address, and fetchCnyPerUnit asks the service over
 * HTTP and parses its answer the same way. The server tests use a local service from
 * FxServiceFake: status_, body_, contentType_ and stall_ shape its answer, and requests_ counts
 * the requests it receives. Each failure checked here comes out as a StateError whose text names
 * the cause.
 */
#include "features/settings/data/fx_fetcher.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/test_env.h"
#include "features/settings/data/fx_service_fake.h"
#include "support/local_http_server.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vellumar::testing::LocalHttpServer;

// Returns the StateError text the call throws, or the given placeholder if it throws none.
std::string stateErrorOf(const std::function<void()>& call) {
  return testing::thrownText<StateError>(call, "(no StateError)");
}

TEST(FxFetcherTest, QuoteBecomesCnyPerUnitWithSixDecimals) {
  struct Case {
    json quote;
    std::optional<std::string> expected;
  };
  // Each expected text is 1 divided by the quote, rounded to six decimals: 1/0.14 = 7.1428571...
  // gives 7.142857, and 1/1.5 = 0.6666... rounds to 0.666667. Numeric strings are read too, with
  // blanks trimmed and exponent form allowed. Zero, negatives, commas, empty text, null, arrays,
  // objects and booleans give no value.
  const std::vector<Case> cases = {
      {0.125, "8.000000"},
      {3, "0.333333"},
      {1.5, "0.666667"},
      {0.14, "7.142857"},
      {json("0.14"), "7.142857"},
      {json(" 0.125\t"), "8.000000"},
      {7.1, "0.140845"},
      {3000000, "0.000000"},  // a reciprocal below 0.0000005
      {1e-05, "100000.000000"},
      {json("1E2"), "0.010000"},
      {0, std::nullopt},
      {-2, std::nullopt},
      {json("0"), std::nullopt},
      {json("abc"), std::nullopt},
      {json("1,5"), std::nullopt},
      {json(""), std::nullopt},
      {json(nullptr), std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object({{"a", 1}}), std::nullopt},
      {true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cnyPerUnitText(c.quote), c.expected) << c.quote.dump();
  }
}

TEST(FxFetcherTest, ReadsRequestedCodesOnly) {
  const json body = {{"result", "success"},
                     {"rates", {{"CNY", 1}, {"USD", 0.14}, {"EUR", 0.125}, {"JPY", "21.0"}, {"XXX", 0}}}};
  // Codes are trimmed and repeated ones count once. Empty codes, CNY, codes the answer lacks and
  // the zero quote for XXX give no entry, and JPY, quoted but not asked for, is ignored. USDT and
  // USDC both take the USD quote.
  const auto out = parseErApi(body, {"USD", " USD ", "USD", "EUR", "USDT", "USDC", "CNY", "", "  ", "GBP", "XXX"});
  const std::map<std::string, std::string> expected = {
      {"USD", "7.142857"}, {"EUR", "8.000000"}, {"USDT", "7.142857"}, {"USDC", "7.142857"}};
  EXPECT_EQ(out, expected);
}

TEST(FxFetcherTest, StableCoinsWithoutUsdQuoteAreLeftOut) {
  const json body = {{"result", "success"}, {"rates", {{"USDT", 0.5}, {"EUR", 0.125}}}};
  // The answer's own USDT quote of 0.5 is never used: with no USD quote, USDT gets no entry.
  const auto out = parseErApi(body, {"USDT", "EUR"});
  EXPECT_EQ(out, (std::map<std::string, std::string>{{"EUR", "8.000000"}}));
}

TEST(FxFetcherTest, RefusesAnswersThatAreNotSuccess) {
  // Each answer fails the same way: result is missing or is not the string success, or rates is
  // missing or is not an object.
  const std::vector<json> bodies = {
      {{"result", "error"}, {"rates", json::object()}},
      {{"rates", {{"USD", 0.14}}}},
      {{"result", "success"}},
      {{"result", "success"}, {"rates", json::array()}},
      {{"result", true}, {"rates", json::object()}},
      json::object(),
  };
  for (const json& b : bodies) {
    EXPECT_EQ(stateErrorOf([&] { parseErApi(b, {"USD"}); }), "result!=success") << b.dump();
  }
}

TEST(FxFetcherTest, HostOfTheServiceAddress) {
  // Only the host is kept; scheme, user part, port and path are dropped.
  EXPECT_EQ(fxServiceHost("https://open.er-api.com"), "open.er-api.com");
  EXPECT_EQ(fxServiceHost("http://127.0.0.1:8123/"), "127.0.0.1");
  EXPECT_EQ(fxServiceHost("https://user@rates.example.org:8443/api"), "rates.example.org");
}

class FxFetchServerTest : public ::testing::Test, protected testing::FxServiceFake {
 protected:
  // Points the fetch at the local service with both timeouts at two seconds, so a hung request
  // fails in bounded time.
  void SetUp() override {
    startFxService();
    options_.baseUrl = http_.base();
    options_.connectTimeout = 2000ms;
    options_.receiveTimeout = 2000ms;
  }

  std::string failureOf(const std::vector<std::string>& codes) {
    return stateErrorOf([&] { fetchCnyPerUnit(codes, options_); });
  }

  FxFetchOptions options_;
};

TEST_F(FxFetchServerTest, FetchesAllCodesInOneRequest) {
  body_ = R"({"result":"success","base_code":"CNY","rates":{"CNY":1,"USD":0.14,"EUR":0.125}})";
  // One request carries all four codes. GBP, absent from the answer, is left out, while USDT
  // follows USD.
  const auto out = fetchCnyPerUnit({"USD", "EUR", "USDT", "GBP"}, options_);
  EXPECT_EQ(out, (std::map<std::string, std::string>{
                     {"USD", "7.142857"}, {"EUR", "8.000000"}, {"USDT", "7.142857"}}));
  EXPECT_EQ(requests_.load(), 1);

  // A client passed in is used as it is; a trailing "/" on the address makes no double slash.
  options_.baseUrl = http_.base() + "/";
  // fxHttpClient builds a client from the same options; passed in, it still sends its request to
  // the service, which counts a second one.
  const net::HttpClient client = fxHttpClient(options_);
  EXPECT_EQ(fetchCnyPerUnit({"EUR"}, options_, &client).at("EUR"), "8.000000");
  EXPECT_EQ(requests_.load(), 2);
}

TEST_F(FxFetchServerTest, FailuresCarryTheirText) {
  status_ = 404;
  body_ = "<html>missing</html>";
  contentType_ = "text/html";
  // Any status other than 200 is reported as HTTP and the code, even at 503, where the body would
  // parse as a success.
  EXPECT_EQ(failureOf({"USD"}), "HTTP 404");

  status_ = 503;
  body_ = R"({"result":"success","rates":{"USD":0.14}})";
  EXPECT_EQ(failureOf({"USD"}), "HTTP 503");

  status_ = 200;
  body_ = "<!doctype html><html><body>rates</body></html>";
  // At status 200, these bodies are all reported as HTTP 200: HTML, an array, a bare string, a key
  // whose bytes are not valid UTF-8, and an empty body. The content type is still text/html for
  // all of them.
  EXPECT_EQ(failureOf({"USD"}), "HTTP 200");
  body_ = "[1,2,3]";
  EXPECT_EQ(failureOf({"USD"}), "HTTP 200");
  body_ = "\"success\"";
  EXPECT_EQ(failureOf({"USD"}), "HTTP 200");
  body_ = "{\"result\":\"success\",\"rates\":{\"U\xff\":1}}";
  EXPECT_EQ(failureOf({"USD"}), "HTTP 200");
  body_ = "";
  EXPECT_EQ(failureOf({"USD"}), "HTTP 200");

  body_ = R"({"result":"error","error-type":"unsupported-code"})";
  contentType_ = "application/json";
  // Only a JSON object answer reaches the result check, which names its own failure.
  EXPECT_EQ(failureOf({"USD"}), "result!=success");

  stall_ = true;
  // While the service holds back its answer, the shortened receive timeout ends the wait.
  options_.receiveTimeout = 200ms;
  EXPECT_EQ(failureOf({"USD"}), "receiveTimeout");
}

TEST(FxFetcherNetworkTest, NoServerIsAConnectionError) {
  // A server is started only to learn a free port and is destroyed at the end of the block, so
  // most likely nothing listens at the address below and the fetch cannot connect.
  int port = 0;
  {
    LocalHttpServer probe;
    probe.start();
    port = probe.port();
  }
  FxFetchOptions options;
  options.baseUrl = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(stateErrorOf([&] { fetchCnyPerUnit({"USD"}, options); }), "connectionError");
}

}  // namespace
}  // namespace vellumar
