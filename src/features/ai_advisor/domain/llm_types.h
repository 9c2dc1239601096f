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
#include <string_view>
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

// The API key masked in a text: every run of 8 or more of the key's leading characters (the whole
// key included) becomes "***", wherever it stands, so a reply that quotes the key's start or stops
// inside it keeps no piece a person could use. Keys shorter than 8 bytes are left alone: such a
// text is no credential, and masking it would garble ordinary words. A shorter start of the key
// stays as it came: it is no piece of the key, and it may be ordinary text ("asset" for a key
// beginning "as").
std::string redactSecret(std::string text, const std::string& secret);
// The same for a text that is still arriving, as it may be shown: an end that is already 8 or more
// of the key's first characters shows as "***" while the rest of the run may still come. A reply
// that stops there is stored the same way.
std::string redactArrivingText(std::string text, const std::string& secret);

// The same masking for a text that arrives in pieces, each piece's cost bounded by its own length
// and the key's (never by the text so far): the part no later piece can change is settled; the
// rest, shorter than the key, is an open start of the key.
//
//   SecretRedactor masked(key);
//   masked.append(delta);   // for each piece as it comes
//   show(masked.text());    // == redactArrivingText(all pieces so far, key)
class SecretRedactor {
 public:
  explicit SecretRedactor(std::string secret);
  void append(std::string_view piece);
  // The masked text that no later piece can change.
  const std::string& settled() const { return settled_; }
  // The open end as it is shown and stored now: "***" once it is long enough to be masked, else as
  // it came.
  std::string tail() const;
  std::string text() const { return settled_ + tail(); }

 private:
  std::string secret_;
  std::string settled_;
  std::string open_;  // a proper start of the key, as it came
};

// The most of an error text a reply stores and shows, in UTF-16 units (then "…"): a service may
// answer with a message of a megabyte, which would only stall the window that lays it out.
inline constexpr std::size_t kMaxErrorTextUnits = 2000;
// `text` with the secret masked first, then cut to `maxUnits` UTF-16 units + "…" when longer (never
// inside a character). The masking comes first so a secret that straddles the cut is masked whole
// rather than kept in part: what is left after it holds no run of the key a cut could expose.
std::string redactAndCut(std::string text, const std::string& secret, std::size_t maxUnits);

}  // namespace vellumar
