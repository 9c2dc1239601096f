/*
 * Stores investment P&L records by id. storedValues turns an input into normalised column values,
 * and save adds the ledger and time, then inserts or updates by id. The edit and delete paths run
 * through the row_edit helpers, which check the stored row against the opened or shown one before
 * calling back into save or remove. listOf gives list and the watcher the same query and order.
 */
#include "features/report/data/investment_pnl_repository.h"

#include "core/db/row_edit.h"
#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

std::vector<InvestmentPnl> listOf(db::Database& db, int64_t ledgerId) {
  // id last only makes records that share year and channel come back in a stable order.
  return db::select<InvestmentPnl>(db, "WHERE \"ledger_id\" = ? ORDER BY \"year\" DESC, \"channel\", \"id\"",
                                   ledgerId);
}

// The values a record is stored with (texts normalised), the ledger and the update time aside.
InvestmentPnlsCompanion storedValues(const InvestmentPnlInput& input) {
  InvestmentPnlsCompanion row;
  // Channel and asset class are trimmed but stay text even when blank, while a blank note becomes
  // none: a channel of "  " is stored as "", a note of "  " as none.
  row.set(&InvestmentPnl::year, input.year)
      .set(&InvestmentPnl::channel, text::trim(input.channel))
      .set(&InvestmentPnl::assetClass, text::trim(input.assetClass))
      .set(&InvestmentPnl::principalMinor, input.principalMinor)
      .set(&InvestmentPnl::pnlMinor, input.pnlMinor)
      .set(&InvestmentPnl::note, text::trimOrNone(input.note));
  return row;
}

}  // namespace

int64_t InvestmentPnlRepository::save(const InvestmentPnlInput& input) {
  InvestmentPnlsCompanion row = storedValues(input);
  // Ledger and updated_at are added here, not in storedValues, so saveEdit's comparison never sees
  // them.
  row.set(&InvestmentPnl::ledgerId, input.ledgerId).set(&InvestmentPnl::updatedAt, clock::now());
  // Without an id the row is inserted and the new id returned.
  if (!input.id) return db::insert(db_, row);
  // A record deleted meanwhile (in another window or by an agent) must not look saved.
  if (db::update(db_, row, "WHERE \"id\" = ?", *input.id) == 0) throw ArgumentError(kMissingMessage);
  // The update creates no id, so the caller's id is what is returned.
  return *input.id;
}

void InvestmentPnlRepository::saveEdit(const InvestmentPnl& opened, const InvestmentPnlInput& before,
                                       const InvestmentPnlInput& after) {
  // The merged record keeps its id, so the callback's save takes the update path and throws
  // kMissingMessage if the row vanished in between.
  db::saveOverOpened(db_, opened, storedValues(before), storedValues(after), db::EditMessages::of("盈亏记录", kMissingMessage), [&](const InvestmentPnl& merged) {
    save({.assetClass = merged.assetClass,
          .channel = merged.channel,
          .id = merged.id,
          .ledgerId = merged.ledgerId,
          .note = merged.note,
          .pnlMinor = merged.pnlMinor,
          .principalMinor = merged.principalMinor,
          .year = merged.year});
  });
}

int64_t InvestmentPnlRepository::remove(int64_t id) {
  // Returns 0 for an id without a row.
  return db::deleteWhere<InvestmentPnl>(db_, "WHERE \"id\" = ?", id);
}

void InvestmentPnlRepository::removeShown(const InvestmentPnl& shown) {
  // removeOverShown checks the stored row against `shown`; the callback deletes by that row's id.
  db::removeOverShown(db_, shown, "盈亏记录", [&](const InvestmentPnl& row) { remove(row.id); });
}

std::vector<InvestmentPnl> InvestmentPnlRepository::list(int64_t ledgerId) { return listOf(db_, ledgerId); }

std::optional<InvestmentPnl> InvestmentPnlRepository::byId(int64_t id) {
  return db::selectOne<InvestmentPnl>(db_, "WHERE \"id\" = ?", id);
}

std::unique_ptr<InvestmentPnlsWatcher> InvestmentPnlRepository::watch(int64_t ledgerId) {
  // Taken into a local reference so the lambda captures the database, not this.
  db::Database& db = db_;
  return std::make_unique<InvestmentPnlsWatcher>(db, std::vector<std::string>{"investment_pnls"},
                                                 [&db, ledgerId] { return listOf(db, ledgerId); });
}

}  // namespace vellumar
