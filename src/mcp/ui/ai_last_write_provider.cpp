#include "mcp/ui/ai_last_write_provider.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "mcp/server/mcp_context.h"
#include "shared/state/app_state.h"

namespace vellumar {

const ProviderKey<std::optional<mcp::AiWriteMark>> aiLastWriteProvider{"aiLastWriteProvider", [](AppState& s) {
  return std::unique_ptr<Provider<std::optional<mcp::AiWriteMark>>>(
      std::make_unique<AiLastWriteProvider>([&s] { s.markAllTablesChanged(); }, mcp::folderOf(s.databasePath())));
}};

AiLastWriteProvider::AiLastWriteProvider(std::function<void()> refreshAll, std::string folder, QObject* parent,
                                         std::chrono::milliseconds interval)
    : refreshAll_(std::move(refreshAll)), poll_(std::move(folder)), interval_(interval) {
  setParent(parent);
  setObjectName(QStringLiteral("aiLastWriteProvider"));
  set(std::nullopt);  // no mark until the first read says otherwise
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &AiLastWriteProvider::pollNow);
  pollNow();
}

void AiLastWriteProvider::pollNow() {
  timer_.stop();
  try {
    const auto step = poll_.poll();
    lastError_.clear();
    if (step.passes) {
      // Everything the window shows runs again, once, before the badge moves.
      if (step.refresh && refreshAll_) refreshAll_();
      set(step.mark);
    }
  } catch (const std::exception& e) {
    // The badge keeps what it had; the next read may well succeed.
    if (lastError_ != e.what()) {
      lastError_ = e.what();
      std::fprintf(stderr, "vellumar: 读取 AI 写入标记失败：%s\n", e.what());
    }
  } catch (...) {
    if (lastError_ != "?") {
      lastError_ = "?";
      std::fprintf(stderr, "vellumar: 读取 AI 写入标记失败\n");
    }
  }
  if (interval_.count() > 0) timer_.start(interval_);
}

}  // namespace vellumar
