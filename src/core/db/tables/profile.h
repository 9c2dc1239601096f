#pragma once
// Rows of preference_profiles and ai_providers. API keys are never stored here.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/table_fwd.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

// Table preference_profiles: at most the one row with id 1.
struct PreferenceRecord {
  int64_t id = 0;
  std::string answersJson;
  int64_t version = 1;
  DateTime updatedAt;
  bool operator==(const PreferenceRecord&) const = default;
};

// Table ai_providers.
struct AiProviderConfig {
  int64_t id = 0;
  std::string name;  // 1..40
  ProviderProtocol protocol = ProviderProtocol::openai;
  std::string baseUrl;
  std::string models;
  bool needsKey = true;
  bool enabled = true;
  int64_t sortOrder = 0;
  bool operator==(const AiProviderConfig&) const = default;
};

namespace db {
template <> const Table<PreferenceRecord>& tableOf<PreferenceRecord>();
template <> const Table<AiProviderConfig>& tableOf<AiProviderConfig>();
}  // namespace db

using PreferenceProfilesCompanion = db::Companion<PreferenceRecord>;
using AiProvidersCompanion = db::Companion<AiProviderConfig>;

}  // namespace vellumar
