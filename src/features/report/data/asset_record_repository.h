#pragma once
// The asset records of a ledger: one row per (ledger, period), a period being a year ("2024") or a
// month ("2024-03"). Year and month records are separate rows; saving one never touches another.
//
//   AssetRecordRepository records(db);
//   records.save(ledgerId, "2024", {.expenseMinor = 8000000, .incomeMinor = 20000000,
//                                   .netWorthMinor = 150000000, .note = "买房首付"});
//   records.save(ledgerId, "2024", {});          // all figures 0, no surplus: deletes the record
//   records.remove(ledgerId, "2024-03");         // the number of rows deleted (0 or 1)
//   auto w = records.watch(ledgerId);            // by period in text order: 2023, 2023-01, …, 2024
// A period shorter than 4 or longer than 7 characters is refused by the table's validation
// (db::InvalidDataError) before any SQL runs; database errors pass through.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "features/report/domain/record_forms.h"

namespace vellumar {

using AssetRecordsWatcher = db::QueryWatcher<std::vector<AssetRecord>>;

class AssetRecordRepository {
 public:
  explicit AssetRecordRepository(db::Database& db) : db_(db) {}

  // An empty record (net worth, income and expense 0, no surplus; the note does not count) deletes
  // the period's row, if any. Otherwise the row is inserted or, when the period has one, every
  // value of it replaced (an absent surplus or note clears the stored one); the note is trimmed
  // and a blank one stored as none; updated_at is now.
  void save(int64_t ledgerId, const std::string& period, const AssetRecordValues& values);
  int64_t remove(int64_t ledgerId, const std::string& period);
  // The window's delete over the record as it was shown (db::removeOverShown): a record changed
  // since is kept and RowChangedError "资产记录已被其他程序修改，未删除" says so; one gone already
  // is left so.
  void removeShown(const AssetRecord& shown);
  // The record dialog's save over a stored record: the values that differ between `before` and
  // `after` (what its fields gave when it opened and now) saved over the stored record (so a
  // record left empty is deleted), or nothing when none differs. When the stored record no longer
  // equals `opened` in a value the dialog shows, nothing is written and RowChangedError says so.
  void saveEdit(const AssetRecord& opened, const AssetRecordValues& before, const AssetRecordValues& after);

  std::vector<AssetRecord> list(int64_t ledgerId);
  // The period's record, or nothing.
  std::optional<AssetRecord> find(int64_t ledgerId, const std::string& period);
  // The same list, read again after every committed change of asset_records. Needs only the
  // database, not this object.
  std::unique_ptr<AssetRecordsWatcher> watch(int64_t ledgerId);

 private:
  db::Database& db_;
};

}  // namespace vellumar
