#pragma once
// A restore staged before (from the data tab or by an agent's rollback) is checked and put in
// place at the next windowed start, before any connection to the ledger exists: on a large backup
// that takes seconds (every page and every row is read). Meanwhile a small window says so, so the
// start is never a blocked one that shows nothing.
//
//   runShowingRestoreNotice([&] { restored = applyPendingRestore(); });
#include <functional>

namespace vellumar {

inline constexpr const char* kRestoreNoticeText = "正在检查并恢复备份…";

// Whether a restore waits beside the ledger (ledger.sqlite.restore, of ledgerDbPath()); false when
// the ledger's folder cannot be found (the start then says why).
bool restorePending();

// Runs `work` (the apply of the pending restore). When a restore is pending, the notice window is
// shown first and the work runs on a thread of its own while the event loop keeps the window
// painted, until it ends; the window then goes. Without one, `work` simply runs. What `work`
// throws reaches the caller. Needs the QApplication.
void runShowingRestoreNotice(const std::function<void()>& work);
// The same with the notice shown whatever waits (the screenshot tool's picture of it).
void runUnderRestoreNotice(const std::function<void()>& work);

}  // namespace vellumar
