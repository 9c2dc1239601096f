#include "core/db/app_database.h"

#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/schema_check.h"
#include "core/db/schema_shape.h"
#include "core/errors.h"
#include "core/storage/backup_files.h"

namespace vellumar {

namespace {

const db::TableInfo& info(std::string_view name) {
  for (const auto* t : AppDatabase::allTables())
    if (t->name == name) return *t;
  throw std::logic_error("unknown table " + std::string(name));
}

// SQLite's temporary files go to the per-user temporary folder; decided once per process.
void setTempDirectoryOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    if (ec || dir.empty()) return;
    sqlite3_temp_directory = sqlite3_mprintf("%s", dir.string().c_str());
  });
}

}  // namespace

const std::vector<const db::TableInfo*>& AppDatabase::allTables() {
  static const std::vector<const db::TableInfo*> tables = {
      &db::tableOf<Ledger>(),           &db::tableOf<LedgerCategory>(),  &db::tableOf<AccountGroup>(),
      &db::tableOf<Account>(),          &db::tableOf<TxRecord>(),        &db::tableOf<BalanceRecord>(),
      &db::tableOf<AssetDay>(),         &db::tableOf<AssetRecord>(),     &db::tableOf<InvestmentPnl>(),
      &db::tableOf<FinanceSnapshot>(),  &db::tableOf<AdviceSession>(),   &db::tableOf<AdviceAction>(),
      &db::tableOf<TradeRecord>(),      &db::tableOf<Budget>(),          &db::tableOf<RecurringRule>(),
      &db::tableOf<FxRate>(),           &db::tableOf<AppSetting>(),      &db::tableOf<PreferenceRecord>(),
      &db::tableOf<AiProviderConfig>(), &db::tableOf<AdviceMessage>(),   &db::tableOf<InvestmentMemo>(),
  };
  return tables;
}

// The table names in schema order and the tables a delete reaches through ON DELETE CASCADE /
// SET NULL (parent, then children in schema order), written out: an opening then builds none of
// the 21 descriptions, only those its reads use (a test checks both against the descriptions).
constexpr std::string_view kTableNames[] = {
    "ledgers",         "categories",      "account_groups",  "accounts",     "transactions",
    "balance_history", "asset_daily",     "asset_records",   "investment_pnls",
    "snapshots",       "advice_sessions", "advice_actions",  "trades",       "budgets",
    "recurring_rules", "fx_rates",        "app_settings",    "preference_profiles",
    "ai_providers",    "advice_messages", "investment_memos",
};

struct ReachList {
  std::string_view parent;
  std::initializer_list<std::string_view> children;
};

const ReachList kDeleteReach[] = {
    {"ledgers",
     {"categories", "account_groups", "accounts", "transactions", "asset_daily", "asset_records", "investment_pnls",
      "advice_sessions", "trades", "budgets", "recurring_rules", "investment_memos"}},
    {"account_groups", {"accounts"}},
    {"accounts", {"balance_history", "investment_memos"}},
    {"snapshots", {"advice_sessions"}},
    {"advice_sessions", {"advice_actions", "advice_messages"}},
    {"advice_actions", {"trades"}},
};

std::vector<std::string> AppDatabase::allTableNames() {
  static const std::vector<std::string> names(std::begin(kTableNames), std::end(kTableNames));
  return names;
}

const std::map<std::string, std::vector<std::string>>& AppDatabase::deleteReach() {
  static const std::map<std::string, std::vector<std::string>> reach = [] {
    std::map<std::string, std::vector<std::string>> out;
    for (const ReachList& r : kDeleteReach) out[std::string(r.parent)].assign(r.children.begin(), r.children.end());
    return out;
  }();
  return reach;
}

namespace {

// The two halves of the connection set-up. The write-ahead log is a change of the file (its header
// and the log beside it), so a connection to a file that is only read never asks for it.
bool setBusyTimeout(sqlite3* connection) {
  return connection && sqlite3_exec(connection, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void useWriteAheadLog(sqlite3* connection) {
  sqlite3_exec(connection, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
}

}  // namespace

void AppDatabase::setupSqlite(sqlite3* connection) {
  if (setBusyTimeout(connection)) useWriteAheadLog(connection);
}

AppDatabase::AppDatabase(const std::string& path) : db::Database(path) {
  setAllTableNames(allTableNames());
  setDeleteReach(deleteReach());
}

std::unique_ptr<AppDatabase> AppDatabase::open(const std::string& path) {
  // A restore staged beside a ledger that is not there is finished by the window's next start; a
  // ledger made here first would be replaced by it, with whatever was written to it meanwhile.
  std::error_code ec;
  if (path != ":memory:" && !std::filesystem::exists(std::filesystem::symlink_status(path, ec)) &&
      restorePending(path))
    throw StateError(unfinishedRestoreText(path));
  setTempDirectoryOnce();
  std::unique_ptr<AppDatabase> db(new AppDatabase(path));
  db->runOpening();
  return db;
}

std::unique_ptr<AppDatabase> AppDatabase::connect(const std::string& path) {
  setTempDirectoryOnce();
  std::unique_ptr<AppDatabase> db(new AppDatabase(path));
  const bool timed = setBusyTimeout(db->handle());
  db->exec("PRAGMA foreign_keys = ON");
  const int64_t version = db->queryInt("PRAGMA user_version").value_or(0);
  if (version > kSchemaVersion) {
    db->refuseWrites(newerVersionText(version));
  } else if (const auto difference = schemaDifference(db->handle())) {
    db->refuseWrites(differentSchemaText(*difference));
  } else if (timed) {
    useWriteAheadLog(db->handle());
  }
  return db;
}

std::string AppDatabase::unfinishedRestoreText(const std::string& path) {
  return "账本正在从备份恢复，还没有完成（待恢复的文件：" + pendingRestorePath(path) +
         "）：请先启动软件窗口完成恢复，再打开账本";
}

std::string AppDatabase::newerVersionText(int64_t version) {
  return "账本来自更新版本的软件（数据版本 " + std::to_string(version) + "），请先升级软件";
}

std::string differentSchemaText(const std::string& difference) {
  return "账本文件的结构与本软件的不一致（" + difference + "），只能查看，不能修改";
}

namespace {

// The statements that create our schema, and its shape from them; each made once per process.
const std::vector<std::string>& ourStatements() {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> out;
    for (const auto* t : AppDatabase::allTables()) out.push_back(t->createSql());
    return out;
  }();
  return statements;
}

const db::SchemaShape& ourShape() {
  static const db::SchemaShape shape = db::shapeOfStatements(ourStatements());
  return shape;
}

int64_t userVersion(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA main.user_version", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  const int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  const db::SqliteError error = db::errorOf(db, rc);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) throw error;
  return version;
}

// The columns our upgrade steps add to a table that existed before them: a file of an earlier
// version lacks them (and one whose upgrade an older build left half done lacks some).
const std::vector<std::string_view>& laterColumns(std::string_view table) {
  static const std::map<std::string_view, std::vector<std::string_view>> later = {
      {"accounts", {"kind_label", "group_id"}},
      {"asset_records", {"surplus_minor", "note"}},
      {"advice_sessions", {"ledger_id", "title"}},
      {"advice_messages", {"edited_at"}},
  };
  static const std::vector<std::string_view> none;
  const auto it = later.find(table);
  return it == later.end() ? none : it->second;
}

const db::TableInfo* ourTable(const std::string& normalisedName) {
  for (const auto* t : AppDatabase::allTables())
    if (t->name == normalisedName) return t;
  return nullptr;
}

// The version whose steps bring a file that lost its version number (a copy made through SQL
// text keeps no user_version) to ours. Past the first, the steps leave what exists as it is, so
// the lowest version the shape allows runs every step it may need: only asset_records gains its
// two columns solely when it existed before the step that creates it whole.
int inferredVersion(const db::SchemaShape& shape) { return shape.tables.count("asset_records") ? 3 : 1; }

}  // namespace

std::optional<std::string> schemaDifference(sqlite3* db) {
  const int64_t version = userVersion(db);
  if (version > AppDatabase::kSchemaVersion) return std::nullopt;
  // A file we made stores our statements word for word (a column an upgrade appended too: SQLite
  // writes it into the text as we declare it): every opening (the window's, each reading
  // connection's, an agent's) knows that without parsing one.
  if (version == AppDatabase::kSchemaVersion && db::storesExactly(db, ourStatements())) return std::nullopt;
  // The schema is read as text: no statement the file stores is ever run, so an object we do not
  // know (a virtual table of a module we may not even have) only makes the file differ.
  const db::SchemaShape shape = db::readSchemaShape(db);
  if (version == AppDatabase::kSchemaVersion || !shape.others.empty()) return db::firstDifference(shape, ourShape());
  if (shape.tables.empty()) return std::nullopt;  // a new file: all ours
  // An earlier version (or one that lost its number): each table must be one of ours in a layout
  // some version of ours had, that is ours without some of the columns a step adds later.
  for (const auto& [key, table] : shape.tables)
    if (!ourTable(key)) return "多了表 " + table.name;
  std::vector<std::string> statements;
  for (const auto& [key, table] : shape.tables) {
    const db::TableInfo& t = *ourTable(key);
    std::set<std::string> without;
    for (std::string_view c : laterColumns(t.name))
      if (!table.columns.count(std::string(c))) without.emplace(c);
    std::string layout = t.createSql({}, without);
    db::SchemaShape file;
    file.tables.emplace(key, table);
    if (auto difference = db::firstDifference(file, db::shapeOfStatements({layout}))) return difference;
    statements.push_back(std::move(layout));
  }
  // Its upgrade is rehearsed in memory on those layouts, built from our own statements, by our
  // own steps; the result must be our schema (a table the steps never create shows missing).
  return db::firstDifference(AppDatabase::rehearseUpgrade(statements, static_cast<int>(version)), ourShape());
}

db::SchemaShape AppDatabase::rehearseUpgrade(const std::vector<std::string>& layouts, int version) {
  std::unique_ptr<AppDatabase> db(new AppDatabase(":memory:"));
  db->exec("PRAGMA foreign_keys = OFF");
  // Read and never committed: nothing of a rehearsal is ever kept.
  db::Transaction rehearsal(*db);
  for (const std::string& sql : layouts) db->exec(sql);
  db->migrateFrom(version);
  return db::readSchemaShape(db->handle());
}

void AppDatabase::runOpening() {
  // The write-ahead log only once the file is known to be written (below).
  const bool timed = setBusyTimeout(handle());
  // SQLite opens a file it may not write read-only without a word, and every write would fail
  // later; the user learns it now, with the file named.
  if (sqlite3_db_readonly(handle(), "main") == 1)
    throw StateError("账本文件是只读的，无法保存任何修改：" + path() +
                     "。请去掉它的只读属性（或改用有写入权限的账户）后再打开。");
  const int version = static_cast<int>(queryInt("PRAGMA user_version").value_or(0));
  versionBeforeOpen_ = version;
  // A newer file (version above ours) keeps its version and is only read: our writes could break
  // what the newer program relies on. A file whose schema is not ours is only read too: a write
  // there may do what none of ours means (a hand-made cascade deleting rows). Nothing is written
  // to either, not even an upgrade, the default ledger or the switch to the write-ahead log: the
  // file keeps every byte.
  std::optional<std::string> refusal;
  if (version > kSchemaVersion) {
    refusal = newerVersionText(version);
  } else if (const auto difference = schemaDifference(handle())) {
    refusal = differentSchemaText(*difference);
  }
  if (refusal) {
    exec("PRAGMA foreign_keys = ON");
    refuseWrites(*refusal);
    markAllTablesChanged();
    return;
  }
  if (timed) useWriteAheadLog(handle());
  // Creating and upgrading run with foreign keys off, so rebuilding a table cascades nothing.
  exec("PRAGMA foreign_keys = OFF");
  if (version < kSchemaVersion) {
    transaction([&] {
      // Read again under the write lock: another process may have upgraded the file meanwhile.
      const int current = static_cast<int>(queryInt("PRAGMA user_version").value_or(0));
      if (current >= kSchemaVersion) return;
      migrateFrom(current);
      // The version commits with the steps that reach it: a crash can never leave an upgraded
      // file that claims an older version (or the reverse).
      exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    });
  }
  exec("PRAGMA foreign_keys = ON");
  // Another process may have made it newer meanwhile.
  const int current = static_cast<int>(queryInt("PRAGMA user_version").value_or(0));
  if (current > kSchemaVersion) {
    refuseWrites(newerVersionText(current));
  } else {
    ensureDefaultLedger();
  }
  markAllTablesChanged();
}

void AppDatabase::migrateFrom(int version) {
  if (version == 0) {
    const db::SchemaShape shape = db::readSchemaShape(handle());
    if (shape.tables.empty()) {
      createAll();
      return;
    }
    // Tables without a version: a copy of an earlier ledger, upgraded like it.
    version = inferredVersion(shape);
  }
  upgradeFrom(version);
}

void AppDatabase::createAll() {
  transaction([&] {
    for (const auto* t : allTables()) exec(t->createSql());
  });
}

bool AppDatabase::tableExists(const std::string& table) {
  auto st = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  st.bindAll(table);
  return st.step();
}

bool AppDatabase::columnExists(const std::string& table, const std::string& column) {
  auto st = prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  st.bindAll(table, column);
  return st.step();
}

void AppDatabase::createTable(const db::TableInfo& table) { exec(table.createSql()); }

void AppDatabase::addColumnIfMissing(const db::TableInfo& table, const std::string& column) {
  // An upgrade interrupted after this step must open cleanly the next time.
  if (columnExists(table.name, column)) return;
  const auto* c = table.findColumn(column);
  if (!c) throw std::logic_error("no column " + column + " in " + table.name);
  exec("ALTER TABLE \"" + table.name + "\" ADD COLUMN " + c->declaration());
}

void AppDatabase::upgradeFrom(int v) {
  transaction([&] {
    if (v < 2) addColumnIfMissing(info("accounts"), "kind_label");
    if (v < 3) createTable(info("asset_records"));
    if (v < 4) {
      createTable(info("account_groups"));
      addColumnIfMissing(info("accounts"), "group_id");
    }
    if (v >= 3 && v < 5) {
      addColumnIfMissing(info("asset_records"), "surplus_minor");
      addColumnIfMissing(info("asset_records"), "note");
    }
    if (v < 6) createTable(info("investment_pnls"));
    if (v < 7) createTable(info("trades"));
    if (v < 8) adviceStep();
    if (v < 9) createTable(info("asset_daily"));
    if (v < 10) createTable(info("investment_memos"));
  });
}

void AppDatabase::adviceStep() {
  const auto& sessions = info("advice_sessions");
  const auto& messages = info("advice_messages");
  auto probe = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'advice_sessions'");
  const bool exists = probe.step();
  probe.reset();
  if (!exists) {
    createTable(sessions);
    createTable(messages);
    return;
  }
  if (!columnExists("advice_sessions", "ledger_id")) {
    // A session whose snapshot is gone, was never set or names a deleted ledger gets the
    // default ledger, else the lowest id: ledger_id accepts no empty value, and dropping the
    // session would lose its messages and action items.
    if (queryInt("SELECT count(*) FROM ledgers").value_or(0) == 0 &&
        queryInt("SELECT count(*) FROM advice_sessions").value_or(0) > 0)
      ensureDefaultLedger();
    const std::string copy = "advice_sessions_rebuild";
    exec("DROP TABLE IF EXISTS \"" + copy + "\"");
    exec(sessions.createSql(copy));
    std::string cols, exprs;
    for (std::size_t i = 0; i < sessions.columnCount(); ++i) {
      const auto& c = sessions.columnInfo(i);
      std::string expr;
      if (c.name == "ledger_id") {
        expr =
            "COALESCE((SELECT ledger_id FROM snapshots WHERE snapshots.id = advice_sessions.snapshot_id "
            "AND snapshots.ledger_id IN (SELECT id FROM ledgers)), "
            "(SELECT id FROM ledgers WHERE is_default = 1 ORDER BY id LIMIT 1), "
            "(SELECT min(id) FROM ledgers))";
      } else if (c.name == "title") {
        continue;  // takes its column default
      } else if (c.name == "snapshot_id") {
        // A snapshot deleted while foreign keys were not enforced leaves an id that points nowhere;
        // the rebuilt table gets NULL there, as ON DELETE SET NULL would have given.
        expr = "(SELECT id FROM snapshots WHERE snapshots.id = advice_sessions.snapshot_id)";
      } else if (columnExists("advice_sessions", c.name)) {
        expr = "\"" + c.name + "\"";
      } else {
        continue;
      }
      if (!cols.empty()) {
        cols += ", ";
        exprs += ", ";
      }
      cols += "\"" + c.name + "\"";
      exprs += expr;
    }
    exec("INSERT INTO \"" + copy + "\" (" + cols + ") SELECT " + exprs + " FROM advice_sessions");
    exec("DROP TABLE advice_sessions");
    exec("ALTER TABLE \"" + copy + "\" RENAME TO \"advice_sessions\"");
  }
  if (tableExists("advice_messages")) {
    addColumnIfMissing(messages, "edited_at");
  } else {
    createTable(messages);
  }
}

void AppDatabase::ensureDefaultLedger() {
  // Most openings find a ledger; only then is the write lock worth taking.
  if (db::count<Ledger>(*this) > 0) return;
  // The ledger and its categories land together or not at all.
  transaction([&] {
    if (db::count<Ledger>(*this) > 0) return;
    const int64_t id = db::insert(*this, LedgersCompanion().set(&Ledger::name, "日常").set(&Ledger::isDefault, true));
    seedDefaultCategories(*this, id);
  });
}

}  // namespace vellumar
