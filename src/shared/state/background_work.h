#pragma once
// The one way the window runs long work (network, backups, large imports, model replies): each job
// runs on a worker thread with a connection of its own to the ledger file. Jobs that last as long
// as someone else decides (a model reply streams for minutes) run on a lane of their own, so they
// never hold up the short ones; both lanes share everything else below. When it ends, on the window's
// thread: the tables it wrote are replayed on the window's connection (every provider reading
// them follows; nobody lists tables by hand), a failure reaches runWithToast (or only standard
// error when quiet), and `done` gets the result. cancelAll() stops running jobs through their
// HTTP cancel token; the service joins its workers before the window's state goes.
//
//   state.background().run<int>(
//       [rows](JobContext& job) { return ImportRepository(job.db()).importRows(...); },
//       {.context = this},
//       [this](std::optional<int> count) { if (count) accept(); });   // nothing: failed or cancelled
// The tables a job wrote are replayed even when its context is gone.
//   state.background().run(streamReply, {.lane = JobLane::Long, .cancel = stopToken});
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/net/http_client.h"

namespace vellumar {

class AppDatabase;

// What a job sees on its worker thread.
class JobContext {
 public:
  JobContext(std::string path, net::CancelToken cancel);
  ~JobContext();
  // The worker's own connection, opened on first use.
  AppDatabase& db();
  const net::CancelToken& cancel() const { return cancel_; }
  // The tables the job's commits wrote.
  const std::set<std::string>& written() const { return written_; }

 private:
  std::string path_;
  net::CancelToken cancel_;
  std::unique_ptr<AppDatabase> db_;
  std::set<std::string> written_;
  struct Sub;
  std::unique_ptr<Sub> sub_;
};

// Short: the usual work, a few at a time. Long: work that may run for minutes (a model reply),
// each job with a worker of its own, up to kLongLaneThreads at once.
enum class JobLane { Short, Long };

struct JobOptions {
  // Where a failure is shown; nothing is shown once it is gone, or when quiet is set. When one is
  // given, `done` runs only while it still exists (a closed dialog hears nothing).
  QPointer<QWidget> context = {};
  // Toasted over the context after success.
  std::optional<QString> success = {};
  // Failures go to standard error only (start-up work the user did not ask for).
  bool quiet = false;
  // Shared with the job; cancel() on any copy stops it.
  net::CancelToken cancel = {};
  JobLane lane = JobLane::Short;
  // Runs on the window's thread before the failure is shown when the job failed with RowChangedError
  // for a row that still exists (an editor reloads it), while the context lives.
  std::function<void()> rowChanged = {};
  // Starts only after every ordered job started before it has ended (short lane only): the
  // window's writes land in the order they were made, so a setting switched twice in quick
  // succession is stored as it was left, not as the slower of two workers left it.
  bool ordered = false;
};

class BackgroundWork : public QObject {
  Q_OBJECT
 public:
  // `replay` receives, on the window's thread, the tables each job wrote.
  static constexpr int kShortLaneThreads = 2;
  static constexpr int kLongLaneThreads = 16;

  BackgroundWork(std::string dbPath, std::function<void(const std::set<std::string>&)> replay,
                 QObject* parent = nullptr);
  ~BackgroundWork() override;

  template <class R>
  void run(std::function<R(JobContext&)> work, JobOptions options = {},
           std::function<void(std::optional<R>)> done = {}) {
    auto result = std::make_shared<std::optional<R>>();
    start(
        [work = std::move(work), result](JobContext& job) { *result = work(job); }, std::move(options),
        [done = std::move(done), result](bool ok) {
          if (done) done(ok ? std::move(*result) : std::nullopt);
        });
  }
  void run(std::function<void(JobContext&)> work, JobOptions options = {}, std::function<void(bool ok)> done = {}) {
    start(std::move(work), std::move(options), std::move(done));
  }

  // The read lane: a provider's read of the database on a kept reading connection (one per worker,
  // opened on first use), then `done` on the window's thread. Reads are short and many (every page
  // and every refresh), so they neither open a connection each nor wait behind long jobs.
  static constexpr int kReadLaneThreads = 2;
  void read(std::function<void(AppDatabase&)> work, std::function<void()> done);
  // Reads running or waiting for a worker.
  int readsRunning() const { return reads_.load(); }
  // Waits for the reads out now (held ones included) and delivers what they left (tests and
  // benchmarks).
  void waitForReads();

  // Stops every running job (their cancel tokens); their outcome is still delivered.
  void cancelAll();
  // Waits for the short lane's jobs to end (and, with longLaneToo, the long lane's: a reply that
  // streams is waited for until it ends) and delivers what the ended jobs left (tests).
  void waitForIdle(bool longLaneToo = false);
  int running() const { return running_.load(); }

 signals:
  // A job ended and its outcome was delivered.
  void jobFinished(bool ok);

 private:
  void start(std::function<void(JobContext&)> work, JobOptions options, std::function<void(bool)> done);
  void deliver(uint64_t id, std::exception_ptr failure, const std::set<std::string>& written,
               const JobOptions& options, bool hadContext, const std::function<void(bool)>& done);

  std::string path_;
  std::function<void(const std::set<std::string>&)> replay_;
  QThreadPool pool_;      // the short lane
  QThreadPool longPool_;  // the long lane
  QThreadPool readPool_;  // the read lane
  struct Reader;
  std::unique_ptr<Reader> takeReader();
  void giveBack(std::unique_ptr<Reader> reader);
  std::mutex readersMutex_;
  std::vector<std::unique_ptr<Reader>> readers_;  // the idle reading connections
  std::atomic<int> reads_{0};
  // Reads asked for while a starting window has not painted its first frame: started after it, so
  // the frame is built in a process of one thread (no worker's connection opening beside it, no
  // other thread's memory to keep in step with the window's).
  std::vector<std::function<void()>> heldReads_;
  void startHeldReads();
  std::atomic<int> running_{0};
  // The ordered jobs waiting, run one after another by one worker of the short lane at a time.
  std::mutex orderedMutex_;
  std::deque<std::function<void()>> ordered_;
  bool orderedRunning_ = false;
  void runOrdered();
  std::mutex tokensMutex_;
  std::map<uint64_t, net::CancelToken> tokens_;  // of the running jobs
  uint64_t nextId_ = 1;
};

}  // namespace vellumar
