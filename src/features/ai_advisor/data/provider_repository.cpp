#include "features/ai_advisor/data/provider_repository.h"
#include "core/db/table.h"

#include <charconv>
#include <unordered_set>

#include "core/db/row_edit.h"
#include "core/errors.h"
#include "core/utils/text.h"
#include "features/ai_advisor/domain/provider_form.h"

namespace vellumar {

namespace {

constexpr const char* kOrder = "ORDER BY \"sort_order\" ASC, \"id\" ASC";

// A plain decimal integer (an optional minus sign, then digits), else nothing.
std::optional<int64_t> parseVersion(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<AiProviderConfig> ProviderRepository::listAll() { return db::select<AiProviderConfig>(db_, kOrder); }

std::unique_ptr<ProvidersWatcher> ProviderRepository::watchAll() {
  return std::make_unique<ProvidersWatcher>(db_, std::vector<std::string>{"ai_providers"}, [this] { return listAll(); });
}

std::optional<AiProviderConfig> ProviderRepository::byId(int64_t id) {
  return db::selectOne<AiProviderConfig>(db_, "WHERE \"id\" = ?", id);
}

int64_t ProviderRepository::add(const ProviderDraft& draft) { return db::insert(db_, draft.toCompanion()); }

void ProviderRepository::update(int64_t id, const ProviderDraft& draft) {
  db::update(db_, draft.toCompanion(), "WHERE \"id\" = ?", id);
}

void ProviderRepository::remove(int64_t id) {
  db::deleteWhere<AiProviderConfig>(db_, "WHERE \"id\" = ?", id);
  keys_.remove(id);
}

void ProviderRepository::removeShown(const AiProviderConfig& shown) {
  db::removeOverShown(db_, shown, "提供商", [&](const AiProviderConfig& row) {
    db::deleteWhere<AiProviderConfig>(db_, "WHERE \"id\" = ?", row.id);
  });
  // After the commit: the key store may wait for the desktop, and no write waits with it.
  keys_.remove(shown.id);
}

void ProviderRepository::saveKey(int64_t id, const std::string& key) { saveKey(keys_, id, key); }

void ProviderRepository::saveKey(KeyStore& keys, int64_t id, const std::string& key) {
  if (text::trim(key, true).empty()) {
    keys.remove(id);
  } else {
    keys.write(id, key);
  }
}

std::optional<std::string> ProviderRepository::readKey(int64_t id) { return keys_.read(id); }

bool ProviderRepository::hasKey(int64_t id) {
  const auto key = keys_.read(id);
  return key && !key->empty();
}

std::set<int64_t> ProviderRepository::keyStatus(const std::vector<AiProviderConfig>& providers) {
  return keyStatus(keys_, providers);
}

std::set<int64_t> ProviderRepository::keyStatus(KeyStore& keys, const std::vector<AiProviderConfig>& providers) {
  std::set<int64_t> ids;
  for (const AiProviderConfig& p : providers)
    if (const auto key = keys.read(p.id); key && !key->empty()) ids.insert(p.id);
  return ids;
}

// Version 0 (a fresh database) seeds every preset whose name is missing; version 1 (providers but
// no version: an install from before the presets were versioned) seeds none; from version 2 on
// nothing is seeded again, even after the user deleted presets. The inserts and the new version
// are one transaction, so an interrupted start seeds again next time rather than twice.
void ProviderRepository::ensurePresets() {
  const auto stored = db_.queryText("SELECT \"value\" FROM \"app_settings\" WHERE \"key\" = ?", kPresetVersionKey);
  std::optional<int64_t> version = stored ? parseVersion(*stored) : std::nullopt;
  if (!version) version = db::count<AiProviderConfig>(db_) > 0 ? 1 : 0;
  if (*version >= 2) return;

  std::unordered_set<std::string> existing;
  for (const AiProviderConfig& p : db::select<AiProviderConfig>(db_)) existing.insert(p.name);

  db_.transaction([&] {
    if (*version == 0) {
      const auto& presets = providerPresets();
      for (std::size_t i = 0; i < presets.size(); ++i) {
        if (existing.count(presets[i].name)) continue;
        // `enabled` is left to the column's default.
        db::insert(db_, presets[i]
                            .toCompanion()
                            .unset(&AiProviderConfig::enabled)
                            .set(&AiProviderConfig::sortOrder, static_cast<int64_t>(i)));
      }
    }
    db::insertOrReplace(db_, AppSettingsCompanion()
                                 .set(&AppSetting::key, std::string(kPresetVersionKey))
                                 .set(&AppSetting::value, std::string(kPresetVersion)));
  });
}

}  // namespace vellumar
