#include "features/ai_advisor/domain/llm_types.h"

#include <algorithm>

#include "core/utils/text.h"

namespace vellumar {

namespace {

std::string textForm(const std::string& message, std::optional<int> statusCode) {
  if (!statusCode) return message;
  return "HTTP " + std::to_string(*statusCode) + "：" + message;
}

constexpr std::size_t kMinSecretLength = 8;

}  // namespace

LlmException::LlmException(std::string message, std::optional<int> statusCode)
    : std::runtime_error(textForm(message, statusCode)), message_(std::move(message)), statusCode_(statusCode) {}

LlmFormatError::LlmFormatError(const std::string& detail)
    : std::runtime_error("响应内容格式错误：" + detail), detail_(detail) {}

namespace {

// How many of the key's first bytes `text` begins with (at most the whole key).
std::size_t keyStartAt(std::string_view text, const std::string& secret) {
  const std::size_t most = std::min(text.size(), secret.size());
  std::size_t m = 0;
  while (m < most && text[m] == secret[m]) ++m;
  return m;
}

// The longest of the key's first `m` bytes that ends at a character's end: a run is masked whole
// characters at a time, so what follows it stays valid UTF-8.
std::size_t wholeCharacters(const std::string& secret, std::size_t m) {
  while (m > 0 && m < secret.size() && (static_cast<unsigned char>(secret[m]) & 0xC0) == 0x80) --m;
  return m;
}

}  // namespace

SecretRedactor::SecretRedactor(std::string secret) : secret_(std::move(secret)) {}

void SecretRedactor::append(std::string_view piece) {
  if (secret_.size() < kMinSecretLength) {
    settled_.append(piece);
    return;
  }
  // Only the open end is looked at again: it is shorter than the key, so a piece costs its own
  // length times at most the key's.
  open_.append(piece);
  const std::string_view rest(open_);
  std::size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] != secret_[0]) {
      const std::size_t next = rest.find(secret_[0], i + 1);
      const std::size_t to = next == std::string_view::npos ? rest.size() : next;
      settled_.append(rest.substr(i, to - i));
      i = to;
      continue;
    }
    const std::size_t m = keyStartAt(rest.substr(i), secret_);
    // The text ends inside the key: what comes next decides whether the run goes on.
    if (i + m == rest.size() && m < secret_.size()) break;
    const std::size_t run = wholeCharacters(secret_, m);
    if (run >= kMinSecretLength) {
      settled_ += "***";
      i += run;
    } else {
      settled_ += rest[i];
      ++i;
    }
  }
  open_.erase(0, i);
}

std::string SecretRedactor::tail() const {
  const std::size_t run = wholeCharacters(secret_, open_.size());
  if (run >= kMinSecretLength) return "***" + open_.substr(run);
  return open_;
}

std::string redactSecret(std::string text, const std::string& secret) {
  if (secret.size() < kMinSecretLength || text.find(secret.substr(0, kMinSecretLength)) == std::string::npos)
    return text;
  SecretRedactor masked(secret);
  masked.append(text);
  return masked.text();
}

std::string redactArrivingText(std::string text, const std::string& secret) {
  // A start of the key shorter than a masked run is no piece of it: the end is held back only
  // once it is long enough to be masked, which the masking itself does.
  return redactSecret(std::move(text), secret);
}

std::string redactAndCut(std::string text, const std::string& secret, std::size_t maxUnits) {
  text = redactSecret(std::move(text), secret);
  if (text.size() <= maxUnits || text::utf16Length(text) <= maxUnits) return text;
  return text::utf16Cut(text, maxUnits) + "…";
}

}  // namespace vellumar
