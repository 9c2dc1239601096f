/*
 * Stores asset records keyed by ledger and period. save either deletes an empty record or upserts
 * every value. The edit and delete paths go through the row_edit helpers, which compare the stored
 * row with what the window opened or showed and then call back into save or remove. shownValues is
 * the companion those helpers compare, so only net worth, income, expense, surplus and note count
 * there. list and watch share listOf, so a watcher emits exactly what list returns.
 */
#include "features/report/data/asset_record_repository.h"

#include "core/db/row_edit.h"
#include "core/utils/clock.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

// The values the dialog shows, as they are stored.
AssetRecordsCompanion shownValues(const AssetRecordValues& v) {
  // Ledger, period and updated_at are left unset, so saveOverOpened compares and merges only these
  // five values.
  return AssetRecordsCompanion()
      .set(&AssetRecord::netWorthMinor, v.netWorthMinor)
      .set(&AssetRecord::incomeMinor, v.incomeMinor)
      .set(&AssetRecord::expenseMinor, v.expenseMinor)
      .set(&AssetRecord::surplusMinor, v.surplusMinor)
      .set(&AssetRecord::note, text::trimOrNone(v.note));
}

std::vector<AssetRecord> listOf(db::Database& db, int64_t ledgerId) {
  // SQLite's text order puts a year before its months: "2024" < "2024-01".
  return db::select<AssetRecord>(db, "WHERE \"ledger_id\" = ? ORDER BY \"period\"", ledgerId);
}

}  // namespace

void AssetRecordRepository::save(int64_t ledgerId, const std::string& period, const AssetRecordValues& values) {
  // Emptiness is checked before anything is written, so saving {} for a period without a row only
  // deletes zero rows.
  if (values.isEmpty()) {
    remove(ledgerId, period);
    return;
  }
  // The note is trimmed here exactly as in shownValues, so a note of spaces is stored and compared
  // the same as none.
  db::upsert(db_, AssetRecordsCompanion()
                      .set(&AssetRecord::ledgerId, ledgerId)
                      .set(&AssetRecord::period, period)
                      .set(&AssetRecord::netWorthMinor, values.netWorthMinor)
                      .set(&AssetRecord::incomeMinor, values.incomeMinor)
                      .set(&AssetRecord::expenseMinor, values.expenseMinor)
                      .set(&AssetRecord::surplusMinor, values.surplusMinor)
                      .set(&AssetRecord::note, text::trimOrNone(values.note))
                      .set(&AssetRecord::updatedAt, clock::now()));
}

void AssetRecordRepository::saveEdit(const AssetRecord& opened, const AssetRecordValues& before,
                                     const AssetRecordValues& after) {
  // The lambda gets the stored record with the changed values merged in and turns it back into
  // values for save. A merge that leaves every figure 0 and no surplus therefore deletes the row:
  // opened with income 100 and everything else 0, then income set to 0, it is removed.
  db::saveOverOpened(db_, opened, shownValues(before), shownValues(after), db::EditMessages::of("资产记录"), [&](const AssetRecord& merged) {
    save(merged.ledgerId, merged.period,
         {.expenseMinor = merged.expenseMinor,
          .incomeMinor = merged.incomeMinor,
          .netWorthMinor = merged.netWorthMinor,
          .note = merged.note,
          .surplusMinor = merged.surplusMinor});
  });
}

int64_t AssetRecordRepository::remove(int64_t ledgerId, const std::string& period) {
  // Rows are addressed by ledger and period, not by id, the same way save writes them.
  return db::deleteWhere<AssetRecord>(db_, "WHERE \"ledger_id\" = ? AND \"period\" = ?", ledgerId, period);
}

void AssetRecordRepository::removeShown(const AssetRecord& shown) {
  // removeOverShown decides whether the stored row still matches `shown`; the callback deletes by
  // that row's ledger and period.
  db::removeOverShown(db_, shown, "资产记录", [&](const AssetRecord& row) { remove(row.ledgerId, row.period); });
}

std::vector<AssetRecord> AssetRecordRepository::list(int64_t ledgerId) { return listOf(db_, ledgerId); }

std::optional<AssetRecord> AssetRecordRepository::find(int64_t ledgerId, const std::string& period) {
  return db::selectOne<AssetRecord>(db_, "WHERE \"ledger_id\" = ? AND \"period\" = ?", ledgerId, period);
}

std::unique_ptr<AssetRecordsWatcher> AssetRecordRepository::watch(int64_t ledgerId) {
  // The database is taken into a local reference so the lambda captures it rather than this; the
  // database must outlive the watcher.
  db::Database& db = db_;
  return std::make_unique<AssetRecordsWatcher>(db, std::vector<std::string>{"asset_records"},
                                               [&db, ledgerId] { return listOf(db, ledgerId); });
}

}  // namespace vellumar
