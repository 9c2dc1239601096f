#pragma once
// The one financial profile of the installation: row 1 of preference_profiles, its answers_json
// holding Preference::encode. Nothing else writes that table.
//
// Usage:
//   PreferenceRepository repo(db);
//   Preference p = repo.load();         // the default profile when nothing is stored
//   repo.save(p);                       // insert or update row 1 (answers_json, updated_at = now)
//   auto w = repo.watch();              // current profile now, again after every write to the table
//   db::Subscription s = w->listen([](const auto& r) { if (r.ok()) show(*r.value); else showError(r.errorMessage()); });
// A stored document that cannot be read makes load throw PreferenceFormatError and the watcher
// hold that error, until a readable profile is saved.
#include <memory>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "features/preference/domain/preference.h"

namespace vellumar {

class PreferenceRepository {
 public:
  explicit PreferenceRepository(db::Database& db) : db_(db) {}

  Preference load();
  std::unique_ptr<db::QueryWatcher<Preference>> watch();
  void save(const Preference& profile);

 private:
  db::Database& db_;
};

}  // namespace vellumar
