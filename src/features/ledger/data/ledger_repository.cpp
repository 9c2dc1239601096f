/*
 * Reads, watches and writes ledgers, and picks the current ledger with the single query
 * kCurrentLedgerSql, bound to the current_ledger_id key. Writes that touch several tables, create
 * and remove, run inside one db_.transaction. Each watcher re-runs through a fresh repository over
 * the same database. saveEdit and removeShown compare the stored row with the one the window
 * showed before they call rename or remove.
 */
#include "features/ledger/data/ledger_repository.h"

#include "core/db/row_edit.h"
#include "core/errors.h"
#include "core/money/currency_code.h"
#include "features/ledger/data/demo_ledger.h"
#include "features/ledger/domain/ledger_name.h"

namespace vellumar {

Ledger LedgerRepository::current() {
  // The ORDER BY puts the ledger named by the setting first, then the default ledger, then the
  // lowest id. LIMIT 1 keeps one row, so a setting that names a deleted ledger falls back instead
  // of failing.
  auto row = db::queryOne<Ledger>(db_, kCurrentLedgerSql, kCurrentLedgerKey);
  if (!row) throw db::RowReadError("the current-ledger query found no ledger");
  return *row;
}

std::unique_ptr<db::QueryWatcher<Ledger>> LedgerRepository::watchCurrent() {
  // The lambda holds db_ by reference, so the watcher must not outlive the database. app_settings
  // is watched because switchTo writes there.
  return std::make_unique<db::QueryWatcher<Ledger>>(
      db_, std::vector<std::string>{"ledgers", "app_settings"}, [&db = db_] { return LedgerRepository(db).current(); });
}

std::vector<Ledger> LedgerRepository::listAll() {
  return db::select<Ledger>(db_, "ORDER BY id ASC");
}

std::unique_ptr<db::QueryWatcher<std::vector<Ledger>>> LedgerRepository::watchAll() {
  return std::make_unique<db::QueryWatcher<std::vector<Ledger>>>(
      db_, std::vector<std::string>{"ledgers"}, [&db = db_] { return LedgerRepository(db).listAll(); });
}

std::optional<Ledger> LedgerRepository::byId(int64_t id) { return db::selectOne<Ledger>(db_, "WHERE id = ?", id); }

int64_t LedgerRepository::create(const std::string& name, const std::string& baseCurrency) {
  // The insert and the seeding of default categories share one transaction, so they are committed
  // together.
  return db_.transaction([&] {
    const int64_t id = db::insert(db_, LedgersCompanion()
                                           .set(&Ledger::name, name)
                                           .set(&Ledger::baseCurrency, baseCurrency)
                                           .set(&Ledger::isDefault, false));
    seedDefaultCategories(db_, id);
    return id;
  });
}

int64_t LedgerRepository::rename(int64_t id, const std::string& name, const std::string& baseCurrency) {
  return db::update(db_, LedgersCompanion().set(&Ledger::name, name).set(&Ledger::baseCurrency, baseCurrency),
                    "WHERE id = ?", id);
}

void LedgerRepository::saveEdit(const Ledger& opened, const LedgerValues& before, const LedgerValues& after) {
  auto shown = [](const LedgerValues& v) {
    return LedgersCompanion().set(&Ledger::name, v.name).set(&Ledger::baseCurrency, v.baseCurrency);
  };
  // shown() turns before and after into the two edited columns. The merged row is written through
  // rename, the same path as a direct rename.
  db::saveOverOpened(db_, opened, shown(before), shown(after), db::EditMessages::of("账本"),
                     [&](const Ledger& merged) { rename(merged.id, merged.name, merged.baseCurrency); });
}

// The id is not checked: an id with no ledger loses to the default-then-lowest-id fallback in
// kCurrentLedgerSql.
void LedgerRepository::switchTo(int64_t id) { settings_.set(kCurrentLedgerKey, std::to_string(id)); }

void LedgerRepository::remove(int64_t id) {
  // Rows that point at categories or accounts without a cascade go first; sub-categories before
  // their parents. The ledger row's own cascade then takes everything else.
  db_.transaction([&] {
    // Counted under the write lock: two deletes at once (two windows, an agent) must not each see
    // two ledgers and leave none.
    if (db::count<Ledger>(db_) < 2) throw StateError(kLastLedgerMessage);
    db::deleteWhere<TxRecord>(db_, "WHERE ledger_id = ?", id);
    db::deleteWhere<Budget>(db_, "WHERE ledger_id = ?", id);
    db::deleteWhere<RecurringRule>(db_, "WHERE ledger_id = ?", id);
    db::deleteWhere<LedgerCategory>(db_, "WHERE ledger_id = ? AND parent_id IS NOT NULL", id);
    db::deleteWhere<Ledger>(db_, "WHERE id = ?", id);
  });
  // The setting is dropped only when it named this ledger, so another current choice stays.
  // Without it, current() falls back to the default ledger, then the lowest id.
  if (settings_.get(kCurrentLedgerKey) == std::to_string(id)) settings_.remove(kCurrentLedgerKey);
}

void LedgerRepository::removeShown(const Ledger& shown) {
  db::removeOverShown(db_, shown, "账本", [&](const Ledger& row) { remove(row.id); });
}

int64_t LedgerRepository::createDemoAndSwitch() {
  // switchTo runs only if creation returns, so a failed demo leaves the current ledger unchanged.
  const int64_t id = createDemoLedger(db_);
  switchTo(id);
  return id;
}

}  // namespace vellumar
