/*
 * Runs HTTP requests through the runtime-loaded libcurl. One easy handle is driven inside a
 * private multi handle, so perform's loop checks cancellation and a receive time-out between short
 * polls. libcurl's header and body callbacks feed a Transfer, which hands the response head once
 * to a Sink before the first body chunk. The sink decides where bytes go: a bounded string for
 * send, caller handlers for stream, a temporary file for download. A handler's exception is stored
 * and rethrown after libcurl returns, and a sink's refusal stops the transfer and marks the
 * response stopped.
 */
#include "core/net/http_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "core/net/curl_library.h"
#include "core/storage/file_mode.h"

namespace vellumar::net {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for socket activity may last, so cancellation and the receive time-out are
// noticed promptly even while nothing arrives.
constexpr std::chrono::milliseconds kPollSlice{20};
// A refused download keeps at most this much of its body for the caller's error message.
constexpr std::size_t kMaxErrorBody = 64 * 1024;

// Only A to Z are folded, with no dependence on locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// Trailing CR and LF are stripped too, because header lines reach onHeaderLine with their line
// break.
std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Where the bytes of an answer go.
class Sink {
 public:
  virtual ~Sink() = default;
  // Called once, before the first byte of the body (or at the end when there is none).
  virtual bool head(const HttpResponse& response) { return true; }
  // Returning false stops the transfer. The chunk is never empty, because onBody returns before
  // calling data with zero bytes.
  virtual bool data(std::string_view chunk) = 0;
};

// State shared by one transfer's callbacks and by perform. libcurl holds its address as HEADERDATA
// and WRITEDATA, so it must outlive the easy handle.
struct Transfer {
  const CurlLibrary* curl = nullptr;
  CURL* easy = nullptr;
  Sink* sink = nullptr;
  HttpResponse response;
  // Makes sure the sink's head runs at most once, whether it is triggered by the first body chunk
  // or by the end of the transfer.
  bool headDelivered = false;
  bool stoppedBySink = false;
  std::exception_ptr failure;  // thrown by a handler; rethrown after curl is done
  Clock::time_point lastByte;

  // Reads the status code and the effective URL after redirects. It runs again at the end, so the
  // response reports what libcurl saw last.
  void fillHead() {
    long code = 0;
    curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    response.status = static_cast<int>(code);
    char* url = nullptr;
    if (curl->easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) response.url = url;
  }

  // False stops the transfer.
  bool deliverHead() {
    if (headDelivered) return true;
    headDelivered = true;
    fillHead();
    // Exceptions must not cross libcurl's C frames, so the exception is stored and the transfer
    // stopped instead.
    try {
      if (!sink->head(response)) {
        stoppedBySink = true;
        return false;
      }
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
    return true;
  }
};

size_t onHeaderLine(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastByte = Clock::now();
  std::string_view line(buffer, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer begins (after a redirect or a 100 Continue): only the last one's headers count.
    t->response.headers.clear();
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  // Headers are kept in arrival order, duplicates included.
  t->response.headers.emplace_back(std::string(trimAscii(line.substr(0, colon))),
                                   std::string(trimAscii(line.substr(colon + 1))));
  return n;
}

size_t onBody(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastByte = Clock::now();
  // The head reaches the sink on the first body callback. Returning 0 instead of n makes libcurl
  // abort the transfer with a write error.
  if (!t->deliverHead()) return 0;
  if (n == 0) return 0;
  try {
    if (!t->sink->data(std::string_view(buffer, n))) {
      t->stoppedBySink = true;
      return 0;
    }
  } catch (...) {
    t->failure = std::current_exception();
    return 0;
  }
  return n;
}

// A time-out counts as a receive time-out only after a connection was made. Any code not listed
// becomes Unknown.
HttpErrorKind kindOf(CURLcode code, bool connected) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? HttpErrorKind::ReceiveTimeout : HttpErrorKind::ConnectionTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
      return HttpErrorKind::ConnectionError;
    default:
      return HttpErrorKind::Unknown;
  }
}

// Owners that release the libcurl objects on every exit path. The handle is made in the member
// initializer and may be null, which perform checks.
struct EasyHandle {
  const CurlLibrary& curl;
  CURL* h = curl.easy_init();
  ~EasyHandle() { if (h) curl.easy_cleanup(h); }
};
struct MultiHandle {
  const CurlLibrary& curl;
  CURLM* h = curl.multi_init();
  ~MultiHandle() { if (h) curl.multi_cleanup(h); }
};
struct HeaderList {
  const CurlLibrary& curl;
  curl_slist* list = nullptr;
  ~HeaderList() { if (list) curl.slist_free_all(list); }
  void add(const std::string& line) { list = curl.slist_append(list, line.c_str()); }
};

// Runs one request to its end and returns the response without a body, since the sink has taken
// the bytes. It throws HttpError for cancellation, time-outs, a malformed header and libcurl
// failures, and rethrows whatever a sink threw.
HttpResponse perform(const HttpClientOptions& options, const HttpRequest& request, Sink& sink,
                     const CancelToken& cancel) {
  if (cancel.isCancelled()) throw HttpError(HttpErrorKind::Cancelled, "cancelled before start");

  // Everything libcurl points to is declared before the handles, so it outlives them.
  const CurlLibrary& curl = CurlLibrary::get();
  // libcurl writes its detailed message here, and that text is preferred over easy_strerror.
  char errorText[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.curl = &curl;
  HeaderList headers{curl};
  EasyHandle easy{curl};
  MultiHandle multi{curl};
  if (!easy.h || !multi.h) throw HttpError(HttpErrorKind::Unknown, "libcurl initialisation failed");
  CURL* e = easy.h;
  t.easy = e;
  t.sink = &sink;

  curl.easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  // Only the web: a redirect must not lead to file:// or other schemes.
  curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
  curl.easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
  // At least 1 ms, because libcurl reads 0 as its default connect time-out rather than as none.
  curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, options.connectTimeout.count())));
  if (!options.userAgent.empty()) curl.easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.c_str());
  curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl.easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl.easy_setopt(e, CURLOPT_WRITEDATA, &t);

  for (const auto& [name, value] : request.headers) {
    // A line break would smuggle a header of its own; the text itself stays out of the message.
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      throw HttpError(HttpErrorKind::Unknown, "a request header is not a single name: value line");
    }
    // libcurl drops "Name:" with nothing after it; "Name;" is its way to send an empty value.
    headers.add(trimAscii(value).empty() ? name + ";" : name + ": " + value);
  }
  // GET and HEAD send no body. Any other method sends request.body, with POST as the base and
  // CUSTOMREQUEST renaming it, for example to PUT.
  if (request.method == "GET") {
    curl.easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl.easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method != "POST") curl.easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // The explicit size lets the body hold NUL bytes. libcurl keeps a pointer to the body, so
    // request.body must stay unchanged until perform returns.
    curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl.easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    // No "Expect: 100-continue" round trip before the body.
    headers.add("Expect:");
  }
  if (headers.list) curl.easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);

  // The easy handle runs inside a multi handle, so this loop, not libcurl, decides how long each
  // wait lasts.
  curl.multi_add_handle(multi.h, e);
  // Destructors run in reverse order of declaration, so the easy handle leaves the multi handle
  // before either is cleaned up.
  struct Detach {
    const CurlLibrary& curl;
    CURLM* m;
    CURL* e;
    ~Detach() { curl.multi_remove_handle(m, e); }
  } detach{curl, multi.h, e};

  const auto receiveTimeout = std::max(options.receiveTimeout, std::chrono::milliseconds(1));
  auto lastActivity = Clock::now();
  t.lastByte = lastActivity;
  bool connected = false;
  int running = 1;
  while (true) {
    if (curl.multi_perform(multi.h, &running) != CURLM_OK) {
      throw HttpError(HttpErrorKind::Unknown, "transfer failed");
    }
    if (!running) break;
    if (cancel.isCancelled()) throw HttpError(HttpErrorKind::Cancelled, "cancelled");
    const auto now = Clock::now();
    if (!connected) {
      curl_off_t connectTime = 0;
      curl.easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectTime);
      if (connectTime > 0) connected = true;
      // Until the connection stands, the connect time-out (inside libcurl) is the limit.
      lastActivity = now;
    }
    lastActivity = std::max(lastActivity, t.lastByte);
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastActivity);
    if (connected && idle >= receiveTimeout) {
      throw HttpError(HttpErrorKind::ReceiveTimeout,
                      "no data for " + std::to_string(receiveTimeout.count()) + " ms");
    }
    auto wait = kPollSlice;
    // Example: the receive time-out is 5000 ms and the last byte came 4990 ms ago. The next poll
    // waits min(20, 10) = 10 ms, and if nothing arrives, the following round throws
    // ReceiveTimeout.
    if (connected) wait = std::min(wait, receiveTimeout - idle);
    curl.multi_poll(multi.h, nullptr, 0, static_cast<int>(std::max<int64_t>(1, wait.count())), nullptr);
  }

  CURLcode result = CURLE_OK;
  int pending = 0;
  // Takes the result from this transfer's DONE message. If no such message arrives, the result
  // stays CURLE_OK.
  while (CURLMsg* msg = curl.multi_info_read(multi.h, &pending)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;
  }
  // A stored exception is checked first, then cancellation, then a sink's stop, and only then
  // libcurl's error. A stop or exception shows up in libcurl as a write error that would otherwise
  // be misreported.
  if (t.failure) std::rethrow_exception(t.failure);
  if (cancel.isCancelled()) throw HttpError(HttpErrorKind::Cancelled, "cancelled");
  // A sink's stop is an ordinary outcome: the response comes back marked stopped rather than as
  // libcurl's write error.
  if (t.stoppedBySink) {
    t.fillHead();
    t.response.stopped = true;
    return std::move(t.response);
  }
  if (result != CURLE_OK) {
    // The connect time is read again, because a transfer can connect and fail between two rounds
    // of the loop, before connected was updated.
    curl_off_t connectTime = 0;
    curl.easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectTime);
    const std::string detail = errorText[0] ? errorText : curl.easy_strerror(result);
    throw HttpError(kindOf(result, connected || connectTime > 0), detail);
  }
  // When no body arrived, onBody never ran, so the head is delivered here. A head that refuses
  // marks the response stopped.
  if (!t.deliverHead()) {
    if (t.failure) std::rethrow_exception(t.failure);
    t.response.stopped = true;
  }
  t.fillHead();
  return std::move(t.response);
}

class BufferSink : public Sink {
 public:
  BufferSink(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}
  bool data(std::string_view chunk) override {
    // The room left is computed without underflow. With a limit of 10 and 8 bytes held, a 3-byte
    // chunk exceeds the 2 bytes of room and throws TooLarge.
    if (chunk.size() > limit_ - std::min(limit_, out_.size())) {
      throw HttpError(HttpErrorKind::TooLarge, "the answer is larger than " + std::to_string(limit_) + " bytes");
    }
    out_.append(chunk);
    return true;
  }

 private:
  std::string& out_;
  std::size_t limit_;
};

// Holds references to the caller's handlers, which stay valid because the sink lives only inside
// stream. An empty handler accepts everything.
class StreamSink : public Sink {
 public:
  StreamSink(const HttpClient::ChunkHandler& onChunk, const HttpClient::HeadHandler& onHead)
      : onChunk_(onChunk), onHead_(onHead) {}
  bool head(const HttpResponse& response) override { return onHead_ ? onHead_(response) : true; }
  bool data(std::string_view chunk) override { return onChunk_ ? onChunk_(chunk) : true; }

 private:
  const HttpClient::ChunkHandler& onChunk_;
  const HttpClient::HeadHandler& onHead_;
};

// Writes a successful body to an open temporary file; keeps a refused one in memory.
class FileSink : public Sink {
 public:
  FileSink(int fd, const HttpClient::ProgressHandler& onProgress, std::string& errorBody)
      : fd_(fd), onProgress_(onProgress), errorBody_(errorBody) {}

  bool head(const HttpResponse& response) override {
    // Only when response.ok() holds does the body go to the file. Any other status keeps up to
    // kMaxErrorBody bytes for the error message.
    accept_ = response.ok();
    total_ = -1;
    for (const auto& [name, value] : response.headers) {
      if (equalsIgnoreCase(name, "Content-Length")) {
        // The last Content-Length header wins. If it cannot be read, or there is none, onProgress
        // receives -1 as the total.
        try {
          total_ = std::stoll(value);
        } catch (...) {
          total_ = -1;
        }
      }
    }
    return true;
  }

  bool data(std::string_view chunk) override {
    if (!accept_) {
      const std::size_t room = kMaxErrorBody - std::min(kMaxErrorBody, errorBody_.size());
      errorBody_.append(chunk.substr(0, room));
      return true;
    }
    const char* p = chunk.data();
    std::size_t left = chunk.size();
    // write may store fewer bytes than asked or be interrupted, so the loop repeats until the
    // whole chunk is written.
    while (left > 0) {
      const ssize_t w = ::write(fd_, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        throw HttpError(HttpErrorKind::Unknown, std::string("write failed: ") + std::strerror(errno));
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    received_ += static_cast<int64_t>(chunk.size());
    if (onProgress_) onProgress_(received_, total_);
    return true;
  }

  bool accepted() const { return accept_; }

 private:
  int fd_;
  const HttpClient::ProgressHandler& onProgress_;
  std::string& errorBody_;
  bool accept_ = false;
  int64_t total_ = -1;
  int64_t received_ = 0;
};

}  // namespace

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

HttpRequest HttpRequest::post(std::string url, std::string body, std::string contentType) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(contentType));
  return r;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

// The build defines VELLUMAR_VERSION from cmake/version.cmake, the one place the version is written.
std::string HttpClientOptions::defaultUserAgent() { return std::string("Vellumar/") + VELLUMAR_VERSION; }

const char* httpErrorKindName(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::ConnectionTimeout: return "connectionTimeout";
    case HttpErrorKind::ReceiveTimeout: return "receiveTimeout";
    case HttpErrorKind::ConnectionError: return "connectionError";
    case HttpErrorKind::Cancelled: return "cancelled";
    case HttpErrorKind::TooLarge: return "tooLarge";
    case HttpErrorKind::Unknown: break;
  }
  return "unknown";
}

HttpError::HttpError(HttpErrorKind kind, std::string detail)
    : std::runtime_error(httpErrorKindName(kind)), kind_(kind), detail_(std::move(detail)) {}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {
  // Loaded with the client rather than inside its first request, whose time-outs and speed
  // checks would otherwise count the loading. A failure here is raised by that request instead.
  try {
    CurlLibrary::get();
  } catch (const std::exception&) {
  }
}

HttpResponse HttpClient::send(const HttpRequest& request, const CancelToken& cancel) const {
  std::string body;
  BufferSink sink(body, options_.maxBodyBytes);
  HttpResponse response = perform(options_, request, sink, cancel);
  response.body = std::move(body);
  return response;
}

HttpResponse HttpClient::stream(const HttpRequest& request, const ChunkHandler& onChunk,
                                const CancelToken& cancel, const HeadHandler& onHead) const {
  StreamSink sink(onChunk, onHead);
  return perform(options_, request, sink, cancel);
}

HttpResponse HttpClient::download(const HttpRequest& request, const std::filesystem::path& target,
                                  const ProgressHandler& onProgress, const CancelToken& cancel) const {
  namespace fs = std::filesystem;
  // The temporary file sits beside the target under a hidden name with a random suffix, so the
  // final rename stays on one file system.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    throw HttpError(HttpErrorKind::Unknown, std::string("cannot create a temporary file: ") + std::strerror(errno));
  }
  const fs::path temp(pattern);
  // Closes the descriptor and deletes the temporary file on every exit, exceptions included,
  // unless keep was set after the rename.
  struct Cleanup {
    int fd;
    fs::path temp;
    bool keep = false;
    ~Cleanup() {
      if (fd >= 0) ::close(fd);
      if (!keep) {
        std::error_code ignored;
        fs::remove(temp, ignored);
      }
    }
  } cleanup{fd, temp};

  std::string errorBody;
  FileSink sink(fd, onProgress, errorBody);
  HttpResponse response = perform(options_, request, sink, cancel);
  // A stopped transfer or a refused status leaves the target untouched and returns the collected
  // error body. Cleanup then deletes the temporary file.
  if (response.stopped || !sink.accepted()) {
    response.body = std::move(errorBody);
    return response;
  }
  // mkstemp makes the file private; a finished download is an ordinary file of ours.
  ::fchmod(fd, newFileMode());
  // The data is flushed before the rename, so the target name never points at a partly written
  // file.
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  cleanup.fd = -1;
  if (!synced || !closed) {
    throw HttpError(HttpErrorKind::Unknown, std::string("cannot finish the file: ") + std::strerror(errno));
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) throw HttpError(HttpErrorKind::Unknown, "cannot rename the download: " + ec.message());
  cleanup.keep = true;
  return response;
}

}  // namespace vellumar::net
