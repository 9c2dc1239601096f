#pragma once
// aiLastWriteProvider: the last agent write, polled from the marker file beside the window's
// ledger file. A marker found at the first read is only shown; every later new marker first marks
// every table of the window's database changed, so every list, balance and report runs again,
// and then becomes the value. No marker, or an unusable one, is the value nothing.
//
//   auto* p = state.get(aiLastWriteProvider);   // the window's ledger folder, polled every 2 s
//   connect(p, &ProviderBase::changed, ...);  p->value();   // std::optional<AiWriteMark>
// Tests make their own over a folder and drive the reads:
//   new AiLastWriteProvider([&] { db.markAllTablesChanged(); }, folder, parent, 0ms).
//
// Reads run on the UI thread (the marker is a few dozen bytes beside the database the window
// reads on the same thread) and never overlap: the next one starts an interval after the last
// one finished. A read error other than a missing file is written to standard error once per
// kind and the poll goes on.
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "shared/state/provider.h"
#include "shared/state/provider_registry.h"
#include "core/db/sqlite.h"
#include "mcp/data/ai_write_watch.h"

namespace vellumar {

class AiLastWriteProvider : public Provider<std::optional<mcp::AiWriteMark>> {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kInterval{2000};

  // Starts at once: the first read happens in this call. Tests pass a shorter interval, or a
  // zero one to drive every later read through pollNow() alone.
  // `refreshAll` marks every table of the window's database changed (no statement runs).
  AiLastWriteProvider(std::function<void()> refreshAll, std::string folder, QObject* parent = nullptr,
                      std::chrono::milliseconds interval = kInterval);

  // One read now; the timer starts over from here.
  void pollNow();
  std::chrono::milliseconds interval() const { return interval_; }

 private:
  std::function<void()> refreshAll_;
  mcp::AiWriteMarkerPoll poll_;
  std::chrono::milliseconds interval_;
  QTimer timer_;
  std::string lastError_;
};

// The poll of the folder of the window's own ledger file (a server started on another file writes
// its marker elsewhere and is not seen here); it lives as long as the window's state. get() gives
// the AiLastWriteProvider itself.
extern const ProviderKey<std::optional<mcp::AiWriteMark>> aiLastWriteProvider;

}  // namespace vellumar
