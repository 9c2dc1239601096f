#include "app/startup_tasks.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "core/db/app_database.h"
#include "core/error_text.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/settings/data/backup_repository.h"
#include "features/settings/data/fx_repository.h"
#include "core/db/settings_repository.h"
#include "features/settings/providers/watchlist_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "core/storage/backup_files.h"
#include "core/storage/db_location.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/data/provider_repository.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "platform/qt/secure_key_store.h"

namespace vellumar {

std::vector<std::string> runGuardedTasks(const std::vector<StartupTask>& tasks, bool restored,
                                         const std::string& legacyNotice) {
  std::vector<std::string> messages;
  if (restored) messages.emplace_back(kRestoredNotice);
  if (!legacyNotice.empty()) messages.push_back(legacyNotice);
  for (const StartupTask& task : tasks) {
    try {
      if (auto message = task.job ? task.job() : std::nullopt) messages.push_back(*message);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vellumar: %s: %s\n", task.label.c_str(), e.what());
      messages.push_back(task.label + "失败：" + errorText(e));
    } catch (...) {
      messages.push_back(task.label + "失败：未知错误");
    }
  }
  return messages;
}

std::vector<StartupTask> startupTasksOn(AppDatabase& db, std::function<std::vector<int64_t>()> resumeKept,
                                        std::function<void(std::vector<int64_t>)> retryLater) {
  std::vector<StartupTask> tasks;
  // Each feature fills its own slot; the order is fixed.
  // 1. The model-provider presets and their version (touches no key).
  tasks.push_back({"初始化 AI 模型预设", [&db]() -> std::optional<std::string> {
                     platform::SecureKeyStore keys;
                     ProviderRepository(db, keys).ensurePresets();
                     return std::nullopt;
                   }});
  // 2. Replies cut off by the end of the last run: failed with "生成被中断". Replies that had ended
  //    but were kept because the archive could not take them are taken up again instead (stored
  //    on a worker, shown meanwhile), and their sessions are left streaming.
  //    When another program holds the write lock, the mark is tried again while the window runs
  //    (as kept replies are), so no session stays "生成中" with a 停止 that stops nothing.
  tasks.push_back({"清理中断的生成", [&db, resumeKept, retryLater]() -> std::optional<std::string> {
                     const std::vector<int64_t> kept = resumeKept ? resumeKept() : std::vector<int64_t>{};
                     try {
                       AdviceRepository(db).markStaleStreaming(kept);
                     } catch (const std::exception& e) {
                       if (!retryLater) throw;
                       std::fprintf(stderr, "vellumar: 清理中断的生成: %s; tried again later\n", e.what());
                       retryLater(kept);
                     }
                     return std::nullopt;
                   }});
  // 3. Due recurring transactions of every ledger.
  tasks.push_back({"补记周期流水", [&db]() -> std::optional<std::string> {
                     const auto run = RecurringRepository(db).runDueReport();
                     std::vector<std::string> parts;
                     if (run.booked > 0) parts.push_back("已自动补记 " + std::to_string(run.booked) + " 笔周期流水");
                     for (auto& notice : dueRunNotices(run)) parts.push_back(std::move(notice));
                     if (parts.empty()) return std::nullopt;
                     // One rule a line: several refused rules would run into one paragraph.
                     std::string message;
                     for (const auto& p : parts) message += (message.empty() ? "" : "\n") + p;
                     return message;
                   }});
  // 4. The weekly automatic backup; the path it gives is not shown.
  tasks.push_back({"自动备份", [&db]() -> std::optional<std::string> {
                     SettingsRepository settings(db);
                     BackupRepository(db, settings).autoBackupIfDue();
                     return std::nullopt;
                   }});
  // 5. Today's asset history of every ledger.
  tasks.push_back({"记录资产历史", [&db]() -> std::optional<std::string> {
                     AssetHistoryRepository(db).captureAll();
                     return std::nullopt;
                   }});
  return tasks;
}

std::vector<StartupTask> startupTasks(AppState& state, AppDatabase& db) {
  return startupTasksOn(
      db, [&state] { return advisorServices(state).service->resumeKept(); },
      [&state](std::vector<int64_t> kept) { advisorServices(state).service->markInterrupted(std::move(kept)); });
}

void startBackgroundStartupJobs(AppState& state) {
  // The quiet exchange-rate refresh when automatic and stale: on a worker, never blocking the
  // window; a failure adds no message (standard error only). The rates it writes reach the
  // window's providers through the replayed change set.
  state.background().run([](JobContext& job) { FxRepository(job.db()).refreshIfAutoAndStale(job.cancel()); },
                         JobOptions{.quiet = true});
  // The watch-list export, after the guarded tasks and not awaited: started in a later turn of the
  // event loop, so the first frame does not wait for it, and run on a worker's connection, so the
  // window runs none of its statements. It stores its own failures and never throws; the exporter
  // outlives the workers (they are joined before the providers go).
  QMetaObject::invokeMethod(
      &state,
      [&state] {
        exportWatchlist(state, WatchlistPass::ifEnabled);
      },
      Qt::QueuedConnection);
}

namespace {
// A ledger of a newer version is only read: every task would write, so none runs, and the user
// learns why first.
std::vector<std::string> refusedMessages(const std::string& refusal) {
  std::vector<std::string> messages{refusal};
  if (const std::string refused = pendingRestoreNotice(); !refused.empty()) messages.insert(messages.begin(), refused);
  return messages;
}
}  // namespace

void runStartupTasksOffThread(AppState& state, std::function<void(std::vector<std::string>)> done) {
  if (const auto& refusal = state.writeRefusal()) {
    done(refusedMessages(*refusal));  // nothing runs: only the words
    return;
  }
  std::string legacy;
  try {
    legacy = legacyMigrationNotice();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: %s\n", e.what());
  }
  // Kept replies are taken up by the advice service on this thread (it owns them); the job then
  // leaves their sessions streaming. A failure here is the task's failure, reported in its place.
  std::vector<int64_t> kept;
  std::exception_ptr keptFailure;
  try {
    kept = advisorServices(state).service->resumeKept();
  } catch (...) {
    keptFailure = std::current_exception();
  }
  const bool restored = state.restoredOnLaunch();
  // Set on the worker when the interrupted mark met a held write lock; handed to the advice service
  // (on this thread) once the tasks are done.
  auto markLater = std::make_shared<std::optional<std::vector<int64_t>>>();
  // The tasks (the weekly backup's VACUUM INTO among them) run on a worker's connection: the window
  // answers meanwhile, and what they write reaches its screens through the replayed change set.
  state.background().run<std::vector<std::string>>(
      [kept, keptFailure, restored, legacy, markLater](JobContext& job) {
        return runGuardedTasks(startupTasksOn(
                                   job.db(),
                                   [kept, keptFailure] {
                                     if (keptFailure) std::rethrow_exception(keptFailure);
                                     return kept;
                                   },
                                   [markLater](std::vector<int64_t> spared) { *markLater = std::move(spared); }),
                               restored, legacy);
      },
      JobOptions{.quiet = true},
      [&state, markLater, done = std::move(done)](std::optional<std::vector<std::string>> result) {
        if (*markLater) advisorServices(state).service->markInterrupted(std::move(**markLater));
        std::vector<std::string> messages = result ? std::move(*result) : std::vector<std::string>{};
        if (const std::string refused = pendingRestoreNotice(); !refused.empty())
          messages.insert(messages.begin(), refused);
        startBackgroundStartupJobs(state);
        done(std::move(messages));
      });
}

std::vector<std::string> runStartupTasks(AppState& state, AppDatabase& db) {
  if (const auto& refusal = state.writeRefusal()) return refusedMessages(*refusal);
  std::string legacy;
  try {
    legacy = legacyMigrationNotice();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: %s\n", e.what());
  }
  auto messages = runGuardedTasks(startupTasks(state, db), state.restoredOnLaunch(), legacy);
  // A staged restore refused at this start (an invalid file, set aside): the user learns it first.
  if (const std::string refused = pendingRestoreNotice(); !refused.empty()) messages.insert(messages.begin(), refused);
  startBackgroundStartupJobs(state);
  return messages;
}

}  // namespace vellumar
