/*
 * Reads and writes single keys of app_settings through the shared connection, writing through the
 * table's upsert, and turns the stored text into on/off flags and whole numbers, falling back to
 * the caller's default.
 */
#include "core/db/settings_repository.h"

#include <charconv>

#include "core/db/table.h"
#include "core/db/tables/ledgers.h"

namespace vellumar {

std::optional<std::string> SettingsRepository::get(std::string_view key) const {
  auto st = db_.prepare("SELECT \"value\" FROM \"app_settings\" WHERE \"key\" = ?");
  st.bindAll(key);
  // Both a missing row and a row whose value is NULL come back as nothing.
  if (!st.step()) return std::nullopt;
  return st.columnOptText(0);
}

void SettingsRepository::set(std::string_view key, std::string_view value) {
  // Through the table's door: a key the program does not store, or a value its key's rule
  // refuses, is refused in words.
  db::upsert(db_, AppSettingsCompanion().set(&AppSetting::key, std::string(key)).set(&AppSetting::value, std::string(value)));
}

void SettingsRepository::remove(std::string_view key) {
  db_.run("DELETE FROM \"app_settings\" WHERE \"key\" = ?", key);
}

db::Subscription SettingsRepository::watch(std::string key,
                                           std::function<void(const std::optional<std::string>&)> callback) {
  // The first call happens before subscribing. The lambda captures this, so the repository must
  // outlive the returned Subscription.
  callback(get(key));
  return db_.subscribe([this, key = std::move(key), callback = std::move(callback)](const db::ChangeSet& cs) {
    if (cs.touches("app_settings")) callback(get(key));
  });
}

bool SettingsRepository::flagValue(const std::optional<std::string>& value, bool defaultOn) {
  // With defaultOn, only the exact text "off" turns the flag off: nothing, "on", "OFF" and "" all
  // give true. Without it, only exact "on" gives true.
  if (defaultOn) return !(value && *value == "off");
  return value && *value == "on";
}

bool SettingsRepository::isOn(std::string_view key, bool defaultOn) const { return flagValue(get(key), defaultOn); }

int64_t SettingsRepository::intOr(std::string_view key, int64_t fallback) const {
  const auto v = get(key);
  if (!v || v->empty()) return fallback;
  int64_t out = 0;
  const char* b = v->data();
  const char* e = b + v->size();
  auto [p, ec] = std::from_chars(b, e, out);
  // "12a" stops at 'a' (p != e) and a value past int64 gives result_out_of_range, so both fall
  // back. from_chars takes a leading '-' but not '+' or spaces.
  if (ec != std::errc() || p != e) return fallback;
  return out;
}

}  // namespace vellumar
