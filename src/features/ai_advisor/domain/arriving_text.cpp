#include "features/ai_advisor/domain/arriving_text.h"

#include <algorithm>

#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {

namespace {

bool startsCharacter(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

std::size_t ArrivingText::cut() const {
  const std::size_t n = window_.size();
  const std::size_t keyLength = secret_.size();
  // A masked run always begins with the key's first character and is at most the key long, so a
  // place that no proper start of the key ends at has no run across it, now or later: what lies
  // before it is masked the same whatever follows.
  auto heldFrom = [&](std::size_t c) {
    for (std::size_t k = std::min(keyLength > 0 ? keyLength - 1 : 0, c); k > 0; --k)
      if (window_[c - k] == secret_[0] && window_.compare(c - k, k, secret_, 0, k) == 0) return c - k;
    return c;
  };
  const std::size_t lowest = n > 4 * keyLength + 64 ? n - 4 * keyLength - 64 : 0;
  for (std::size_t c = n; c > lowest;) {
    if (!startsCharacter(window_, c)) {
      --c;
      continue;
    }
    const std::size_t held = heldFrom(c);
    if (held == c) return c;
    c = held;
  }
  if (n <= kLongWindow || keyLength == 0 || n <= keyLength) return 0;
  // A text that keeps ending in starts of the key (a run of one character the key begins with): a
  // place a key's length before the end is a cut when masking the two sides apart gives what
  // masking the whole gives (a run across it would come out different, and none can reach past
  // the end from there).
  std::size_t c = n - keyLength;
  while (c > 0 && !startsCharacter(window_, c)) --c;
  const std::string whole = redactArrivingText(window_, secret_);
  if (redactSecret(window_.substr(0, c), secret_) + redactArrivingText(window_.substr(c), secret_) == whole) return c;
  return 0;
}

ArrivingText::Step ArrivingText::add(std::string_view fragment) {
  window_.append(fragment);
  Step step;
  if (const std::size_t c = cut(); c > 0) {
    step.settled = redactSecret(window_.substr(0, c), secret_);
    window_.erase(0, c);
  }
  step.rest = redactArrivingText(window_, secret_);
  return step;
}

}  // namespace vellumar
