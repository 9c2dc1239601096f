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

std::string redactSecret(std::string text, const std::string& secret) {
  if (secret.size() < kMinSecretLength) return text;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

namespace {

// Drops an end of `text` that is the first part of the secret (the rest cut off or not here yet).
void dropSecretStart(std::string& text, const std::string& secret) {
  if (secret.size() < kMinSecretLength) return;
  for (std::size_t k = std::min(secret.size() - 1, text.size()); k > 0; --k) {
    if (text.compare(text.size() - k, k, secret, 0, k) == 0) {
      text.resize(text.size() - k);
      return;
    }
  }
}

}  // namespace

std::string redactArrivingText(std::string text, const std::string& secret) {
  text = redactSecret(std::move(text), secret);
  dropSecretStart(text, secret);
  return text;
}

std::string redactAndCut(std::string text, const std::string& secret, std::size_t maxUnits) {
  text = redactSecret(std::move(text), secret);
  if (text.size() <= maxUnits || text::utf16Length(text) <= maxUnits) return text;
  std::string cut = text::utf16Cut(text, maxUnits);
  dropSecretStart(cut, secret);
  return cut + "…";
}

}  // namespace vellumar
