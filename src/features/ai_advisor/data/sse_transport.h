#pragma once
// The transport both chat clients share: the HTTP settings of a model-service request, the
// streamed POST whose body is split into server-sent-event data payloads, and the Chinese texts of
// network failures. Blocking; meant for a worker thread, stopped from anywhere by the cancel token.
//
// Usage:
//   auto http = buildHttpClient();                       // 30 s to connect, 120 s per wait for data
//   postSse(*http, url, {{"authorization", "Bearer " + key}}, body, cancel,
//           [&](std::string_view payload) { return SsePayload{parse(payload)}; },   // .end: stop reading
//           emit);                                                                  // each event, counted
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_client.h"
#include "features/ai_advisor/domain/llm_types.h"
#include "features/ai_advisor/domain/sse_data_lines.h"

namespace vellumar {

// Connect time-out 30 s; receive time-out 120 s for each wait for data (not the whole reply); no
// redirects, so a request and its key never go to an address the user did not configure.
net::HttpClientOptions llmHttpClientOptions();

// A fresh HTTP client with those settings (or the given ones: tests shorten the limits).
std::shared_ptr<const net::HttpClient> buildHttpClient(const net::HttpClientOptions& options = llmHttpClientOptions());

// The base address with every trailing "/" removed, then `path`; nothing else of it changes.
std::string endpointUrl(const std::string& baseUrl, const std::string& path);

// Appends one {"role", "content"} object per message, in order.
void appendMessages(nlohmann::ordered_json& array, const std::vector<LlmMessage>& messages);

// The text a failure of the HTTP client shows to the user.
std::string networkMessage(const net::HttpError& error);

// The message of a refused request (a status outside 2xx): for a redirect where the service
// points ("服务要求跳转到 <Location>，请检查接口地址"), else errorMessageFrom(body), and
// "服务没有给出原因" when that is empty, so "HTTP 502：" never ends with nothing. `secret` is masked
// before the message is cut.
std::string refusalMessage(int status, const std::optional<std::string>& location, const std::string& body,
                           const std::string& secret = {});

// The reply's text is what the advisor keeps, shows and stores: a stream that never ends must not
// grow it without end, so it is bounded far above any model's longest reply.
inline constexpr std::size_t kMaxReplyTextBytes = 64 * 1024 * 1024;
// The bytes around the text (the events' other fields, comments, keep-alives, escapes) are not
// kept, but a stream of them alone would run for ever: kReplyFramingBytes of them are read with no
// text at all, and kReplyFramingPerTextByte more for each byte of text. A delta of a few
// characters comes wrapped in a hundred bytes or more, and a reply of such deltas still meets the
// text's own bound first.
inline constexpr std::size_t kReplyFramingBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kReplyFramingPerTextByte = 32;

// What one data payload of a reply holds: an event, nothing (a payload that is skipped), or the
// end of the reply (nothing after it is read).
struct SsePayload {
  std::optional<LlmEvent> event;
  bool end = false;
};

// POSTs `body` as JSON (members in insertion order) with "content-type": "application/json"
// followed by `extraHeaders` (one of the same name, in any case, takes its place) and hands each
// data payload of a 2xx body to `read` as it arrives; the event it gives goes to `emit`, until the
// body ends or a payload ends the reply. Throws LlmException: with networkMessage and no status when
// there is no answer or the body breaks off; with refusalMessage and the status for any other
// status. A body that is not UTF-8 throws LlmFormatError. The transfer stops with LlmException
// saying which bound it passed: a line longer than 4 MB, a reply text past kMaxReplyTextBytes
// (the delta that passes it is not emitted), or bytes around the text past kReplyFramingBytes +
// kReplyFramingPerTextByte per byte of text so far. Whatever `read` or `emit` throws passes
// through. `secret` (the API key) is masked in a refusal's message before it is cut.
void postSse(const net::HttpClient& http, const std::string& url, const net::HttpHeaders& extraHeaders,
             const nlohmann::ordered_json& body, const net::CancelToken& cancel,
             const std::function<SsePayload(std::string_view payload)>& read,
             const std::function<void(const LlmEvent& event)>& emit, const std::string& secret = {});

}  // namespace vellumar
