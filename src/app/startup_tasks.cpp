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
  // 3. Due recurring transactions of every ledger.
  tasks.push_back({"补记周期流水", [&state]() -> std::optional<std::string> {
                     const int count = state.recurring().runDue();
                     if (count > 0) return "已自动补记 " + std::to_string(count) + " 笔周期流水";
                     return std::nullopt;
                   }});
  // 4. The weekly automatic backup; the path it gives is not shown.
  tasks.push_back({"自动备份", [&state]() -> std::optional<std::string> {
                     state.backups().autoBackupIfDue();
                     return std::nullopt;
                   }});
  // 5. Today's asset history of every ledger.
  tasks.push_back({"记录资产历史", [&state]() -> std::optional<std::string> {
                     state.assetHistory().captureAll();
                     return std::nullopt;
                   }});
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
