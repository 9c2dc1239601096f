#pragma once
// The snapshot tab's state for the whole run: the draft survives tab and page changes, so the
// controller is one object of the window's state, not of the tab.
//
//   SnapshotController& c = snapshotController(state);
//   c.setMask(MaskLevel::l2);              // clears the text, stores default_mask_level
//   c.generate(this);                       // gathers on a worker; the draft follows (changed())
//   c.ensureSaved(this, [](int64_t id) { ... });    // the row of the previewed text, stored once
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/snapshot/data/snapshot_session.h"
#include "shared/state/provider_registry.h"

class QWidget;

namespace vellumar {

class AppState;

class SnapshotController : public QObject {
  Q_OBJECT
 public:
  explicit SnapshotController(AppState& state);

  SnapshotDraft draft() const { return session_->draft(); }

  void setTemplate(const std::string& key);
  void setQuestion(const std::string& text);
  void setMask(MaskLevel level);
  void setIncludeLast(bool value);
  void setMonths(int months);

  // Gathers and renders on a worker with its own connection. A failure ends busy, keeps the
  // previous text and is toasted over `context` ("生成失败：…") while it is still there. Nothing
  // happens without a current ledger.
  void generate(QWidget* context);
  // The id of the row that stores the previewed text (stored by the first action that needs it),
  // the row stored by a job of the background-work service, so another program's write lock never
  // holds the window: `done` gets the id on the window's thread while `context` lives. A failure (the lock held past the wait) is toasted over `context` in words; no text to
  // store: nothing happens.
  void ensureSaved(QWidget* context, std::function<void(int64_t id)> done);

 signals:
  void changed();

 private:
  AppState& state_;
  std::shared_ptr<SnapshotSession> session_;
};

extern const ProviderKey<std::shared_ptr<SnapshotController>> snapshotControllerProvider;
// Formatted (false) or raw (true) preview; application-wide, false at start.
extern const ProviderKey<bool> snapshotRawViewProvider;

SnapshotController& snapshotController(AppState& state);

}  // namespace vellumar
