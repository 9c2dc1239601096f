#pragma once
// The state of the window: the one database of the process, the registry that owns every
// provider, the change pipeline that refreshes them once per turn of the event loop, and the
// service that runs long work on workers. Created once at start (tests build one over a
// temporary database) and destroyed after the window: the workers are joined first, then the
// providers go in reverse order of creation, then the database.
//
// Screens never hold the database: they write, and read what they edit, through write() and read(),
// which run on workers with connections of their own, so the window's thread never waits on SQL.
// The window's own connection is private to the state (see database() below).
//
//   auto state = AppState::open(path, /*restoredOnLaunch=*/false);
//   Provider<std::vector<Account>>* accounts = state->get(accountsProvider);
//   state->write(this, [draft](AppDatabase& db) { AccountRepository(db).add(ledgerId, draft); },
//                [this] { accept(); }, {.busy = {saveButton}});
//   state->read<std::optional<Account>>(this, [id](AppDatabase& db) { return AccountRepository(db).byId(id); },
//                                       [this](std::optional<Account> row) { if (row) load(*row); });
//   state->flushChanges();                                        // tests: refresh the providers now
//   state->settleReads();                                         // tests: wait for the providers' reads
//   state->settleWrites();                                        // tests: wait for the screens' writes
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/state/provider_registry.h"

namespace vellumar {

class AppDatabase;
class BackgroundWork;
class ChangePipeline;

// How a screen's write is carried out and shown.
struct WriteOptions {
  // Toasted over the context after success.
  std::optional<QString> success = {};
  // An editor's reload when the row it opened was changed by someone else meanwhile: it runs
  // (while the context lives) before the toast that says so, so the toast stands over the new values.
  std::function<void()> rowChanged = {};
  // Disabled while the write runs and enabled again when it ends (an editor's buttons).
  std::vector<QPointer<QWidget>> busy = {};
  // Runs after a failure has been shown (while the context lives).
  std::function<void()> failed = {};
  // Failures go to standard error only (work the user did not ask for).
  bool quiet = false;
};

class AppState : public QObject {
  Q_OBJECT
 public:
  // Opens (creating or upgrading) the ledger at dbPath. Throws with a message when it cannot.
  static std::unique_ptr<AppState> open(const std::string& dbPath, bool restoredOnLaunch);
  ~AppState() override;

  // Where the ledger file is (shown, revealed, written next to): no statement, so screens may ask.
  const std::string& databasePath() const { return path_; }
  // The words for a ledger this program may only read (written by a newer version), nothing when
  // it may write: no statement, so the window may ask before it starts its work.
  const std::optional<std::string>& writeRefusal() const;
  ProviderRegistry& providers() { return *providers_; }
  ChangePipeline& changes() { return *changes_; }
  BackgroundWork& background() { return *background_; }

  // Every table counts as changed: every provider reads again at the next flush (an agent's write
  // taken up). No statement runs.
  void markAllTablesChanged();

  template <class T>
  Provider<T>* get(const ProviderKey<T>& key) {
    return providers_->get(key);
  }
  template <class T>
  Provider<T>* get(const ProviderFamily<T>& family, const std::string& arg) {
    return providers_->get(family, arg);
  }

  // The one door through which a screen writes: `work` runs on the background service's short lane
  // with a connection of its own, the tables it wrote are replayed (every provider reading them
  // follows), a failure is shown in the words of core/error_text as a toast over `context`, and
  // `done` gets the result after success, only while `context` lives (a closed editor hears nothing).
  // Nothing `done` throws leaves the call. Writes land one after another in the order they were made.
  template <class R>
  void write(QWidget* context, std::function<R(AppDatabase&)> work, std::function<void(R)> done = {},
             WriteOptions options = {}) {
    auto result = std::make_shared<std::optional<R>>();
    startWrite(
        context, [work = std::move(work), result](AppDatabase& db) { *result = work(db); },
        [done = std::move(done), result] {
          if (done && *result) done(std::move(**result));
        },
        std::move(options));
  }
  void write(QWidget* context, std::function<void(AppDatabase&)> work, std::function<void()> done = {},
             WriteOptions options = {}) {
    startWrite(context, std::move(work), std::move(done), std::move(options));
  }

  // What a screen reads for itself (an editor's row, a settings tab's list): `work` runs on the read
  // lane, `done` gets the result on the window's thread while `context` lives. A failure is shown
  // as write() shows one (quietly: standard error only).
  template <class R>
  void read(QWidget* context, std::function<R(AppDatabase&)> work, std::function<void(R)> done,
            bool quiet = false) {
    auto result = std::make_shared<std::optional<R>>();
    startRead(
        context, [work = std::move(work), result](AppDatabase& db) { *result = work(db); },
        [done = std::move(done), result] {
          if (done && *result) done(std::move(**result));
        },
        quiet);
  }

  // Runs the pending flush of the change pipeline now, then waits until the providers' reads of
  // the database have come back (tests: every provider holds its value afterwards).
  void flushChanges();
  // Waits until no provider waits for a read (each read's result is delivered, and the reads it
  // causes in turn too).
  void settleReads();
  // Waits until the screens' writes (and the rest of the short lane) have ended and been delivered,
  // then settles the reads they caused (tests).
  void settleWrites();

  // Whether a pending restore was put in place at this start.
  bool restoredOnLaunch() const { return restoredOnLaunch_; }

 private:
  // The window's own connection. Only the state's own parts reach it (the registry's reads at once,
  // the first-frame settings): screens, providers and every service they use read and write through
  // the doors above and the background service, each on a connection of its own, so the compiler
  // refuses a stray call from any of them. Tests, benchmarks and the screenshot tool build their
  // ledgers through StateDatabaseAccess, which they define: the program's own sources are compiled
  // with VELLUMAR_PROGRAM_SOURCE (cmake/layers.cmake), where the accessor is no friend, so one
  // defined anywhere in src/ does not compile.
  AppDatabase& database() { return *db_; }
  friend class ProviderRegistry;
#ifndef VELLUMAR_PROGRAM_SOURCE
  friend struct StateDatabaseAccess;
#endif

  AppState(std::unique_ptr<AppDatabase> db, bool restoredOnLaunch);
  void startWrite(QWidget* context, std::function<void(AppDatabase&)> work, std::function<void()> done,
                  WriteOptions options);
  void startRead(QWidget* context, std::function<void(AppDatabase&)> work, std::function<void()> done, bool quiet);

  // Torn down in this order: the workers are joined, the pipeline's subscription ends, the
  // providers go (in reverse order of creation), then the connection.
  std::unique_ptr<AppDatabase> db_;
  std::string path_;
  std::unique_ptr<ProviderRegistry> providers_;
  std::unique_ptr<ChangePipeline> changes_;
  std::unique_ptr<BackgroundWork> background_;
  bool restoredOnLaunch_;
};

}  // namespace vellumar
