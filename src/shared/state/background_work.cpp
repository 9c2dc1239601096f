/*
 * Runs database work off the window's thread on three thread pools: a short lane, a long lane and
 * a read lane. Each job gets a JobContext that opens its own connection on first use and records
 * the tables its commits wrote. Reads instead borrow a kept Reader connection from an idle stack
 * and give it back. Outcomes are posted back to this object with a queued call, where written
 * tables are replayed, failures go through runWithToast and `done` runs. Ordered short-lane jobs
 * go into a deque that one worker drains at a time, and tokens_ holds each running job's cancel
 * token until deliver erases it.
 */
#include "shared/state/background_work.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>

#include "core/db/app_database.h"
#include "core/db/row_edit.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/first_frame.h"

namespace vellumar {

// ---- JobContext ----------------------------------------------------------------------------------

struct JobContext::Sub {
  db::Subscription sub;
};

JobContext::JobContext(std::string path, net::CancelToken cancel) : path_(std::move(path)), cancel_(std::move(cancel)) {}

// The subscription, whose callback writes into written_, is dropped before the connection it was
// made on.
JobContext::~JobContext() {
  sub_.reset();
  db_.reset();
}

AppDatabase& JobContext::db() {
  // Opened lazily: a job that never calls db() opens no connection and its written() stays empty.
  if (!db_) {
    db_ = AppDatabase::connect(path_);
    sub_ = std::make_unique<Sub>();
    sub_->sub = db_->subscribe([this](const db::ChangeSet& cs) { written_.insert(cs.tables.begin(), cs.tables.end()); });
  }
  return *db_;
}

// ---- BackgroundWork ------------------------------------------------------------------------------

// A kept reading connection, with the tables a read wrote (none, as a rule; replayed if any).
struct BackgroundWork::Reader {
  std::unique_ptr<AppDatabase> db;
  db::Subscription sub;
  std::set<std::string> written;
};

BackgroundWork::BackgroundWork(std::string dbPath, std::function<void(const std::set<std::string>&)> replay,
                               QObject* parent)
    : QObject(parent), path_(std::move(dbPath)), replay_(std::move(replay)) {
  pool_.setMaxThreadCount(kShortLaneThreads);
  longPool_.setMaxThreadCount(kLongLaneThreads);
  readPool_.setMaxThreadCount(kReadLaneThreads);
}

// Tokens are cancelled before joining so jobs that watch them can end; readers_ is cleared only
// after the read lane is joined, since a running read gives its reader back into it.
BackgroundWork::~BackgroundWork() {
  cancelAll();
  readPool_.waitForDone();
  pool_.waitForDone();
  longPool_.waitForDone();
  readers_.clear();
  // Outcomes still queued for this object are dropped with it: the window's state is going.
}

void BackgroundWork::cancelAll() {
  std::lock_guard lock(tokensMutex_);
  for (const auto& [id, t] : tokens_) t.cancel();
}

void BackgroundWork::waitForIdle(bool longLaneToo) {
  pool_.waitForDone();
  if (longLaneToo) longPool_.waitForDone();
  // Delivers the queued outcomes of the ended jobs now, so their replay and `done` have run when
  // this returns.
  QCoreApplication::sendPostedEvents(this);
}

// Reuses the most recently returned idle connection, else opens one outside the lock; since only
// readPool_ runs reads, at most kReadLaneThreads readers exist.
std::unique_ptr<BackgroundWork::Reader> BackgroundWork::takeReader() {
  {
    std::lock_guard lock(readersMutex_);
    if (!readers_.empty()) {
      auto r = std::move(readers_.back());
      readers_.pop_back();
      return r;
    }
  }
  auto r = std::make_unique<Reader>();
  r->db = AppDatabase::connect(path_);
  // The callback holds the address of the Reader's own set, which stays put as the unique_ptr
  // moves between workers and readers_.
  r->sub = r->db->subscribe([w = &r->written](const db::ChangeSet& cs) { w->insert(cs.tables.begin(), cs.tables.end()); });
  return r;
}

void BackgroundWork::giveBack(std::unique_ptr<Reader> reader) {
  std::lock_guard lock(readersMutex_);
  readers_.push_back(std::move(reader));
}

void BackgroundWork::read(std::function<void(AppDatabase&)> work, std::function<void()> done) {
  // Counted up here and down in the queued delivery, so held reads are counted too.
  ++reads_;
  heldReads_.push_back([this, work = std::move(work), done = std::move(done)]() mutable {
    std::set<std::string> written;
    try {
      auto reader = takeReader();
      work(*reader->db);
      // Takes this read's tables and leaves the reader's set empty for its next borrower.
      written.swap(reader->written);
      giveBack(std::move(reader));
    } catch (const std::exception& e) {
      // Only the opening of a connection gets here (the work keeps its own failures): `done`
      // then finds no result.
      std::fprintf(stderr, "vellumar: a reading connection could not be opened: %s\n", e.what());
    }
    QMetaObject::invokeMethod(
        this,
        [this, written = std::move(written), done = std::move(done)] {
          --reads_;
          // Replay runs before `done`, so the callback sees providers already told of the writes.
          if (!written.empty() && replay_) replay_(written);
          if (done) done();
        },
        Qt::QueuedConnection);
  });
  // Started now, or after the first frame of a window that is starting (a window gone unpainted
  // releases them with the next read or wait).
  afterFirstFrame(this, [this] { startHeldReads(); });
}

void BackgroundWork::startHeldReads() {
  // A moved-from vector is only valid, not surely empty; clear() makes it so.
  auto held = std::move(heldReads_);
  heldReads_.clear();
  for (auto& job : held) readPool_.start(std::move(job));
}

void BackgroundWork::waitForReads() {
  // Held reads are released first, or waitForDone could return with them still waiting.
  startHeldReads();
  readPool_.waitForDone();
  QCoreApplication::sendPostedEvents(this);
}

void BackgroundWork::start(std::function<void(JobContext&)> work, JobOptions options, std::function<void(bool)> done) {
  uint64_t id = 0;
  {
    std::lock_guard lock(tokensMutex_);
    id = nextId_++;
    tokens_.emplace(id, options.cancel);
  }
  ++running_;
  // Kept apart from the QPointer, which turns null when its widget is destroyed: deliver can then
  // tell "no context given" from "context gone".
  const bool hadContext = !options.context.isNull();
  QThreadPool& lane = options.lane == JobLane::Long ? longPool_ : pool_;
  // Only short-lane jobs are ordered; a long-lane job with ordered set starts at once.
  const bool ordered = options.ordered && options.lane == JobLane::Short;
  std::function<void()> task = [this, id, hadContext, work = std::move(work), options = std::move(options),
                                done = std::move(done)]() mutable {
    std::exception_ptr failure;
    std::set<std::string> written;
    {
      // Scoped so the worker's connection closes before the outcome is posted; written() is copied
      // out first.
      JobContext job(path_, options.cancel);
      try {
        work(job);
      } catch (...) {
        failure = std::current_exception();
      }
      written = job.written();
    }
    // Back on the window's thread; dropped when the service is gone.
    QMetaObject::invokeMethod(
        this,
        [this, id, hadContext, failure, written = std::move(written), options = std::move(options),
         done = std::move(done)] { deliver(id, failure, written, options, hadContext, done); },
        Qt::QueuedConnection);
  };
  if (!ordered) {
    lane.start(std::move(task));
    return;
  }
  std::lock_guard lock(orderedMutex_);
  ordered_.push_back(std::move(task));
  // One drainer at a time: with A, B, C started quickly, A posts runOrdered and B, C only append;
  // the flag is cleared under the lock once the deque is empty, so a later job starts a new
  // drainer.
  if (!orderedRunning_) {
    orderedRunning_ = true;
    pool_.start([this] { runOrdered(); });
  }
}

void BackgroundWork::runOrdered() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(orderedMutex_);
      if (ordered_.empty()) {
        orderedRunning_ = false;
        return;
      }
      task = std::move(ordered_.front());
      ordered_.pop_front();
    }
    task();
  }
}

void BackgroundWork::deliver(uint64_t id, std::exception_ptr failure, const std::set<std::string>& written,
                             const JobOptions& options, bool hadContext, const std::function<void(bool)>& done) {
  {
    std::lock_guard lock(tokensMutex_);
    tokens_.erase(id);
  }
  --running_;
  // Replayed whatever the outcome, even with the context gone.
  if (!written.empty() && replay_) replay_(written);
  bool ok = !failure;
  if (failure) {
    const bool cancelled = options.cancel.isCancelled();
    RunOptions report;
    report.quiet = options.quiet || cancelled || !options.context;
    // True when no context was given, or the given one still lives.
    const bool listening = !hadContext || options.context;
    ok = runWithToast(
        options.context,
        [&] {
          try {
            // Rethrown inside runWithToast so it reports the failure; rowChanged runs first for a
            // row that still exists, then the error is rethrown and still shown.
            std::rethrow_exception(failure);
          } catch (const RowChangedError& e) {
            if (!e.gone() && options.rowChanged && listening) options.rowChanged();
            throw;
          }
        },
        report);
  } else if (options.success && options.context) {
    showToast(options.context, *options.success);
  }
  // The caller's own code runs guarded: what it throws is shown, never left to the event loop.
  if (done && (!hadContext || options.context)) {
    RunOptions guard;
    guard.quiet = !options.context;
    runWithToast(options.context, [&] { done(ok); }, guard);
  }
  // Emitted for every delivered job, even when `done` was skipped.
  emit jobFinished(ok);
}

}  // namespace vellumar
