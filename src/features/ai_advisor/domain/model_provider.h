#pragma once
// What a configured model service is made of: the editable fields of a provider, the rule that
// reads its model names, and the nine presets seeded at the first start.
//
// Usage:
//   modelsOf(provider)                        // "a, b，c  d" -> {"a", "b", "c", "d"}; [0] is the default model
//   ProviderDraft{...}.toCompanion()          // the insert/update of the providers tab's editor
//   for (const ProviderDraft& p : providerPresets()) ...     // position = sort order
#include <string>
#include <string_view>
#include <vector>

#include "core/db/tables/all.h"

namespace vellumar {

// The version of the seeded presets, stored in the setting "preset_version".
inline constexpr const char* kPresetVersionKey = "preset_version";
inline constexpr const char* kPresetVersion = "2";

// The editable fields of a provider.
struct ProviderDraft {
  std::string name;
  ProviderProtocol protocol = ProviderProtocol::openai;
  std::string baseUrl;
  std::string models;
  bool needsKey = true;
  bool enabled = true;

  // Name and models as given, the base address trimmed; id and sort order absent, so an insert
  // takes a new id and sort order 0 and an update keeps both.
  AiProvidersCompanion toCompanion() const;
  bool operator==(const ProviderDraft&) const = default;
};

// The model names of a models text: split at every run of half-width commas, full-width commas
// and white space, empty pieces dropped, order kept.
std::vector<std::string> modelsOf(std::string_view modelsText);
std::vector<std::string> modelsOf(const AiProviderConfig& provider);

// The nine presets in their fixed order, all enabled; the position is the preset's sort order.
const std::vector<ProviderDraft>& providerPresets();

}  // namespace vellumar
