#include "shared/state/app_state.h"

#include "core/db/app_database.h"
#include "shared/state/background_work.h"
#include "shared/state/change_pipeline.h"
#include "shared/widgets/feedback.h"

namespace vellumar {

std::unique_ptr<AppState> AppState::open(const std::string& dbPath, bool restoredOnLaunch) {
  return std::unique_ptr<AppState>(new AppState(AppDatabase::open(dbPath), restoredOnLaunch));
}

AppState::AppState(std::unique_ptr<AppDatabase> db, bool restoredOnLaunch)
    : db_(std::move(db)), path_(db_->path()), restoredOnLaunch_(restoredOnLaunch) {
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


const std::optional<std::string>& AppState::writeRefusal() const { return db_->writeRefusal(); }

void AppState::markAllTablesChanged() { db_->markAllTablesChanged(); }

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

void AppState::settleWrites() {
  // A delivered write's `done` may start another one: go on until the lane is empty.
  for (int round = 0; round < 1000; ++round) {
    background_->waitForIdle();
    settleReads();
    if (background_->running() == 0) return;
  }
}

void AppState::startWrite(QWidget* context, std::function<void(AppDatabase&)> work, std::function<void()> done,
                          WriteOptions options) {
  // Only what this write disabled is enabled again: a button disabled for its own reason stays so.
  std::vector<QPointer<QWidget>> disabled;
  // A held button that has the focus keeps it from every other control while the write runs: Qt
  // would hand it to the next one in the chain (the form's first field, where a stray key becomes
  // text). The button takes it back when the write ends, unless the person put it elsewhere.
  QPointer<QWidget> focused;
  for (const auto& w : options.busy) {
    if (w && w->isEnabled()) {
      if (w->hasFocus()) {
        focused = w;
        w->clearFocus();
      }
      w->setEnabled(false);
      disabled.push_back(w);
    }
  }
  JobOptions job;
  job.context = context;
  job.success = options.success;
  job.quiet = options.quiet;
  job.rowChanged = std::move(options.rowChanged);
  job.ordered = true;
  background_->run(
      [work = std::move(work)](JobContext& j) { work(j.db()); }, std::move(job),
      [disabled = std::move(disabled), focused, done = std::move(done), failed = std::move(options.failed)](bool ok) {
        for (const auto& w : disabled)
          if (w) w->setEnabled(true);
        if (focused && !focused->window()->focusWidget()) focused->setFocus(Qt::OtherFocusReason);
        if (!ok) {
          if (failed) failed();
          return;
        }
        if (done) done();
      });
}

void AppState::startRead(QWidget* context, std::function<void(AppDatabase&)> work, std::function<void()> done,
                         bool quiet) {
  QPointer<QWidget> ctx(context);
  const bool hadContext = context != nullptr;
  auto failure = std::make_shared<std::exception_ptr>();
  background_->read(
      [work = std::move(work), failure](AppDatabase& db) {
        try {
          work(db);
        } catch (...) {
          *failure = std::current_exception();
        }
      },
      [ctx, hadContext, failure, done = std::move(done), quiet] {
        if (hadContext && !ctx) return;  // the screen that asked is gone
        if (*failure) {
          RunOptions report;
          report.quiet = quiet || !ctx;
          runWithToast(ctx, [&] { std::rethrow_exception(*failure); }, report);
          return;
        }
        if (done) runWithToast(ctx, done, RunOptions{});
      });
}

}  // namespace vellumar
