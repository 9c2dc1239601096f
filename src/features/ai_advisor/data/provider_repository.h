#pragma once
// The configured model services (table ai_providers, global to the installation) and their API
// keys (the secure key store, never the database).
//
// Usage:
//   ProviderRepository repo(db, keys);
//   repo.ensurePresets();                 // at every windowed start: the nine presets, once
//   auto w = repo.watchAll();             // by sort order, then id; again after every change
//   int64_t id = repo.add(draft);         // ArgumentError "请填写" / "名称最多 40 个字" for a bad name
//   repo.saveKey(id, "  sk-… ");          // a blank key deletes the stored one
//   repo.hasKey(id);                      // a stored, non-empty key
// The key methods (saveKey, readKey, hasKey, keyStatus, and remove's second step) wait for the
// key store: call them from a worker. readKey, hasKey and keyStatus touch no database, so a worker
// may call them on the window's repository.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/db/query_watcher.h"
#include "core/db/sqlite.h"
#include "features/ai_advisor/data/key_store.h"
#include "features/ai_advisor/domain/model_provider.h"

namespace vellumar {

using ProvidersWatcher = db::QueryWatcher<std::vector<AiProviderConfig>>;

class ProviderRepository {
 public:
  ProviderRepository(db::Database& db, KeyStore& keys) : db_(db), keys_(keys) {}

  // All providers, by sort order ascending, then id ascending.
  std::vector<AiProviderConfig> listAll();
  std::unique_ptr<ProvidersWatcher> watchAll();
  std::optional<AiProviderConfig> byId(int64_t id);

  // Returns the new id.
  int64_t add(const ProviderDraft& draft);
  // Writes the draft's six fields; an unknown id changes nothing.
  void update(int64_t id, const ProviderDraft& draft);
  // Deletes the row, then the provider's key ("delete").
  void remove(int64_t id);
  // The window's delete over the provider as it was shown (db::removeOverShown): a row changed
  // since is kept, with its key, and RowChangedError "提供商已被其他程序修改，未删除" says so;
  // else as remove (a row gone already leaves only its key to delete).
  void removeShown(const AiProviderConfig& shown);

  // Writes the key when it is not blank (the store trims it); otherwise deletes the stored key.
  void saveKey(int64_t id, const std::string& key);
  std::optional<std::string> readKey(int64_t id);
  bool hasKey(int64_t id);
  // The ids of the given providers that have a key, asked in list order.
  std::set<int64_t> keyStatus(const std::vector<AiProviderConfig>& providers);
  // The same key steps without a repository: a worker that only touches the key store opens no
  // connection to the ledger for them.
  static void saveKey(KeyStore& keys, int64_t id, const std::string& key);
  static std::set<int64_t> keyStatus(KeyStore& keys, const std::vector<AiProviderConfig>& providers);

  // The versioned seeding of the presets (see the source).
  void ensurePresets();

 private:
  db::Database& db_;
  KeyStore& keys_;
};

}  // namespace vellumar
