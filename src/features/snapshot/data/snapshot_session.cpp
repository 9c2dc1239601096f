/*
 * Keeps the snapshot tab's draft under one mutex and uses a sequence number to tell the newest
 * generation from stale ones. beginGeneration bumps the sequence and hands out a ticket, produce
 * runs unlocked on whatever connection it is given, and finishGeneration or failGeneration
 * compares the ticket's sequence with the current one. Option changes also bump the sequence and
 * clear the text, the stored id and the input. A save copies the text under the lock, writes the
 * row under a second mutex, and keeps the id only if contentVersion_ has not moved meanwhile.
 */
#include "features/snapshot/data/snapshot_session.h"

#include <stdexcept>
#include <utility>

#include "core/model/enums.h"
#include "core/utils/text.h"
#include "features/ledger/data/ledger_repository.h"
#include "core/db/settings_repository.h"
#include "features/snapshot/data/snapshot_repository.h"
#include "features/snapshot/domain/snapshot_renderer.h"

namespace vellumar {

SnapshotSession::SnapshotSession(AppDatabase& db) : db_(&db) {
  adoptStoredMask(SettingsRepository(db).get(kDefaultMaskLevelKey));
}

// db_ stays null, so connection() throws; this session relies on the ledger and connections its
// caller hands it.
SnapshotSession::SnapshotSession(StoredMaskLater) : storesMask_(false) {}

AppDatabase& SnapshotSession::connection() {
  if (!db_) throw std::logic_error("this snapshot session has no connection of its own");
  return *db_;
}

void SnapshotSession::adoptStoredMask(const std::optional<std::string>& stored) {
  if (!stored) return;
  const auto level = enums::tryFromName<MaskLevel>(*stored);
  if (!level) return;
  std::lock_guard lock(mutex_);
  // Once the sequence has moved, through any option change or generation start, a late stored
  // level is ignored.
  if (sequence_ != 0) return;
  draft_.options.mask = *level;
}

SnapshotDraft SnapshotSession::draft() const {
  std::lock_guard lock(mutex_);
  return draft_;
}

void SnapshotSession::changeOptions(const SnapshotOptions& options) {
  // Called with mutex_ held. A running generation becomes stale; its busy flag stays until it ends.
  draft_.options = options;
  draft_.content.reset();
  draft_.snapshotId.reset();
  // The input is dropped along with the text, so a later save can never pair it with a different
  // text.
  input_.reset();
  // Bumping both numbers makes any ticket in flight stale and makes any save in flight drop its
  // id.
  ++sequence_;
  ++contentVersion_;
}

void SnapshotSession::updateOptions(const std::function<void(SnapshotOptions&)>& change) {
  std::lock_guard lock(mutex_);
  // The change is applied to a copy and committed through changeOptions, so even a call that
  // leaves the options equal clears the text.
  SnapshotOptions o = draft_.options;
  change(o);
  changeOptions(o);
}

void SnapshotSession::setTemplate(const std::string& key) {
  updateOptions([&](SnapshotOptions& o) {
    o.templateKey = key;
    o.question.reset();
  });
}

void SnapshotSession::setQuestion(const std::string& text) {
  updateOptions([&](SnapshotOptions& o) { o.question = text; });
}

void SnapshotSession::setMask(MaskLevel level) {
  updateOptions([&](SnapshotOptions& o) { o.mask = level; });
  // The write happens after the lock is released; the draft already holds the new level even if
  // this write throws.
  if (storesMask_) SettingsRepository(connection()).set(kDefaultMaskLevelKey, enums::name(level));
}

void SnapshotSession::setIncludeLast(bool value) {
  updateOptions([&](SnapshotOptions& o) { o.includeLast = value; });
}

void SnapshotSession::setMonths(int months) {
  updateOptions([&](SnapshotOptions& o) { o.months = months; });
}

std::optional<SnapshotSession::Ticket> SnapshotSession::beginGeneration() {
  SettingsRepository settings(connection());
  std::optional<Ledger> ledger;
  try {
    ledger = LedgerRepository(connection(), settings).current();
  } catch (const db::RowReadError&) {
    return std::nullopt;  // no ledger at all: nothing to generate
  }
  return beginGeneration(ledger);
}

std::optional<SnapshotSession::Ticket> SnapshotSession::beginGeneration(const std::optional<Ledger>& current) {
  if (!current) return std::nullopt;
  std::lock_guard lock(mutex_);
  draft_.busy = true;
  // Setting busy and bumping the sequence happen under one lock, so a ticket's options are exactly
  // the draft's options at its sequence.
  return Ticket{++sequence_, *current, draft_.options};
}

GeneratedSnapshot SnapshotSession::produce(AppDatabase& db, const Ledger& ledger, const SnapshotOptions& options) {
  // produce is static and touches no session state, so it can run on a worker thread with that
  // worker's connection.
  GeneratedSnapshot out{SnapshotRepository(db).buildInput(ledger, options), {}, ledger.id};
  out.content = renderSnapshot(out.input);
  return out;
}

bool SnapshotSession::finishGeneration(uint64_t sequence, GeneratedSnapshot generated) {
  std::lock_guard lock(mutex_);
  if (sequence != sequence_) {
    // An option changed or a newer generation started: this text belongs to nothing shown.
    return false;
  }
  draft_.busy = false;
  draft_.content = std::move(generated.content);
  // A new text has no stored row yet, so any earlier id is cleared.
  draft_.snapshotId.reset();
  input_ = std::move(generated.input);
  ledgerId_ = generated.ledgerId;
  ++contentVersion_;
  return true;
}

std::string SnapshotSession::failGeneration(uint64_t sequence, const std::string& message) {
  std::lock_guard lock(mutex_);
  // Only the newest ticket clears busy; a stale failure leaves the newer run's flag alone.
  if (sequence == sequence_) draft_.busy = false;
  return "生成失败：" + message;
}

std::optional<int64_t> SnapshotSession::ensureSaved() { return ensureSavedIn(connection()); }

std::optional<int64_t> SnapshotSession::ensureSavedIn(AppDatabase& db) {
  // One save at a time: the second action waits here and then finds the id of the first.
  std::lock_guard saving(saveMutex_);
  std::string content;
  SnapshotInput input;
  std::string templateKey;
  int64_t ledgerId = 0;
  uint64_t version = 0;
  {
    std::lock_guard lock(mutex_);
    // Without a text, or without the input that produced it, nothing is stored.
    if (!draft_.content || !input_) return std::nullopt;
    // A caller that waited on saveMutex_ returns here with the id the first caller stored.
    if (draft_.snapshotId) return draft_.snapshotId;
    content = *draft_.content;
    input = *input_;
    templateKey = draft_.options.templateKey;
    ledgerId = ledgerId_;
    version = contentVersion_;
  }
  // The row is inserted without holding mutex_, so the draft can be read and options changed
  // meanwhile; saveMutex_ still lets only one save run at a time.
  const int64_t id = SnapshotRepository(db).save(content, input, ledgerId, templateKey);
  std::lock_guard lock(mutex_);
  // If the text changed during the insert, the inserted row remains in the table but is not linked
  // to the new text.
  if (version != contentVersion_) return std::nullopt;  // the text was replaced meanwhile
  draft_.snapshotId = id;
  return id;
}

std::optional<std::pair<std::string, std::string>> manualReply(const std::string& source, const std::string& reply) {
  std::string text = text::trim(reply);
  if (text.empty()) return std::nullopt;
  return std::make_pair(text::trim(source), std::move(text));
}

}  // namespace vellumar
