#pragma once
// The state behind the snapshot tab without any widget: the options, the last generated text, the
// id of the row that stores it and whether a generation runs. A window keeps one for the whole run;
// the gathering runs wherever the caller likes (a worker thread), so generation is three steps:
//
//   SnapshotSession session(db);               // options from default_mask_level
//   auto ticket = session.beginGeneration();   // busy; nothing when there is no current ledger
//   auto result = SnapshotSession::produce(db, ticket->ledger, ticket->options);   // any thread
//   session.finishGeneration(ticket->sequence, std::move(result));   // false: discarded (stale)
//   // or, when produce threw: session.failGeneration(ticket->sequence, e.what()) → "生成失败：…"
//   std::optional<int64_t> id = session.ensureSaved();   // stores the text once, for any action
//
// Every option change clears the text and the id and makes a generation still running stale, so a
// text produced for other options (an l0 text after the user chose l2) is never shown, saved or
// sent. A save stores the input of the generation that produced the text (not a second gathering),
// and saves are serialised: concurrent actions store one row. All members are thread-safe.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/db/app_database.h"
#include "features/snapshot/domain/snapshot_input.h"
#include "features/snapshot/domain/snapshot_options.h"

namespace vellumar {

// The setting that remembers the last mask level chosen ("l0", "l1" or "l2").
inline constexpr const char* kDefaultMaskLevelKey = "default_mask_level";

// What the tab shows: options, the text (none before a generation and after any option change),
// the stored row (none until an action needs it) and whether a generation runs.
struct SnapshotDraft {
  SnapshotOptions options;
  std::optional<std::string> content;
  std::optional<int64_t> snapshotId;
  bool busy = false;

  bool operator==(const SnapshotDraft&) const = default;
};

// One generated text with the input it was rendered from and the ledger it describes.
struct GeneratedSnapshot {
  SnapshotInput input;
  std::string content;
  int64_t ledgerId = 0;
};

class SnapshotSession {
 public:
  // Reads default_mask_level; a value that names no level leaves l1.
  explicit SnapshotSession(AppDatabase& db);
  // The window's: over no connection at all. It reads the level on a worker and hands it to
  // adoptStoredMask, gives the current ledger to beginGeneration, and saves through ensureSavedIn
  // with a worker's connection.
  struct StoredMaskLater {};
  explicit SnapshotSession(StoredMaskLater);
  // The stored level (as default_mask_level holds it), unless an option changed or a generation
  // started meanwhile: the user's own choice stands.
  void adoptStoredMask(const std::optional<std::string>& stored);

  SnapshotDraft draft() const;

  void setTemplate(const std::string& key);  // also clears the question
  void setQuestion(const std::string& text);  // as typed, not trimmed
  // Also stores the level in default_mask_level, unless made StoredMaskLater (the window stores it
  // through its own door, off its thread).
  void setMask(MaskLevel level);
  void setIncludeLast(bool value);
  void setMonths(int months);

  struct Ticket {
    uint64_t sequence = 0;
    Ledger ledger;
    SnapshotOptions options;
  };
  // Marks the draft busy and hands out what the gathering needs; nothing (and no change) without a
  // current ledger. The first reads the current ledger on the session's connection; the second is
  // given it (the window's current ledger, as its provider holds it), so it runs no statement.
  std::optional<Ticket> beginGeneration();
  std::optional<Ticket> beginGeneration(const std::optional<Ledger>& current);
  // Gathers and renders; throws what the gathering throws (a database error, an unreadable profile).
  static GeneratedSnapshot produce(AppDatabase& db, const Ledger& ledger, const SnapshotOptions& options);
  // Shows the text when the ticket is still the newest and no option changed since; false (and
  // nothing changed but busy) otherwise.
  bool finishGeneration(uint64_t sequence, GeneratedSnapshot generated);
  // Ends a failed generation: busy clears, the previous text stays. Returns the message to show,
  // "生成失败：" + message (also for a stale ticket, whose busy flag is left to the newer one).
  std::string failGeneration(uint64_t sequence, const std::string& message);

  // The id of the row storing the current text: stored now when not yet stored (with the input of
  // the generation that produced it, in that generation's ledger); none when there is no text. Serialised: a second caller
  // waits and gets the same id. A text replaced while the row was written gets no id. On the
  // session's connection (a session made over one).
  std::optional<int64_t> ensureSaved();
  // The same over another connection (a worker's).
  std::optional<int64_t> ensureSavedIn(AppDatabase& db);

 private:
  void changeOptions(const SnapshotOptions& options);
  void updateOptions(const std::function<void(SnapshotOptions&)>& change);

  // Its own connection: none for the window's session.
  AppDatabase& connection();
  AppDatabase* db_ = nullptr;
  bool storesMask_ = true;
  mutable std::mutex mutex_;
  std::mutex saveMutex_;
  SnapshotDraft draft_;
  uint64_t sequence_ = 0;           // bumped by every generation start and every option change
  std::optional<SnapshotInput> input_;  // the input of draft_.content
  int64_t ledgerId_ = 0;                // the ledger of draft_.content
  uint64_t contentVersion_ = 0;     // bumped whenever content changes
};

// A reply pasted from elsewhere as the paste dialog hands it on: (source trimmed, reply trimmed);
// nothing for a blank reply (the dialog stays open). A blank source is passed on as it is.
std::optional<std::pair<std::string, std::string>> manualReply(const std::string& source, const std::string& reply);

}  // namespace vellumar
