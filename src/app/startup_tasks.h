#pragma once
// The housekeeping of every windowed start: guarded tasks run one after another, none can stop the
// others, and what the user must learn is collected into messages that the shell shows together, one
// a line, in a toast that stays until it is closed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumar {

class AppDatabase;
class AppState;

struct StartupTask {
  std::string label;
  // The job; it may return a message to show (e.g. how many recurring transactions it posted).
  std::function<std::optional<std::string>()> job;
};

inline constexpr const char* kRestoredNotice = "已从备份恢复数据，原数据库已改名保留在数据目录";

// The guard: runs each task in order; a task that throws adds label + "失败：" + the error's text
// and the next task still runs. Messages: the restore notice, the earlier-edition notice, then the
// tasks' messages in task order.
std::vector<std::string> runGuardedTasks(const std::vector<StartupTask>& tasks, bool restored,
                                         const std::string& legacyNotice);

// The tasks of this program, in their fixed order, over the given connection; `resumeKept` takes up
// the replies an earlier run kept and gives their sessions (left streaming). When the interrupted
// mark cannot be written (another program holds the write lock), `retryLater` gets those sessions
// and the task passes quietly: the advice service marks them later. Without it the task fails.
std::vector<StartupTask> startupTasksOn(AppDatabase& db, std::function<std::vector<int64_t>()> resumeKept,
                                        std::function<void(std::vector<int64_t> kept)> retryLater = {});
// The same with the window's advice service, over the connection given (tests: the window's own,
// which no part of the window reaches).
std::vector<StartupTask> startupTasks(AppState& state, AppDatabase& db);

// The start-up jobs that are not awaited and add no message (the quiet exchange-rate refresh, ...).
void startBackgroundStartupJobs(AppState& state);

// Runs startupTasks over `db` through the guard on the calling thread, then starts the background
// jobs (not awaited, they add no messages), and returns the messages (tests).
std::vector<std::string> runStartupTasks(AppState& state, AppDatabase& db);
// The same with the tasks on a worker of the background-work service (the window's way: it never
// waits on them); `done` gets the messages on the window's thread.
void runStartupTasksOffThread(AppState& state, std::function<void(std::vector<std::string>)> done);

}  // namespace vellumar
