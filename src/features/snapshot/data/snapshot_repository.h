#pragma once
// Gathers what a financial snapshot shows and stores finished snapshot texts (table snapshots).
// Every read goes through the repository that owns its table; gathering only reads.
//
//   SnapshotRepository snapshots(db);
//   SnapshotInput input = snapshots.buildInput(ledger, options);   // now = clock::now()
//   std::string md = renderSnapshot(input);                         // the renderer
//   int64_t id = snapshots.save(md, input, ledger.id, options.templateKey);
//   std::optional<FinanceSnapshot> row = snapshots.byId(id);
//
// Gathering is a series of separate reads (not one database transaction); on a large ledger run it
// on the background worker with its own connection. Nothing is caught: a database failure, or a
// stored profile that cannot be read (PreferenceFormatError), ends buildInput with that error.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/app_database.h"
#include "core/db/tables/all.h"
#include "features/snapshot/domain/snapshot_input.h"
#include "features/snapshot/domain/snapshot_options.h"

namespace vellumar {

class SnapshotRepository {
 public:
  explicit SnapshotRepository(AppDatabase& db) : db_(db) {}

  // The SnapshotInput of the ledger (its id and base currency are read) for the options.
  SnapshotInput buildInput(const Ledger& ledger, const SnapshotOptions& options);

  // Inserts one snapshots row and returns its id: format version 18, the input's mask, range
  // (local midnight of the first day of its first month to that of the month after its last),
  // and question, the templateKey argument unchanged, the text and the SHA-256 of its UTF-8 bytes
  // (64 lower-case hex digits). created_at is the time of insertion. Identical texts give
  // separate rows.
  int64_t save(const std::string& contentMd, const SnapshotInput& input, int64_t ledgerId,
               const std::string& templateKey);

  // The row with that id, or nothing.
  std::optional<FinanceSnapshot> byId(int64_t id);

 private:
  AppDatabase& db_;
};

}  // namespace vellumar
