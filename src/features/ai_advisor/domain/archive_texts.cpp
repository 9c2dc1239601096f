/*
 * Trims a typed title or action item, a leading byte order mark included, and refuses with the
 * caller's message whatever trims to nothing.
 */
#include "features/ai_advisor/domain/archive_texts.h"

#include "core/errors.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

std::string nonBlank(std::string_view typed, const char* refusal) {
  std::string trimmed = text::trim(typed, /*withBom=*/true);
  if (trimmed.empty()) throw ArgumentError(refusal);
  return trimmed;
}

}  // namespace

std::string renamedTitle(std::string_view title) { return nonBlank(title, kBlankTitleText); }

std::string actionText(std::string_view text) { return nonBlank(text, kBlankActionText); }

}  // namespace vellumar
