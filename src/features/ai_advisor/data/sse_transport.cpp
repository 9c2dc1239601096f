#include "features/ai_advisor/data/sse_transport.h"

#include <variant>

#include "core/utils/text.h"
#include "features/ai_advisor/domain/llm_payload.h"
#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {

namespace {

// A refused request's body is read whole for its message, but not without end.
constexpr std::size_t kMaxErrorBody = 1024 * 1024;

bool sameName(std::string_view a, std::string_view b) { return text::asciiLower(a) == text::asciiLower(b); }

net::HttpHeaders withHeaders(net::HttpHeaders headers, const net::HttpHeaders& extra) {
  for (const auto& [name, value] : extra) {
    bool replaced = false;
    for (auto& header : headers) {
      if (sameName(header.first, name)) {
        header = {name, value};
        replaced = true;
        break;
      }
    }
    if (!replaced) headers.emplace_back(name, value);
  }
  return headers;
}

// The longest prefix that does not end inside a character, for a body cut at the cap.
void dropBrokenTail(std::string& bytes) {
  for (int i = 0; i < 3 && !bytes.empty() && !text::isValidUtf8(bytes); ++i) bytes.pop_back();
}

// Counts what a reply's event stream has brought against the bounds of its text and of the bytes
// around the text, each stopping it with a message that names the figure it passed.
class ReplyBounds {
 public:
  // Before a delta is handed on: the text it would make.
  void text(std::size_t bytes) {
    if (bytes > kMaxReplyTextBytes - text_)
      throw LlmException("回复过大（超过 " + sizeText(kMaxReplyTextBytes) + "），已停止接收");
    text_ += bytes;
  }
  // After the lines of a chunk were read: `ended` is every byte of the stream so far but those of
  // the line still arriving, whose text is not known yet.
  void framing(std::size_t ended) const {
    const std::size_t around = ended > text_ ? ended - text_ : 0;
    const std::size_t allowed = kReplyFramingBytes + kReplyFramingPerTextByte * text_;
    if (around > allowed) throw LlmException("回复中文字以外的数据超过 " + sizeText(allowed) + "，已停止接收");
  }

 private:
  std::size_t text_ = 0;
};

}  // namespace

std::string refusalMessage(int status, const std::optional<std::string>& location, const std::string& body,
                           const std::string& secret) {
  // Redirects are never followed (the key must not go to an address the user did not set): say
  // where the service points, so the user can correct the address.
  if (status >= 300 && status <= 399) {
    const std::string where = location ? text::trim(*location) : std::string();
    return where.empty() ? "服务要求跳转，请检查接口地址" : "服务要求跳转到 " + where + "，请检查接口地址";
  }
  std::string message = errorMessageFrom(body, secret);
  if (text::trim(message).empty()) message = "服务没有给出原因";
  return message;
}

net::HttpClientOptions llmHttpClientOptions() {
  net::HttpClientOptions options;
  options.connectTimeout = std::chrono::seconds(30);
  options.receiveTimeout = std::chrono::seconds(120);
  options.followRedirects = false;
  return options;
}

std::shared_ptr<const net::HttpClient> buildHttpClient(const net::HttpClientOptions& options) {
  return std::make_shared<const net::HttpClient>(options);
}

std::string endpointUrl(const std::string& baseUrl, const std::string& path) {
  const auto end = baseUrl.find_last_not_of('/');
  return baseUrl.substr(0, end == std::string::npos ? 0 : end + 1) + path;
}

void appendMessages(nlohmann::ordered_json& array, const std::vector<LlmMessage>& messages) {
  for (const LlmMessage& m : messages) array.push_back({{"role", m.role}, {"content", m.content}});
}

std::string networkMessage(const net::HttpError& error) {
  const std::string own = error.detail().empty() ? "网络错误" : error.detail();
  switch (error.kind()) {
    case net::HttpErrorKind::ConnectionTimeout: return "连接超时，请检查网络或接口地址";
    case net::HttpErrorKind::ReceiveTimeout: return "等待响应超时";
    case net::HttpErrorKind::Cancelled: return "已取消";
    case net::HttpErrorKind::ConnectionError: return "无法连接到服务（" + own + "）";
    case net::HttpErrorKind::TooLarge: return "回复过大，已停止接收";
    case net::HttpErrorKind::Unknown: break;
  }
  return own;
}

void postSse(const net::HttpClient& http, const std::string& url, const net::HttpHeaders& extraHeaders,
             const nlohmann::ordered_json& body, const net::CancelToken& cancel,
             const std::function<SsePayload(std::string_view payload)>& read,
             const std::function<void(const LlmEvent& event)>& emit, const std::string& secret) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = withHeaders({{"content-type", "application/json"}}, extraHeaders);
  request.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

  int status = 0;
  bool accepted = false;
  bool stopped = false;
  std::string errorBody;
  std::size_t streamed = 0;
  std::optional<std::string> location;
  SseDataLines lines;
  ReplyBounds bounds;
  const SseDataLines::PayloadHandler onPayload = [&](std::string_view payload) {
    SsePayload got = read(payload);
    if (got.end) return false;
    if (got.event) {
      if (const auto* delta = std::get_if<LlmDelta>(&*got.event)) bounds.text(delta->text.size());
      emit(*got.event);
    }
    return true;
  };
  try {
    http.stream(
        request,
        [&](std::string_view chunk) {
          if (!accepted) {
            errorBody.append(chunk.substr(0, kMaxErrorBody - errorBody.size()));
            return errorBody.size() < kMaxErrorBody;
          }
          streamed += chunk.size();
          stopped = !lines.feed(chunk, onPayload);
          if (!stopped) bounds.framing(streamed - lines.pendingBytes());
          return !stopped;
        },
        cancel,
        [&](const net::HttpResponse& head) {
          status = head.status;
          accepted = status >= 200 && status <= 299;
          location = head.header("Location");
          return true;
        });
  } catch (const net::HttpError& e) {
    throw LlmException(networkMessage(e));
  }
  if (!accepted) {
    if (errorBody.size() >= kMaxErrorBody) dropBrokenTail(errorBody);
    if (!text::isValidUtf8(errorBody)) throw LlmFormatError("错误响应不是有效的 UTF-8 文本");
    throw LlmException(refusalMessage(status, location, errorBody, secret), status);
  }
  if (!stopped) lines.finish(onPayload);
}

}  // namespace vellumar
