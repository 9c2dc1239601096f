/*
 * Reads, watches and writes the installation's single profile row (id 1) of preference_profiles.
 * The row holds the JSON text from Preference::encode and is read back through Preference::decode,
 * so an unreadable stored text surfaces as PreferenceFormatError from load and from the watcher.
 */
#include "features/preference/data/preference_repository.h"

#include "core/utils/clock.h"

namespace vellumar {

namespace {
constexpr int64_t kProfileRowId = 1;
}

Preference PreferenceRepository::load() {
  const auto json = db_.queryText("SELECT \"answers_json\" FROM \"preference_profiles\" WHERE \"id\" = ?", kProfileRowId);
  // No row yet means nothing has been answered, so the result is the default profile rather than
  // an error.
  if (!json) return Preference();
  return Preference::decode(*json);
}

std::unique_ptr<db::QueryWatcher<Preference>> PreferenceRepository::watch() {
  // The watcher's callback calls load through this, so the repository must outlive the watcher it
  // returns.
  return std::make_unique<db::QueryWatcher<Preference>>(db_, std::vector<std::string>{"preference_profiles"},
                                                        [this] { return load(); });
}

void PreferenceRepository::save(const Preference& profile) {
  // version is left out: it keeps the stored value (1 from the first insert on).
  db::upsert(db_, PreferenceProfilesCompanion()
                      .set(&PreferenceRecord::id, kProfileRowId)
                      .set(&PreferenceRecord::answersJson, profile.encode())
                      .set(&PreferenceRecord::updatedAt, clock::now()));
}

}  // namespace vellumar
