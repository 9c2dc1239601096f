// Answers read into memory are bounded: a local server that sends without end (a body, one
// server-sent-events line, a stream of lines) is cut off with a clear failure after a bounded
// number of bytes, by every reader of the program: the HTTP client, the model services' event
// stream, the update check's mirror manifest and the exchange-rate service.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/net/http_client.h"
#include "features/ai_advisor/data/sse_transport.h"
#include "features/ai_advisor/domain/llm_types.h"
#include "features/settings/data/fx_fetcher.h"
#include "features/update_check/data/update_check.h"
#include "support/local_http_server.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;

constexpr std::size_t kChunk = 64 * 1024;

// Serves `path` with a body that never ends: the prefix once, then `unit` over and over. Counts
// what it managed to send.
class EndlessServer {
 public:
  EndlessServer(const std::string& path, std::string prefix, char unit, const char* type = "text/plain") {
    const auto handler = [this, prefix, unit, type](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(type, [this, prefix, unit](size_t offset, httplib::DataSink& sink) {
        if (http.shutdownGate().isOpen()) return false;
        std::string piece = offset == 0 ? prefix : std::string();
        piece.append(kChunk, unit);
        if (!sink.write(piece.data(), piece.size())) return false;
        sent += piece.size();
        return true;
      });
    };
    http.server().Get(path, handler);
    http.server().Post(path, handler);
    http.start();
  }
  LocalHttpServer http;
  std::atomic<std::size_t> sent{0};
};

net::HttpClientOptions fast() {
  net::HttpClientOptions o;
  o.connectTimeout = 2000ms;
  o.receiveTimeout = 2000ms;
  return o;
}

TEST(BoundedReads, TheHttpClientStopsABodyThatNeverEnds) {
  EndlessServer server("/latest.json", "{\"version\":\"", 'x');
  for (const std::size_t bound : {std::size_t(256 * 1024), net::HttpClientOptions::kDefaultMaxBodyBytes}) {
    net::HttpClientOptions o = fast();
    o.maxBodyBytes = bound;
    server.sent = 0;
    try {
      net::HttpClient(o).send(net::HttpRequest::get(server.http.url("/latest.json")));
      FAIL() << "an endless body was read to its end";
    } catch (const net::HttpError& e) {
      EXPECT_EQ(e.kind(), net::HttpErrorKind::TooLarge);
      EXPECT_STREQ(e.what(), "tooLarge");
      EXPECT_EQ(e.detail(), "the answer is larger than " + std::to_string(bound) + " bytes");
    }
    // Stopped at the bound, not long after (what the sockets hold on the way is the slack).
    EXPECT_LT(server.sent.load(), bound + 16 * 1024 * 1024) << bound;
  }
  // A body within the bound is read whole.
  LocalHttpServer small;
  small.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1000, 'y'), "text/plain");
  });
  small.start();
  net::HttpClientOptions o = fast();
  o.maxBodyBytes = 1000;
  EXPECT_EQ(net::HttpClient(o).send(net::HttpRequest::get(small.url("/ok"))).body, std::string(1000, 'y'));
}

TEST(BoundedReads, AModelServiceLineOrStreamWithoutEndIsStopped) {
  // One "data:" line that never ends.
  EndlessServer line("/v1/chat/completions", "data: {\"choices\":[{\"delta\":{\"content\":\"", 'a',
                     "text/event-stream");
  const auto http = buildHttpClient(fast());
  int payloads = 0;
  const auto none = [](const LlmEvent&) {};
  try {
    postSse(*http, line.http.url("/v1/chat/completions"), {}, nlohmann::ordered_json::object(), net::CancelToken(),
            [&](std::string_view) {
              ++payloads;
              return SsePayload{};
            },
            none);
    FAIL() << "an endless line was read to its end";
  } catch (const LlmException& e) {
    EXPECT_EQ(e.text(), "回复中的一行超过 4 MB，已停止接收");
  }
  EXPECT_EQ(payloads, 0);
  EXPECT_LT(line.sent.load(), SseDataLines::kDefaultMaxLineBytes + 16 * 1024 * 1024);

  // Lines of a sane length, but never an end and no text: the bytes around the text are bounded.
  EndlessServer lines("/v1/messages", "", '\n', "text/event-stream");
  try {
    postSse(*http, lines.http.url("/v1/messages"), {}, nlohmann::ordered_json::object(), net::CancelToken(),
            [](std::string_view) { return SsePayload{}; }, none);
    FAIL() << "an endless stream was read to its end";
  } catch (const LlmException& e) {
    EXPECT_EQ(e.text(), "回复中文字以外的数据超过 64 MB，已停止接收");
  }
  EXPECT_LT(lines.sent.load(), kReplyFramingBytes + 16 * 1024 * 1024);

  // The line splitter's own bound, as small as a test likes.
  SseDataLines bounded(16);
  const auto keep = [](std::string_view) { return true; };
  EXPECT_TRUE(bounded.feed("data: 0123456789\n", keep));
  EXPECT_THROW(bounded.feed("data: 0123456789ABC", keep), LlmException);
}

TEST(BoundedReads, AnEndlessManifestOrRateAnswerFailsTheCheckInsteadOfFillingMemory) {
  EndlessServer mirror("/vellumar/latest.json", "{\"version\":\"v", '9', "application/json");
  net::HttpClientOptions o = fast();
  const net::HttpClient client(o);
  try {
    fetchMirror(client, {mirror.http.base()}, net::CancelToken());
    FAIL() << "an endless manifest was read to its end";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "tooLarge");
  }
  EXPECT_LT(mirror.sent.load(), net::HttpClientOptions::kDefaultMaxBodyBytes + 16 * 1024 * 1024);

  EndlessServer rates("/v6/latest/CNY", "{\"result\":\"success\",\"rates\":{\"USD\":0.1", '1', "application/json");
  FxFetchOptions fx;
  fx.baseUrl = rates.http.base();
  fx.connectTimeout = 2000ms;
  fx.receiveTimeout = 2000ms;
  try {
    fetchCnyPerUnit({"USD"}, fx);
    FAIL() << "an endless rate answer was read to its end";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "tooLarge");
  }
}

}  // namespace
}  // namespace vellumar
