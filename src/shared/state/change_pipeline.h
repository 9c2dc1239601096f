#pragma once
// The window's one subscriber of the database's change sets. It gathers the tables that every
// commit wrote and posts one queued flush per turn of the event loop; the flush hands the
// gathered set to the provider registry, which computes each affected provider once. So no
// screen is rebuilt inside a repository call, and a burst of writes (72 recurring months, an
// import, an agent's write) costs one refresh.
//
//   state.changes().pending();     // tables written since the last flush
//   state.changes().flushNow();    // tests: run the pending flush at once
#include <QObject>

#include <set>
#include <string>

#include "core/db/sqlite.h"

namespace vellumar {

class ProviderRegistry;

class ChangePipeline : public QObject {
  Q_OBJECT
 public:
  ChangePipeline(db::Database& db, ProviderRegistry& registry, QObject* parent = nullptr);
  ~ChangePipeline() override;

  const std::set<std::string>& pending() const { return pending_; }
  // Runs the pending flush now (nothing when no table is pending).
  void flushNow();
  // Flushes run so far (for tests and diagnostics).
  int flushCount() const { return flushes_; }

 signals:
  // After the providers computed their new values.
  void flushed(const db::ChangeSet& changes);

 private:
  void gather(const db::ChangeSet& changes);

  ProviderRegistry& registry_;
  std::set<std::string> pending_;
  bool posted_ = false;
  bool flushing_ = false;
  int flushes_ = 0;
  db::Subscription sub_;
};

}  // namespace vellumar
