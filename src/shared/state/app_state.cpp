#include "shared/state/app_state.h"

#include "core/db/app_database.h"
#include "shared/state/background_work.h"
#include "shared/state/change_pipeline.h"

namespace vellumar {

std::unique_ptr<AppState> AppState::open(const std::string& dbPath, bool restoredOnLaunch) {
  return std::unique_ptr<AppState>(new AppState(AppDatabase::open(dbPath), restoredOnLaunch));
}

AppState::AppState(std::unique_ptr<AppDatabase> db, bool restoredOnLaunch)
    : db_(std::move(db)), restoredOnLaunch_(restoredOnLaunch) {
  providers_ = std::make_unique<ProviderRegistry>(*this);
  changes_ = std::make_unique<ChangePipeline>(*db_, *providers_);
  // A worker's writes reach the window's providers as if they were made here.
  background_ = std::make_unique<BackgroundWork>(
      db_->path(), [this](const std::set<std::string>& tables) {
        db_->markTablesChanged(std::vector<std::string>(tables.begin(), tables.end()));
      });
}

AppState::~AppState() {
  background_.reset();
  changes_.reset();
  providers_.reset();
  db_.reset();
}

void AppState::flushChanges() {
  changes_->flushNow();
  settleReads();
}

void AppState::settleReads() {
  // A delivered read may start its dependents' reads (and a replayed write a flush): go on until
  // nothing is out.
  for (int round = 0; round < 1000; ++round) {
    changes_->flushNow();
    if (providers_->unsettledCount() == 0 && background_->readsRunning() == 0) return;
    background_->waitForReads();
  }
}

}  // namespace vellumar
