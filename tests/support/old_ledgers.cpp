/*
 * Builds SQLite ledger files shaped like older releases. buildOldFile creates most tables from the
 * current AppDatabase definitions but uses hand-written older layouts for accounts, asset_records
 * and the advice tables. It then applies each version's added columns and tables in order, fills a
 * few rows and stamps user_version. buildVersion hands versions up to 7 to buildOldFile and
 * otherwise trims a current file. copyThroughSql rebuilds a file from its stored CREATE
 * statements, so user_version is not carried over.
 */
#include "support/old_ledgers.h"

#include <sqlite3.h>

#include <utility>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/sqlite.h"

namespace vellumar::testing {

namespace {

// Column default spliced into the old CREATE TABLE texts: the current time as whole Unix seconds.
const char* kNow = "DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

// Layouts of the tables that changed since version 1, as files of those versions hold them.
std::string accountsV1() {
  // accounts as version 1 had it, without kind_label and group_id, which buildOldFile adds by
  // ALTER TABLE for versions 2 and 4.
  return std::string(
             "CREATE TABLE \"accounts\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "\"ledger_id\" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, \"kind\" TEXT NOT NULL, "
             "\"institution\" TEXT NULL, \"name\" TEXT NOT NULL, \"currency\" TEXT NOT NULL DEFAULT 'CNY', "
             "\"balance_minor\" INTEGER NOT NULL DEFAULT 0, \"quantity\" TEXT NULL, \"cost_price\" TEXT NULL, "
             "\"latest_price\" TEXT NULL, \"bill_day\" INTEGER NULL, \"repay_day\" INTEGER NULL, "
             "\"maturity_date\" INTEGER NULL, \"rate\" TEXT NULL, "
             "\"include_in_stats\" INTEGER NOT NULL DEFAULT 1 CHECK (\"include_in_stats\" IN (0, 1)), "
             "\"hidden\" INTEGER NOT NULL DEFAULT 0 CHECK (\"hidden\" IN (0, 1)), \"note\" TEXT NULL, "
             "\"sort_order\" INTEGER NOT NULL DEFAULT 0, \"created_at\" INTEGER NOT NULL ") +
         kNow + ", \"updated_at\" INTEGER NOT NULL " + kNow + ");";
}
// asset_records as version 3 created it, without surplus_minor and note (added for version 5). The
// primary key on ledger and period allows one row per ledger per period.
std::string assetRecordsV3() {
  return std::string(
             "CREATE TABLE \"asset_records\" (\"ledger_id\" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE "
             "CASCADE, \"period\" TEXT NOT NULL, \"net_worth_minor\" INTEGER NOT NULL, \"income_minor\" INTEGER "
             "NOT NULL, \"expense_minor\" INTEGER NOT NULL, \"updated_at\" INTEGER NOT NULL ") +
         kNow + ", PRIMARY KEY (\"ledger_id\", \"period\"));";
}
// In this layout snapshot_id may be NULL and is set to NULL when its snapshot is deleted.
std::string adviceSessionsV1() {
  return std::string(
             "CREATE TABLE \"advice_sessions\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "\"snapshot_id\" INTEGER NULL REFERENCES snapshots (id) ON DELETE SET NULL, "
             "\"provider_name\" TEXT NOT NULL, \"model\" TEXT NOT NULL, \"state\" TEXT NOT NULL, "
             "\"decision\" TEXT NOT NULL DEFAULT 'watching', \"rating\" INTEGER NULL, \"summary\" TEXT NULL, "
             "\"error_text\" TEXT NULL, \"created_at\" INTEGER NOT NULL ") +
         kNow + ");";
}
std::string adviceMessagesV1() {
  return std::string(
             "CREATE TABLE \"advice_messages\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "\"session_id\" INTEGER NOT NULL REFERENCES advice_sessions (id) ON DELETE CASCADE, "
             "\"role\" TEXT NOT NULL, \"content\" TEXT NOT NULL, \"tokens_in\" INTEGER NULL, "
             "\"tokens_out\" INTEGER NULL, \"created_at\" INTEGER NOT NULL ") +
         kNow + ");";
}

}  // namespace

// Builds a file as an older version left it, with a ledger, an account and (optionally) advice.
void buildOldFile(const std::string& path, int version, bool withAdvice) {
  db::Database d(path);
  // With foreign keys off, tables can be created in any order and the sample rows can point at
  // rows that do not exist, such as session 2's snapshot 77.
  d.exec("PRAGMA foreign_keys = OFF");
  // Runs the current CREATE statement of the named table; a name not found in allTables() creates
  // nothing.
  auto create = [&](const char* name) {
    for (const auto* t : AppDatabase::allTables())
      if (t->name == name) d.exec(t->createSql());
  };
  // Tables not given an old layout in this file are created from the current definitions.
  for (const char* n : {"ledgers", "categories", "transactions", "balance_history", "snapshots", "budgets",
                        "recurring_rules", "fx_rates", "app_settings", "preference_profiles", "ai_providers"})
    create(n);
  d.exec(accountsV1());
  // advice_actions is created whether or not withAdvice is set; only its rows depend on it.
  create("advice_actions");
  if (withAdvice) {
    d.exec(adviceSessionsV1());
    d.exec(adviceMessagesV1());
  }
  // The steps add up: version 5, for example, gets kind_label, asset_records, account_groups with
  // group_id, and surplus_minor and note on asset_records, but neither investment_pnls nor trades.
  if (version >= 2) d.exec("ALTER TABLE accounts ADD COLUMN \"kind_label\" TEXT NULL");
  if (version >= 3) d.exec(assetRecordsV3());
  if (version >= 4) {
    create("account_groups");
    d.exec("ALTER TABLE accounts ADD COLUMN \"group_id\" INTEGER NULL REFERENCES account_groups (id) ON DELETE SET NULL");
  }
  if (version >= 5) {
    d.exec("ALTER TABLE asset_records ADD COLUMN \"surplus_minor\" INTEGER NULL");
    d.exec("ALTER TABLE asset_records ADD COLUMN \"note\" TEXT NULL");
  }
  if (version >= 6) create("investment_pnls");
  if (version >= 7) create("trades");

  d.exec("INSERT INTO ledgers (id, name, is_default) VALUES (5, '旧账本', 1), (9, '另一个', 0)");
  // Amounts are in minor units: balance_minor 1234 is 12.34.
  d.exec("INSERT INTO accounts (id, ledger_id, kind, name, balance_minor) VALUES (1, 5, 'cash', '钱包', 1234)");
  // Only files of version 3 or later have asset_records, so only they get the record.
  if (version >= 3) d.exec("INSERT INTO asset_records (ledger_id, period, net_worth_minor, income_minor, expense_minor) "
                           "VALUES (5, '2023', 100, 50, 20)");
  if (withAdvice) {
    d.exec("INSERT INTO snapshots (id, ledger_id, format_version, mask_level, range_start, range_end, template_key, "
           "question, content_md, sha256) VALUES (3, 9, 18, 'l1', 0, 0, 't', 'q', 'md', 'h')");
    // Session 1 answers snapshot 3; session 2's snapshot is gone; session 3 never had one.
    d.exec("INSERT INTO advice_sessions (id, snapshot_id, provider_name, model, state, decision, rating) VALUES "
           "(1, 3, 'P', 'm1', 'done', 'adopted', 4), (2, 77, 'P', 'm2', 'failed', 'watching', NULL), "
           "(3, NULL, 'AI Agent', 'm3', 'done', 'dismissed', NULL)");
    d.exec("INSERT INTO advice_messages (session_id, role, content) VALUES (1, 'user', 'q1'), (1, 'assistant', 'a1'), "
           "(2, 'assistant', 'a2')");
    d.exec("INSERT INTO advice_actions (session_id, content) VALUES (1, 'do it'), (3, 'later')");
  }
  // user_version is written last and is the version number the file reports.
  d.exec("PRAGMA user_version = " + std::to_string(version));
}

// A ledger of the given version: an old file (up to 7), else ours with the later tables dropped.
void buildVersion(const std::string& file, int version) {
  // Old files made here always carry the advice rows.
  if (version <= 7) {
    buildOldFile(file, version, true);
    return;
  }
  // Opening through AppDatabase creates the current layout; reset() releases that handle before a
  // raw connection drops tables.
  AppDatabase::open(file).reset();
  db::Database raw(file);
  // 8 loses both investment_memos and asset_daily, 9 only investment_memos, and 10 keeps both and
  // only has user_version set.
  if (version < 10) raw.exec("DROP TABLE investment_memos");
  if (version < 9) raw.exec("DROP TABLE asset_daily");
  raw.exec("PRAGMA user_version = " + std::to_string(version));
}

// Every table and row of `from` in a new file, as the shell's .dump read into a new database
// gives: the same statements and rows, and no user_version.
void copyThroughSql(const std::string& from, const std::string& to) {
  db::Database d(to);
  std::vector<std::pair<std::string, std::string>> tables;
  {
    // The schema is read on a separate read-only connection, closed at the end of this block
    // before `from` is attached.
    db::Database old(from, SQLITE_OPEN_READONLY);
    // ORDER BY rowid replays the tables in the order sqlite_master holds them. Internal sqlite_
    // tables are left out because SQLite makes its own, for example when an AUTOINCREMENT table is
    // created.
    auto st = old.prepare(
        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
    while (st.step()) tables.emplace_back(st.columnText(0), st.columnText(1));
  }
  // Attaching lets one INSERT … SELECT per table copy the rows inside SQLite.
  d.exec("ATTACH DATABASE '" + from + "' AS old");
  for (const auto& [name, sql] : tables) d.exec(sql);
  // SELECT * depends on matching column order, which holds because each table was created from the
  // same CREATE text.
  for (const auto& [name, sql] : tables) d.exec("INSERT INTO main.\"" + name + "\" SELECT * FROM old.\"" + name + "\"");
  d.exec("DETACH DATABASE old");
}

}  // namespace vellumar::testing
