#pragma once
// The one HTTP client of the program, over libcurl. Every request goes through it: plain requests
// with the body in memory, streamed bodies handed over chunk by chunk (server-sent events), and
// downloads to a file with progress. Each call is blocking and meant for a worker thread; another
// thread stops it through a CancelToken. A client holds only its options, so one client may serve
// calls on several threads at once. Nothing here logs a request's headers, body or keys.
//
// Usage:
//   HttpClient client(options);                              // time-outs, redirects, User-Agent
//   HttpResponse r = client.send(HttpRequest::get(url));     // any status is an answer
//   client.stream(HttpRequest::post(url, json, "application/json"),
//                 [&](std::string_view chunk) { parser.feed(chunk); return !done; }, token);
//   client.download(HttpRequest::get(url), target, [&](int64_t got, int64_t total) { ... }, token);
// No answer at all (time-out, refused, cancelled) throws HttpError; what() names the kind.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumar::net {

// Shared by its copies: cancel() on any copy, from any thread, stops the transfers that use it.
class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { flag_->store(true); }
  bool isCancelled() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;

  static HttpRequest get(std::string url);
  static HttpRequest post(std::string url, std::string body, std::string contentType);
};

struct HttpResponse {
  int status = 0;          // of the final answer, after redirects
  HttpHeaders headers;     // of the final answer, in arrival order
  std::string body;        // empty for streamed transfers and completed downloads
  std::string url;         // the address that gave the final answer
  bool stopped = false;    // the chunk handler ended the transfer early

  bool ok() const { return status >= 200 && status <= 299; }
  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpClientOptions {
  std::chrono::milliseconds connectTimeout{10000};
  // Longest time without a single byte arriving once the connection stands.
  std::chrono::milliseconds receiveTimeout{10000};
  bool followRedirects = true;
  int maxRedirects = 10;
  // The most of a body send() keeps in memory: a larger answer (an endless one from a mirror or
  // anyone on a plain-HTTP path) fails with HttpErrorKind::TooLarge as soon as it passes this.
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
  static constexpr std::size_t kDefaultMaxBodyBytes = 8 * 1024 * 1024;
  std::string userAgent = defaultUserAgent();

  static std::string defaultUserAgent();
};

enum class HttpErrorKind {
  ConnectionTimeout,  // no connection within the connect time-out
  ReceiveTimeout,     // no byte within the receive time-out
  ConnectionError,    // name not resolved, connection refused or broken, TLS failure
  Cancelled,          // the cancel token was set
  TooLarge,           // the answer grew past the bound the caller set (maxBodyBytes, or its own)
  Unknown,
};

// "connectionTimeout", "receiveTimeout", "connectionError", "cancelled", "tooLarge", "unknown".
const char* httpErrorKindName(HttpErrorKind kind);

// A transfer that produced no complete answer. what() is the kind's name; detail() says more
// (never headers or keys).
class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, std::string detail);
  HttpErrorKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

 private:
  HttpErrorKind kind_;
  std::string detail_;
};

class HttpClient {
 public:
  // Returns false to stop the transfer; the call then returns normally with `stopped` set.
  using HeadHandler = std::function<bool(const HttpResponse& head)>;
  using ChunkHandler = std::function<bool(std::string_view chunk)>;
  // Bytes written so far and the announced total (-1 when the answer gives none).
  using ProgressHandler = std::function<void(int64_t received, int64_t total)>;

  explicit HttpClient(HttpClientOptions options = {});
  const HttpClientOptions& options() const { return options_; }

  // Any status is an answer; throws HttpError when there is none, or TooLarge when the body passes
  // options().maxBodyBytes (the transfer stops there).
  HttpResponse send(const HttpRequest& request, const CancelToken& cancel = CancelToken()) const;

  // The body goes to onChunk as it arrives, never into the response. onHead (optional) sees the
  // status and headers before the first chunk, or at the end when the body is empty. What onChunk
  // keeps is its own to bound; an exception it throws stops the transfer and passes on.
  HttpResponse stream(const HttpRequest& request, const ChunkHandler& onChunk,
                      const CancelToken& cancel = CancelToken(), const HeadHandler& onHead = {}) const;

  // Writes a 2xx body under a temporary name in the target's folder and renames it to `target`
  // once complete. Any other status leaves no file and keeps the (bounded) body in the response.
  // A failure or cancellation removes the temporary file and leaves an existing target untouched.
  HttpResponse download(const HttpRequest& request, const std::filesystem::path& target,
                        const ProgressHandler& onProgress = {},
                        const CancelToken& cancel = CancelToken()) const;

 private:
  HttpClientOptions options_;
};

}  // namespace vellumar::net
