/*
 * Exercises HttpClient against a LocalHttpServer running in the same process, covering plain
 * sends, header rules, redirects, time-outs, streaming, cancellation and downloads. Each test
 * registers handlers on the server, starts it, then drives a client built from HttpClientOptions.
 * Failures surface as HttpError, and the tests compare its kind. Handlers that must hang or stall
 * wait on the server's shutdownGate or on a Gate of the test's own. stream takes a body handler
 * whose return value says whether to go on, an optional CancelToken and an optional head handler
 * that runs before any body chunk.
 */
#include "core/net/http_client.h"
#include "features/update_check/domain/version.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/local_http_server.h"
#include "support/raw_request_recorder.h"
#include "support/test_env.h"

namespace vellumar::net {
namespace {

using namespace std::chrono_literals;
using vellumar::testing::Gate;
using vellumar::testing::LocalHttpServer;
using vellumar::testing::readFile;
using vellumar::testing::TempDir;

// Builds a client with short connect and receive time-outs, 2 s each unless given, so a case that
// hangs fails within seconds.
HttpClient fastClient(std::chrono::milliseconds receive = 2000ms, std::chrono::milliseconds connect = 2000ms) {
  HttpClientOptions o;
  o.connectTimeout = connect;
  o.receiveTimeout = receive;
  return HttpClient(o);
}

// Returns the kind of the HttpError the call throws. If the call returns normally, it records a
// test failure and yields Unknown, so a missing throw cannot pass even where Unknown is expected.
// Other exception types propagate out.
HttpErrorKind errorKindOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const HttpError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no HttpError was thrown";
  return HttpErrorKind::Unknown;
}


// Sorted, so a test can compare the listing with a fixed vector whatever order the directory
// yields. Downloads use it to show that no temporary file stays behind.
std::vector<std::string> folderEntries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HttpClientTest, SendsRequestAndReadsStatusHeadersAndBody) {
  LocalHttpServer http;
  http.server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Seen-Agent", req.get_header_value("User-Agent"));
    res.set_header("X-Seen-Token", req.get_header_value("X-Token"));
    res.set_content("hello", "text/plain");
  });
  http.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
  });
  http.start();

  HttpClientOptions options;
  options.userAgent = "Vellumar-test/9";
  HttpClient client(options);
  HttpRequest get = HttpRequest::get(http.url("/echo"));
  get.headers.emplace_back("X-Token", "abc");
  const HttpResponse r = client.send(get);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.body, "hello");
  // Header lookup ignores case: the server's X-Seen-Agent is found as x-seen-agent, and
  // X-Seen-Token as X-SEEN-TOKEN. The first check also shows options.userAgent reaching the
  // server.
  EXPECT_EQ(r.header("x-seen-agent").value_or(""), "Vellumar-test/9");
  EXPECT_EQ(r.header("X-SEEN-TOKEN").value_or(""), "abc");
  EXPECT_EQ(r.header("content-type").value_or(""), "text/plain");
  EXPECT_FALSE(r.header("X-Absent").has_value());
  EXPECT_FALSE(r.stopped);

  // The server echoes "content type|body", which proves both the body and its Content-Type were
  // sent.
  const HttpResponse p = client.send(HttpRequest::post(http.url("/echo"), "{\"a\":1}", "application/json"));
  EXPECT_EQ(p.status, 201);
  EXPECT_EQ(p.body, "application/json|{\"a\":1}");
}

TEST(HttpClientTest, SendsHeadersWithEmptyValuesAndRefusesLineBreaks) {
  {
    vellumar::testing::RawRequestRecorder raw;
    HttpRequest request = HttpRequest::get(raw.base() + "/h");
    request.headers = {{"X-Empty", ""}, {"X-Blank", "  "}, {"X-Full", "v"}};
    EXPECT_EQ(fastClient().send(request).status, 200);
    const std::string sent = raw.request();
    // An empty or whitespace-only value goes out as the bare name and colon, with nothing after
    // it. A real value follows one space. The headers keep the order they were given in.
    EXPECT_NE(sent.find("\r\nX-Empty:\r\nX-Blank:\r\nX-Full: v\r\n"), std::string::npos) << sent;
  }

  LocalHttpServer http;
  std::atomic<int> requests{0};
  http.server().Get("/h", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("ok", "text/plain");
  });
  http.start();
  // Each set has a CR or LF in a value or a name, or an empty name. Every one must be refused with
  // Unknown before anything reaches the server, and the error detail must not echo the value.
  for (const HttpHeaders& bad : {HttpHeaders{{"X-Key", "secret\r\nX-Injected: 1"}}, HttpHeaders{{"X-Key", "a\nb"}},
                                 HttpHeaders{{"X-A: b\r\nX-C", "d"}}, HttpHeaders{{"", "v"}}}) {
    HttpRequest smuggling = HttpRequest::get(http.url("/h"));
    smuggling.headers = bad;
    try {
      fastClient().send(smuggling);
      ADD_FAILURE() << "sent";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpErrorKind::Unknown);
      EXPECT_EQ(std::string(e.detail()).find("secret"), std::string::npos);
    }
  }
  EXPECT_EQ(requests.load(), 0);  // none of them left the machine
}

TEST(HttpClientTest, DefaultUserAgentNamesTheProgram) {
  LocalHttpServer http;
  http.server().Get("/ua", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("User-Agent"), "text/plain");
  });
  http.start();
  const HttpResponse r = HttpClient().send(HttpRequest::get(http.url("/ua")));
  // The program's one version, the one the update check compares and the about tab shows.
  EXPECT_EQ(r.body, std::string("Vellumar/") + kRunningVersion);
  // Pins the literal as well, so a change to kRunningVersion shows up in this test.
  EXPECT_EQ(r.body, "Vellumar/1.0.5");
}

TEST(HttpClientTest, ErrorStatusesAreAnswersNotFailures) {
  LocalHttpServer http;
  http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<html>not here</html>", "text/html");
  });
  http.start();
  // A 404 comes back as an ordinary response with its body, not as an HttpError; ok() is what
  // tells it apart.
  const HttpResponse r = fastClient().send(HttpRequest::get(http.url("/missing")));
  EXPECT_EQ(r.status, 404);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.body, "<html>not here</html>");
}

TEST(HttpClientTest, FollowsRedirectsUnlessTurnedOff) {
  LocalHttpServer http;
  http.server().Get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new", 302);
  });
  http.server().Get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Final", "yes");
    res.set_content("moved here", "text/plain");
  });
  http.server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd", 302);
  });
  http.start();

  const HttpResponse r = fastClient().send(HttpRequest::get(http.url("/old")));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "moved here");
  // The response reports the URL it finally came from, not the one requested.
  EXPECT_EQ(r.url, http.url("/new"));
  EXPECT_EQ(r.header("X-Final").value_or(""), "yes");
  EXPECT_FALSE(r.header("Location").has_value());  // only the final answer's headers

  HttpClientOptions noFollow;
  noFollow.followRedirects = false;
  // With following turned off, the 302 itself is the answer, and its relative Location is kept as
  // the server sent it.
  const HttpResponse kept = HttpClient(noFollow).send(HttpRequest::get(http.url("/old")));
  EXPECT_EQ(kept.status, 302);
  EXPECT_EQ(kept.header("Location").value_or(""), "/new");

  // A redirect may only lead to the web.
  EXPECT_THROW(fastClient().send(HttpRequest::get(http.url("/to-file"))), HttpError);
}

// Three shapes of slow server: no byte at all, a stall in mid-body, and many small chunks with
// short gaps between them.
TEST(HttpClientTest, ReceiveTimeoutMeansNoByteForThatLong) {
  LocalHttpServer http;
  Gate& released = http.shutdownGate();
  // Never answers.
  http.server().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.set_content("late", "text/plain");
  });
  // Answers, then stops in the middle of the body.
  http.server().Get("/half", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write("first", 5);
      released.wait();
      sink.done();
      return true;
    });
  });
  // Slow but steady: a byte every 20 ms for longer than the time-out in total.
  http.server().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      // The offset counts the bytes already written, so the body ends at exactly 30 'x'
      // characters.
      if (offset >= 30) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(20ms);
      sink.write("x", 1);
      return true;
    });
  });
  http.start();

  const HttpClient client = fastClient(300ms);
  // With a 300 ms receive time-out, /silent must end as ReceiveTimeout rather than hang on the
  // handler.
  EXPECT_EQ(errorKindOf([&] { client.send(HttpRequest::get(http.url("/silent"))); }),
            HttpErrorKind::ReceiveTimeout);
  std::string seen;
  EXPECT_EQ(errorKindOf([&] {
              client.stream(HttpRequest::get(http.url("/half")), [&](std::string_view c) {
                seen.append(c);
                return true;
              });
            }),
            HttpErrorKind::ReceiveTimeout);
  // The chunk delivered before the stall stays delivered; the time-out then throws from stream.
  EXPECT_EQ(seen, "first");

  const HttpResponse slow = fastClient(2000ms).send(HttpRequest::get(http.url("/trickle")));
  EXPECT_EQ(slow.body, std::string(30, 'x'));
}

TEST(HttpClientTest, ErrorKindNamesAreStable) {
  // The names are fixed strings. what() of an HttpError gives the kind's name, not its detail "x".
  EXPECT_STREQ(httpErrorKindName(HttpErrorKind::ConnectionTimeout), "connectionTimeout");
  EXPECT_STREQ(httpErrorKindName(HttpErrorKind::ReceiveTimeout), "receiveTimeout");
  EXPECT_STREQ(httpErrorKindName(HttpErrorKind::ConnectionError), "connectionError");
  EXPECT_STREQ(httpErrorKindName(HttpErrorKind::Cancelled), "cancelled");
  EXPECT_STREQ(httpErrorKindName(HttpErrorKind::Unknown), "unknown");
  EXPECT_STREQ(HttpError(HttpErrorKind::ReceiveTimeout, "x").what(), "receiveTimeout");
}

TEST(HttpClientTest, RefusedConnectionIsAConnectionError) {
  // A port that was just free: nothing listens there.
  int port = 0;
  {
    LocalHttpServer probe;
    probe.start();
    // The port is read while the probe is alive; the probe's scope ends before the connect, so
    // nothing listens there.
    port = probe.port();
  }
  const HttpClient client = fastClient();
  EXPECT_EQ(errorKindOf([&] {
              client.send(HttpRequest::get("http://127.0.0.1:" + std::to_string(port) + "/x"));
            }),
            HttpErrorKind::ConnectionError);
}

TEST(HttpClientTest, ConnectTimeoutWhenTheHandshakeNeverCompletes) {
  // A listening socket whose accept queue is full: further handshakes are left unanswered.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The backlog is 0, and the four connects below are never accepted, so they occupy the queue.
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking so that connect returns at once instead of waiting on the full queue. The
    // sockets stay open until after the call under test.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(s);
  }
  std::this_thread::sleep_for(50ms);

  // Connect time-out 300 ms, receive time-out 5 s: the call must end in the connect phase as
  // ConnectionTimeout, not as a refusal or a receive time-out.
  const HttpClient client = fastClient(5000ms, 300ms);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  const HttpErrorKind kind = errorKindOf([&] { client.send(HttpRequest::get(url)); });
  // The fillers and the listener are closed before the check, so the descriptors are released
  // whatever the result.
  for (int s : fillers) ::close(s);
  ::close(listener);
  EXPECT_EQ(kind, HttpErrorKind::ConnectionTimeout);
}

TEST(HttpClientTest, StreamsTheBodyChunkByChunk) {
  LocalHttpServer http;
  Gate firstChunkSeen;
  http.server().Get("/events", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Stream", "1");
    res.set_chunked_content_provider("text/event-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("data: one\n\n", 11);
        return true;
      }
      // The next event only leaves once the client has handled the first one.
      if (!firstChunkSeen.wait(10s)) return false;
      sink.write("data: two\n\n", 11);
      sink.done();
      return true;
    });
  });
  http.start();

  std::vector<std::string> chunks;
  int headStatus = 0;
  std::string headStream;
  // Arguments: the request, the body handler, a default CancelToken, then a head handler that sees
  // status and headers before the body starts.
  const HttpResponse r = fastClient().stream(
      HttpRequest::get(http.url("/events")),
      [&](std::string_view chunk) {
        chunks.emplace_back(chunk);
        firstChunkSeen.open();
        return true;
      },
      CancelToken(),
      [&](const HttpResponse& head) {
        // The head handler runs before any chunk has reached the body handler.
        EXPECT_TRUE(chunks.empty());
        headStatus = head.status;
        headStream = head.header("X-Stream").value_or("");
        return true;
      });
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(headStatus, 200);
  EXPECT_EQ(headStream, "1");
  // Streamed chunks go only to the handler, so the returned response carries no body.
  EXPECT_TRUE(r.body.empty());
  // The second event leaves only after the first chunk was handled, so at least two chunks arrive.
  // Chunk boundaries may still split differently, hence the check on the concatenation.
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(chunks.front(), "data: one\n\n");
  std::string all;
  for (const auto& c : chunks) all += c;
  EXPECT_EQ(all, "data: one\n\ndata: two\n\n");
}

TEST(HttpClientTest, HandlersCanStopAnEndlessStream) {
  LocalHttpServer http;
  Gate& shutdown = http.shutdownGate();
  http.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      // The provider writes "tick" about every millisecond until the shutdown gate opens or a
      // write fails.
      if (shutdown.isOpen()) return false;
      std::this_thread::sleep_for(1ms);
      return sink.write("tick\n", 5);
    });
  });
  http.start();

  int calls = 0;
  // Returning false on the third chunk stops the transfer. The result is an ordinary response
  // marked stopped, with status 200, not an error.
  const HttpResponse r = fastClient().stream(HttpRequest::get(http.url("/endless")), [&](std::string_view) {
    return ++calls < 3;
  });
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(calls, 3);

  // The head handler may refuse the answer before any body arrives.
  int bodyCalls = 0;
  // A head handler returning false stops the call before the body handler is ever called.
  const HttpResponse refused = fastClient().stream(
      HttpRequest::get(http.url("/endless")), [&](std::string_view) { return ++bodyCalls > 0; },
      CancelToken(), [](const HttpResponse&) { return false; });
  EXPECT_TRUE(refused.stopped);
  EXPECT_EQ(bodyCalls, 0);
}

TEST(HttpClientTest, ExceptionsFromHandlersReachTheCaller) {
  LocalHttpServer http;
  http.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("abc", "text/plain"); });
  http.start();
  // An exception from the body handler reaches the caller as it was thrown, not wrapped in an
  // HttpError.
  EXPECT_THROW(fastClient().stream(HttpRequest::get(http.url("/x")),
                                   [](std::string_view) -> bool { throw std::logic_error("bad event"); }),
               std::logic_error);
}

TEST(HttpClientTest, CancelFromAnotherThreadReturnsPromptly) {
  LocalHttpServer http;
  Gate requestArrived;
  Gate& shutdown = http.shutdownGate();
  http.server().Get("/wait", [&](const httplib::Request&, httplib::Response& res) {
    requestArrived.open();
    shutdown.wait();
    res.set_content("never", "text/plain");
  });
  http.start();

  // Both time-outs are 60 s, so only the token can end the call within the 10 s checked below.
  const HttpClient client = fastClient(60s, 60s);  // no time-out can end it
  CancelToken token;
  std::thread canceller([&] {
    // Waits until the request is at the server, so the cancel lands while the call is blocked
    // waiting for the answer.
    requestArrived.wait(10s);
    token.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  const HttpErrorKind kind = errorKindOf([&] { client.send(HttpRequest::get(http.url("/wait")), token); });
  const auto took = std::chrono::steady_clock::now() - started;
  canceller.join();
  EXPECT_EQ(kind, HttpErrorKind::Cancelled);
  EXPECT_LT(took, 10s);

  // A token cancelled beforehand stops the call before any request.
  EXPECT_EQ(errorKindOf([&] { client.send(HttpRequest::get(http.url("/wait")), token); }),
            HttpErrorKind::Cancelled);
}

TEST(HttpClientTest, DownloadsUnderATemporaryNameWithProgress) {
  LocalHttpServer http;
  // 200000 bytes, so progress can be reported several times. Each report must grow, and the last
  // must equal the full size.
  const std::string payload(200000, 'z');
  http.server().Get("/file.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/octet-stream");
  });
  http.server().Get("/gone.bin", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such release", "text/plain");
  });
  http.start();

  TempDir dir;
  const auto target = dir / "release.bin";
  std::vector<std::pair<int64_t, int64_t>> progress;
  bool targetAbsentDuringTransfer = true;
  const HttpResponse r = fastClient().download(HttpRequest::get(http.url("/file.bin")), target,
                                               [&](int64_t got, int64_t total) {
                                                 progress.emplace_back(got, total);
                                                 // The target name must not exist while progress is
                                                 // reported: the body is written under another name
                                                 // and appears under the target only at the end.
                                                 if (std::filesystem::exists(target)) targetAbsentDuringTransfer = false;
                                               });
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.empty());
  EXPECT_TRUE(targetAbsentDuringTransfer);
  EXPECT_EQ(readFile(target), payload);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, static_cast<int64_t>(payload.size()));
  for (std::size_t i = 0; i < progress.size(); ++i) {
    // The server sends a length, so every report carries the full total of 200000.
    EXPECT_EQ(progress[i].second, static_cast<int64_t>(payload.size()));
    if (i > 0) {
      EXPECT_GT(progress[i].first, progress[i - 1].first);
    }
  }
  // Only the finished file remains; the temporary name is gone.
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"release.bin"});

  const auto other = dir / "other.bin";
  // A 404 download writes no file, and returns its body in the response instead.
  const HttpResponse missing = fastClient().download(HttpRequest::get(http.url("/gone.bin")), other);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "no such release");
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"release.bin"});
}

TEST(HttpClientTest, CancelledDownloadLeavesNoFileAndKeepsTheOldOne) {
  LocalHttpServer http;
  Gate& shutdown = http.shutdownGate();
  http.server().Get("/big.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
      if (shutdown.isOpen()) return false;
      std::this_thread::sleep_for(1ms);
      return sink.write("0123456789", 10);
    });
  });
  http.start();

  TempDir dir;
  const auto target = dir / "release.bin";
  { std::ofstream(target) << "previous"; }
  CancelToken token;
  const HttpErrorKind kind = errorKindOf([&] {
    fastClient().download(HttpRequest::get(http.url("/big.bin")), target,
                          [&](int64_t got, int64_t total) {
                            // A chunked answer carries no length, so the total is reported as -1.
                            EXPECT_EQ(total, -1);
                            // Cancels after at least 50 of the endless body's bytes have been
                            // received.
                            if (got >= 50) token.cancel();
                          },
                          token);
  });
  EXPECT_EQ(kind, HttpErrorKind::Cancelled);
  // The cancelled download leaves the earlier file as it was and leaves no temporary file beside
  // it.
  EXPECT_EQ(readFile(target), "previous");
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"release.bin"});
}

}  // namespace
}  // namespace vellumar::net
