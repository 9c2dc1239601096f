#pragma once
// The key/value settings store over app_settings. Keys are always bound as parameters.
//
// Usage:
//   SettingsRepository settings(db);                 // db: AppDatabase (any db::Database)
//   std::optional<std::string> v = settings.get("current_ledger_id");
//   settings.set("privacy_mode", "on");              // upsert, committed (or inside the caller's transaction)
//   settings.remove("fx_source");                    // absent key: no error
//   bool on = settings.isOn("auto_backup", true);    // default on: on unless exactly "off"
//   bool off = settings.isOn("privacy_mode", false); // default off: on only when exactly "on"
//   db::Subscription s = settings.watch("privacy_mode", [](const std::optional<std::string>& v) { ... });
// watch calls back at once with the current value and again after every committed write to
// app_settings (any key, so the same value may come repeatedly). Keep the Subscription alive.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/sqlite.h"

namespace vellumar {

class SettingsRepository {
 public:
  explicit SettingsRepository(db::Database& db) : db_(db) {}

  std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string_view value);
  void remove(std::string_view key);
  db::Subscription watch(std::string key, std::function<void(const std::optional<std::string>&)> callback);

  // On/off flags: see the header comment.
  bool isOn(std::string_view key, bool defaultOn) const;
  void setOn(std::string_view key, bool on) { set(key, on ? "on" : "off"); }
  static bool flagValue(const std::optional<std::string>& value, bool defaultOn);
  // A whole number, or the default when absent or not a plain decimal integer.
  int64_t intOr(std::string_view key, int64_t fallback) const;

  db::Database& database() const { return db_; }

 private:
  db::Database& db_;
};

}  // namespace vellumar
