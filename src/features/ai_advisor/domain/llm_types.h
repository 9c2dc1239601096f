#pragma once
// The values of a conversation with a model service: the turns sent, the events of a streamed
// reply and the failures a reply can end with.
//
// Usage:
//   std::vector<LlmMessage> history{{"user", snapshotMarkdown}};
//   std::visit(overloaded{[&](const LlmDelta& d) { text += d.text; },
//                         [&](const LlmUsage& u) { if (u.inputTokens) tin = *u.inputTokens; }}, event);
//   errorText(error)      // what the user sees of any failure of a reply (core/error_text)
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/error_text.h"

namespace vellumar {

// One turn of the history; the advisor uses the roles "user" and "assistant".
struct LlmMessage {
  std::string role;
  std::string content;
  bool operator==(const LlmMessage&) const = default;
};

// A fragment of the reply text; the reply is all fragments in arrival order.
struct LlmDelta {
  std::string text;
  bool operator==(const LlmDelta&) const = default;
};

// Token counts reported by the service; an event may carry only one of them.
struct LlmUsage {
  std::optional<int64_t> inputTokens;
  std::optional<int64_t> outputTokens;
  bool operator==(const LlmUsage&) const = default;
};

using LlmEvent = std::variant<LlmDelta, LlmUsage>;

// The failure of a model-service call: a message for the user and, for a refused request, the
// HTTP status. what() is the text form the user sees: the message alone, or
// "HTTP " + status + "：" + message.
class LlmException : public std::runtime_error {
 public:
  explicit LlmException(std::string message, std::optional<int> statusCode = std::nullopt);
  const std::string& message() const { return message_; }
  std::optional<int> statusCode() const { return statusCode_; }
  std::string text() const { return what(); }

 private:
  std::string message_;
  std::optional<int> statusCode_;
};

// A reply whose bytes or payloads are not what the protocol allows (not UTF-8, a payload that is
// JSON but not an object, a token count that is not an integer). what() is
// "响应内容格式错误：" + detail; the detail never quotes the service's bytes.
class LlmFormatError : public std::runtime_error {
 public:
  explicit LlmFormatError(const std::string& detail);
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// Every occurrence of `secret` in `text` replaced by "***". Keys shorter than 8 bytes are left
// alone: such a text is no credential, and masking it would garble ordinary words.
std::string redactSecret(std::string text, const std::string& secret);
// The same for a text that is still arriving, as it may be shown: an end that may be the first part
// of the secret (the rest not here yet) is held back as well. A reply that stops between two parts
// of the secret is stored by this too, so no part of it stays.
std::string redactArrivingText(std::string text, const std::string& secret);

// The most of an error text a reply stores and shows, in UTF-16 units (then "…"): a service may
// answer with a message of a megabyte, which would only stall the window that lays it out.
inline constexpr std::size_t kMaxErrorTextUnits = 2000;
// `text` with the secret masked first, then cut to `maxUnits` UTF-16 units + "…" when longer (never
// inside a character). The masking comes first so a secret that straddles the cut is masked whole
// rather than kept in part; an end that is the start of the secret is dropped at the cut as well.
std::string redactAndCut(std::string text, const std::string& secret, std::size_t maxUnits);

}  // namespace vellumar
