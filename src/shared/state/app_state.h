#pragma once
// The state of the window: the one database of the process, the registry that owns every
// provider, the change pipeline that refreshes them once per turn of the event loop, and the
// service that runs long work on workers. Created once at start (tests build one over a
// temporary database) and destroyed after the window: the workers are joined first, then the
// providers go in reverse order of creation, then the database.
//
//   auto state = AppState::open(path, /*restoredOnLaunch=*/false);
//   Provider<std::vector<Account>>* accounts = state->get(accountsProvider);
//   AccountRepository(state->database()).add(ledgerId, draft);   // repositories are made on demand
//   state->flushChanges();                                        // tests: refresh the providers now
//   state->settleReads();                                         // tests: wait for the providers' reads
#include <QObject>

#include <memory>
#include <string>

#include "shared/state/provider_registry.h"

namespace vellumar {

class AppDatabase;
class BackgroundWork;
class ChangePipeline;

class AppState : public QObject {
  Q_OBJECT
 public:
  // Opens (creating or upgrading) the ledger at dbPath. Throws with a message when it cannot.
  static std::unique_ptr<AppState> open(const std::string& dbPath, bool restoredOnLaunch);
  ~AppState() override;

  AppDatabase& database() { return *db_; }
  ProviderRegistry& providers() { return *providers_; }
  ChangePipeline& changes() { return *changes_; }
  BackgroundWork& background() { return *background_; }

  template <class T>
  Provider<T>* get(const ProviderKey<T>& key) {
    return providers_->get(key);
  }
  template <class T>
  Provider<T>* get(const ProviderFamily<T>& family, const std::string& arg) {
    return providers_->get(family, arg);
  }

  // Runs the pending flush of the change pipeline now, then waits until the providers' reads of
  // the database have come back (tests: every provider holds its value afterwards).
  void flushChanges();
  // Waits until no provider waits for a read (each read's result is delivered, and the reads it
  // causes in turn too).
  void settleReads();

  // Whether a pending restore was put in place at this start.
  bool restoredOnLaunch() const { return restoredOnLaunch_; }

 private:
  AppState(std::unique_ptr<AppDatabase> db, bool restoredOnLaunch);

  // Torn down in this order: the workers are joined, the pipeline's subscription ends, the
  // providers go (in reverse order of creation), then the connection.
  std::unique_ptr<AppDatabase> db_;
  std::unique_ptr<ProviderRegistry> providers_;
  std::unique_ptr<ChangePipeline> changes_;
  std::unique_ptr<BackgroundWork> background_;
  bool restoredOnLaunch_;
};

}  // namespace vellumar
