#pragma once
// Ledgers and the choice of the current ledger.
//
// Usage:
//   LedgerRepository ledgers(db);
//   Ledger cur = ledgers.current();                  // setting, else default ledger, else lowest id
//   auto w = ledgers.watchCurrent();                 // db::QueryWatcher<Ledger>, re-runs on ledgers/app_settings
//   int64_t id = ledgers.create("旅行", "CNY");     // seeds the default categories; not switched to
//   ledgers.switchTo(id);
//   ledgers.rename(id, "出差", "USD");              // rows changed (0 for an unknown id)
//   ledgers.remove(id);                              // StateError "至少保留一个账本" for the last one
//   ledgers.removeShown(shown);                      // the window's delete, over the ledger it showed
//   int64_t demo = ledgers.createDemoAndSwitch();    // a new "示例账本", made current
// remove is the ledger's "delete" (a C++ keyword).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "core/db/settings_repository.h"

namespace vellumar {

class LedgerRepository {
 public:
  static constexpr const char* kCurrentLedgerKey = "current_ledger_id";
  // The one query that decides the current ledger; bound to the setting's key.
  static constexpr const char* kCurrentLedgerSql =
      "SELECT * FROM ledgers ORDER BY (id = (SELECT CAST(value AS INTEGER) FROM app_settings WHERE key = ?)) "
      "DESC, is_default DESC, id ASC LIMIT 1";
  static constexpr const char* kLastLedgerMessage = "至少保留一个账本";

  explicit LedgerRepository(AppDatabase& db) : db_(db), settings_(db) {}
  LedgerRepository(AppDatabase& db, const SettingsRepository& settings) : db_(db), settings_(settings) {}

  // The current ledger now. Throws db::RowReadError when the database holds no ledger at all.
  Ledger current();
  // Re-runs after every change of ledgers or app_settings (equal values included).
  std::unique_ptr<db::QueryWatcher<Ledger>> watchCurrent();

  // Every ledger by id ascending.
  std::vector<Ledger> listAll();
  std::unique_ptr<db::QueryWatcher<std::vector<Ledger>>> watchAll();

  // Both writes refuse (ArgumentError) a name that breaks ledgerNameError and a base currency
  // that is no currency code (kCurrencyCodeMessage), before anything is written.
  // Inserts the ledger (not default) with its default category trees, in one transaction.
  int64_t create(const std::string& name, const std::string& baseCurrency);
  // Sets name and base currency; no amounts are rewritten. Returns the rows changed.
  int64_t rename(int64_t id, const std::string& name, const std::string& baseCurrency);
  // Writes current_ledger_id; no validation.
  void switchTo(int64_t id);
  // Deletes the ledger with every row that belongs to it; refuses the last ledger.
  void remove(int64_t id);
  // The delete a person confirmed over `shown`: nothing when the ledger is gone; RowChangedError
  // "账本已被其他程序修改，未删除" when its row differs from `shown` (name, base currency, default
  // flag); else remove, with every row it holds now.
  void removeShown(const Ledger& shown);
  // createDemoLedger, then switchTo the new ledger; returns its id. Errors of either step pass on.
  int64_t createDemoAndSwitch();

  AppDatabase& database() const { return db_; }
  SettingsRepository& settings() { return settings_; }

 private:
  AppDatabase& db_;
  SettingsRepository settings_;  // a handle on the same database
};

}  // namespace vellumar
