#include "app/startup_tasks.h"

#include <cstdio>
#include <exception>

#include "app/app_state.h"
#include "core/storage/db_location.h"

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
      messages.push_back(task.label + "失败：" + e.what());
    } catch (...) {
      messages.push_back(task.label + "失败：未知错误");
    }
  }
  return messages;
}

std::vector<StartupTask> startupTasks(AppState& state) {
  std::vector<StartupTask> tasks;
  // Each feature fills its own slot; the order is fixed.
  // 1. "初始化 AI 模型预设": ProviderRepository::ensurePresets() — added with the model providers.
  // 2. "清理中断的生成": AdviceRepository::markStaleStreaming() — added with the advice archive.
  // 3. "补记周期流水": RecurringRepository::runDue(), message "已自动补记 N 笔周期流水" when N > 0
  //    — added with the recurring rules.
  // 4. "自动备份": BackupRepository::autoBackupIfDue() — added with the backups.
  // 5. "记录资产历史": AssetHistoryRepository::captureAll() — added with the asset history.
  (void)state;
  return tasks;
}

std::vector<std::string> runStartupTasks(AppState& state) {
  std::string legacy;
  try {
    legacy = legacyMigrationNotice();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: %s\n", e.what());
  }
  auto messages = runGuardedTasks(startupTasks(state), state.restoredOnLaunch(), legacy);
  // Not awaited, never a message: the quiet exchange-rate refresh and the watch-list export.
  state.startBackgroundStartupJobs();
  return messages;
}

}  // namespace vellumar
