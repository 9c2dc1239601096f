// The stored layout of every table, pinned as text: the CREATE TABLE statement, the JSON keys, the
// columns an insert must give and the text length limits. These are the file format of
// ledger.sqlite and of the row JSON that agents read, so every expectation here is written out by
// hand rather than taken from the table descriptions it checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/db/app_database.h"
#include "core/model/enums.h"
#include "core/utils/text.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::TempDir;

// One text limit for one field. Both bounds are inclusive: the limit test expects min and max to
// pass and min - 1 and max + 1 to fail.
struct Length {
  std::string field;
  std::size_t min, max;
};

// One table's hand-written expectation. Each test below compares these fields against the table
// description of the same name that AppDatabase::allTables returns.
struct TableCase {
  std::string table;
  std::string ddl;                     // "{now}" stands for the current-second default
  std::string fields;                  // row fields = JSON keys, in column order
  std::string required;                // fields an insert must give (enumerations marked with '*')
  std::vector<Length> lengths;         // text limits in UTF-16 code units
};

// The text put in place of each "{now}". It makes the column's default the current time in whole
// seconds since the Unix epoch, which is what strftime '%s' gives.
const std::string kNowDefault = "DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

// Each pass searches again from the start and replaces the five characters of "{now}". The loop
// ends because the inserted default does not itself contain "{now}".
std::string expand(std::string ddl) {
  for (std::size_t at; (at = ddl.find("{now}")) != std::string::npos;) ddl.replace(at, 5, kNowDefault);
  return ddl;
}

// Splits on whitespace, so the space-separated field lists become vectors in order. A leading '*'
// stays part of its word.
std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// In creation order.
const std::vector<TableCase>& cases() {
  // Built once, on first use, as a function-local static. The order matters: the creation-order
  // test and the sqlite_master comparison check the tables in exactly this sequence.
  static const std::vector<TableCase> all = {
      {"ledgers",
       R"sql(CREATE TABLE IF NOT EXISTS "ledgers" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("name" TEXT NOT NULL, )sql"
       R"sql("base_currency" TEXT NOT NULL DEFAULT 'CNY', )sql"
       R"sql("is_default" INTEGER NOT NULL DEFAULT 0 CHECK ("is_default" IN (0, 1)), )sql"
       R"sql("created_at" INTEGER NOT NULL {now});)sql",
       "id name baseCurrency isDefault createdAt", "name", {{"name", 1, 50}}},
      {"categories",
       R"sql(CREATE TABLE IF NOT EXISTS "categories" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("type" TEXT NOT NULL, )sql"
       R"sql("parent_id" INTEGER NULL REFERENCES categories (id), )sql"
       R"sql("name" TEXT NOT NULL, )sql"
       R"sql("sort_order" INTEGER NOT NULL DEFAULT 0, )sql"
       R"sql("archived" INTEGER NOT NULL DEFAULT 0 CHECK ("archived" IN (0, 1)));)sql",
       "id ledgerId type parentId name sortOrder archived", "ledgerId *type name", {{"name", 1, 30}}},
      {"account_groups",
       R"sql(CREATE TABLE IF NOT EXISTS "account_groups" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("name" TEXT NOT NULL, )sql"
       R"sql("base_kind" TEXT NOT NULL, )sql"
       R"sql("sort_order" INTEGER NOT NULL DEFAULT 0, )sql"
       R"sql("created_at" INTEGER NOT NULL {now}, )sql"
       R"sql(UNIQUE ("ledger_id", "name"));)sql",
       "id ledgerId name baseKind sortOrder createdAt", "ledgerId name *baseKind", {{"name", 1, 30}}},
      {"accounts",
       R"sql(CREATE TABLE IF NOT EXISTS "accounts" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("kind" TEXT NOT NULL, )sql"
       R"sql("kind_label" TEXT NULL, )sql"
       R"sql("group_id" INTEGER NULL REFERENCES account_groups (id) ON DELETE SET NULL, )sql"
       R"sql("institution" TEXT NULL, )sql"
       R"sql("name" TEXT NOT NULL, )sql"
       R"sql("currency" TEXT NOT NULL DEFAULT 'CNY', )sql"
       R"sql("balance_minor" INTEGER NOT NULL DEFAULT 0, )sql"
       R"sql("quantity" TEXT NULL, )sql"
       R"sql("cost_price" TEXT NULL, )sql"
       R"sql("latest_price" TEXT NULL, )sql"
       R"sql("bill_day" INTEGER NULL, )sql"
       R"sql("repay_day" INTEGER NULL, )sql"
       R"sql("maturity_date" INTEGER NULL, )sql"
       R"sql("rate" TEXT NULL, )sql"
       R"sql("include_in_stats" INTEGER NOT NULL DEFAULT 1 CHECK ("include_in_stats" IN (0, 1)), )sql"
       R"sql("hidden" INTEGER NOT NULL DEFAULT 0 CHECK ("hidden" IN (0, 1)), )sql"
       R"sql("note" TEXT NULL, )sql"
       R"sql("sort_order" INTEGER NOT NULL DEFAULT 0, )sql"
       R"sql("created_at" INTEGER NOT NULL {now}, )sql"
       R"sql("updated_at" INTEGER NOT NULL {now});)sql",
       "id ledgerId kind kindLabel groupId institution name currency balanceMinor quantity costPrice latestPrice "
       "billDay repayDay maturityDate rate includeInStats hidden note sortOrder createdAt updatedAt",
       "ledgerId *kind name", {{"name", 1, 50}}},
      {"transactions",
       R"sql(CREATE TABLE IF NOT EXISTS "transactions" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("type" TEXT NOT NULL, )sql"
       R"sql("amount_minor" INTEGER NOT NULL, )sql"
       R"sql("currency" TEXT NOT NULL DEFAULT 'CNY', )sql"
       R"sql("category_id" INTEGER NULL REFERENCES categories (id), )sql"
       R"sql("account_id" INTEGER NULL REFERENCES accounts (id), )sql"
       R"sql("to_account_id" INTEGER NULL REFERENCES accounts (id), )sql"
       R"sql("to_amount_minor" INTEGER NULL, )sql"
       R"sql("occurred_at" INTEGER NOT NULL, )sql"
       R"sql("note" TEXT NULL, )sql"
       R"sql("counterparty" TEXT NULL, )sql"
       R"sql("recurring_rule_id" INTEGER NULL, )sql"
       R"sql("created_at" INTEGER NOT NULL {now});)sql",
       "id ledgerId type amountMinor currency categoryId accountId toAccountId toAmountMinor occurredAt note "
       "counterparty recurringRuleId createdAt",
       "ledgerId *type amountMinor occurredAt", {}},
      {"balance_history",
       R"sql(CREATE TABLE IF NOT EXISTS "balance_history" ()sql"
       R"sql("account_id" INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE, )sql"
       R"sql("month" TEXT NOT NULL, )sql"
       R"sql("value_minor" INTEGER NOT NULL, )sql"
       R"sql(PRIMARY KEY ("account_id", "month"));)sql",
       "accountId month valueMinor", "accountId month valueMinor", {{"month", 7, 7}}},
      {"asset_daily",
       R"sql(CREATE TABLE IF NOT EXISTS "asset_daily" ()sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("day" TEXT NOT NULL, )sql"
       R"sql("base_currency" TEXT NOT NULL, )sql"
       R"sql("assets_minor" INTEGER NOT NULL, )sql"
       R"sql("liabilities_minor" INTEGER NOT NULL, )sql"
       R"sql("net_minor" INTEGER NOT NULL, )sql"
       R"sql("accounts_json" TEXT NOT NULL, )sql"
       R"sql("missing_fx" TEXT NOT NULL DEFAULT '', )sql"
       R"sql("updated_at" INTEGER NOT NULL {now}, )sql"
       R"sql(PRIMARY KEY ("ledger_id", "day"));)sql",
       "ledgerId day baseCurrency assetsMinor liabilitiesMinor netMinor accountsJson missingFx updatedAt",
       "ledgerId day baseCurrency assetsMinor liabilitiesMinor netMinor accountsJson", {{"day", 10, 10}}},
      {"asset_records",
       R"sql(CREATE TABLE IF NOT EXISTS "asset_records" ()sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("period" TEXT NOT NULL, )sql"
       R"sql("net_worth_minor" INTEGER NOT NULL, )sql"
       R"sql("income_minor" INTEGER NOT NULL, )sql"
       R"sql("expense_minor" INTEGER NOT NULL, )sql"
       R"sql("surplus_minor" INTEGER NULL, )sql"
       R"sql("note" TEXT NULL, )sql"
       R"sql("updated_at" INTEGER NOT NULL {now}, )sql"
       R"sql(PRIMARY KEY ("ledger_id", "period"));)sql",
       "ledgerId period netWorthMinor incomeMinor expenseMinor surplusMinor note updatedAt",
       "ledgerId period netWorthMinor incomeMinor expenseMinor", {{"period", 4, 7}}},
      {"investment_pnls",
       R"sql(CREATE TABLE IF NOT EXISTS "investment_pnls" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("year" INTEGER NOT NULL, )sql"
       R"sql("channel" TEXT NOT NULL, )sql"
       R"sql("asset_class" TEXT NOT NULL, )sql"
       R"sql("principal_minor" INTEGER NULL, )sql"
       R"sql("pnl_minor" INTEGER NOT NULL, )sql"
       R"sql("note" TEXT NULL, )sql"
       R"sql("updated_at" INTEGER NOT NULL {now});)sql",
       "id ledgerId year channel assetClass principalMinor pnlMinor note updatedAt",
       "ledgerId year channel assetClass pnlMinor", {}},
      {"snapshots",
       R"sql(CREATE TABLE IF NOT EXISTS "snapshots" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL, )sql"
       R"sql("format_version" INTEGER NOT NULL, )sql"
       R"sql("mask_level" TEXT NOT NULL, )sql"
       R"sql("range_start" INTEGER NOT NULL, )sql"
       R"sql("range_end" INTEGER NOT NULL, )sql"
       R"sql("template_key" TEXT NOT NULL, )sql"
       R"sql("question" TEXT NOT NULL, )sql"
       R"sql("content_md" TEXT NOT NULL, )sql"
       R"sql("sha256" TEXT NOT NULL, )sql"
       R"sql("created_at" INTEGER NOT NULL {now});)sql",
       "id ledgerId formatVersion maskLevel rangeStart rangeEnd templateKey question contentMd sha256 createdAt",
       "ledgerId formatVersion *maskLevel rangeStart rangeEnd templateKey question contentMd sha256", {}},
      {"advice_sessions",
       R"sql(CREATE TABLE IF NOT EXISTS "advice_sessions" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("snapshot_id" INTEGER NULL REFERENCES snapshots (id) ON DELETE SET NULL, )sql"
       R"sql("provider_name" TEXT NOT NULL, )sql"
       R"sql("model" TEXT NOT NULL, )sql"
       R"sql("title" TEXT NULL, )sql"
       R"sql("state" TEXT NOT NULL, )sql"
       R"sql("decision" TEXT NOT NULL DEFAULT 'watching', )sql"
       R"sql("rating" INTEGER NULL, )sql"
       R"sql("summary" TEXT NULL, )sql"
       R"sql("error_text" TEXT NULL, )sql"
       R"sql("created_at" INTEGER NOT NULL {now});)sql",
       "id ledgerId snapshotId providerName model title state decision rating summary errorText createdAt",
       "ledgerId providerName model *state", {}},
      {"advice_actions",
       R"sql(CREATE TABLE IF NOT EXISTS "advice_actions" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("session_id" INTEGER NOT NULL REFERENCES advice_sessions (id) ON DELETE CASCADE, )sql"
       R"sql("content" TEXT NOT NULL, )sql"
       R"sql("done" INTEGER NOT NULL DEFAULT 0 CHECK ("done" IN (0, 1)), )sql"
       R"sql("due_date" INTEGER NULL, )sql"
       R"sql("created_at" INTEGER NOT NULL {now});)sql",
       "id sessionId content done dueDate createdAt", "sessionId content", {}},
      {"trades",
       R"sql(CREATE TABLE IF NOT EXISTS "trades" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("trade_date" INTEGER NOT NULL, )sql"
       R"sql("channel" TEXT NOT NULL, )sql"
       R"sql("market" TEXT NOT NULL, )sql"
       R"sql("symbol" TEXT NOT NULL, )sql"
       R"sql("name" TEXT NOT NULL, )sql"
       R"sql("side" TEXT NOT NULL, )sql"
       R"sql("quantity" TEXT NOT NULL, )sql"
       R"sql("price" TEXT NOT NULL, )sql"
       R"sql("currency" TEXT NOT NULL DEFAULT 'CNY', )sql"
       R"sql("fee_minor" INTEGER NOT NULL DEFAULT 0, )sql"
       R"sql("amount_minor" INTEGER NOT NULL, )sql"
       R"sql("reason" TEXT NULL, )sql"
       R"sql("stop_loss" TEXT NULL, )sql"
       R"sql("take_profit" TEXT NULL, )sql"
       R"sql("planned_hold_days" INTEGER NULL, )sql"
       R"sql("watch" INTEGER NOT NULL DEFAULT 1 CHECK ("watch" IN (0, 1)), )sql"
       R"sql("followed_plan" INTEGER NULL CHECK ("followed_plan" IN (0, 1)), )sql"
       R"sql("emotion" TEXT NULL, )sql"
       R"sql("realized_pnl_minor" INTEGER NULL, )sql"
       R"sql("review" TEXT NULL, )sql"
       R"sql("advice_action_id" INTEGER NULL REFERENCES advice_actions (id) ON DELETE SET NULL, )sql"
       R"sql("updated_at" INTEGER NOT NULL {now});)sql",
       "id ledgerId tradeDate channel market symbol name side quantity price currency feeMinor amountMinor reason "
       "stopLoss takeProfit plannedHoldDays watch followedPlan emotion realizedPnlMinor review adviceActionId "
       "updatedAt",
       "ledgerId tradeDate channel *market symbol name *side quantity price amountMinor", {}},
      {"budgets",
       R"sql(CREATE TABLE IF NOT EXISTS "budgets" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("category_id" INTEGER NULL REFERENCES categories (id), )sql"
       R"sql("amount_minor" INTEGER NOT NULL);)sql",
       "id ledgerId categoryId amountMinor", "ledgerId amountMinor", {}},
      {"recurring_rules",
       R"sql(CREATE TABLE IF NOT EXISTS "recurring_rules" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("name" TEXT NOT NULL, )sql"
       R"sql("type" TEXT NOT NULL, )sql"
       R"sql("amount_minor" INTEGER NOT NULL, )sql"
       R"sql("currency" TEXT NOT NULL DEFAULT 'CNY', )sql"
       R"sql("category_id" INTEGER NULL REFERENCES categories (id), )sql"
       R"sql("account_id" INTEGER NULL REFERENCES accounts (id), )sql"
       R"sql("to_account_id" INTEGER NULL REFERENCES accounts (id), )sql"
       R"sql("day_of_month" INTEGER NOT NULL, )sql"
       R"sql("note" TEXT NULL, )sql"
       R"sql("active" INTEGER NOT NULL DEFAULT 1 CHECK ("active" IN (0, 1)), )sql"
       R"sql("start_month" TEXT NOT NULL, )sql"
       R"sql("last_run_month" TEXT NULL);)sql",
       "id ledgerId name type amountMinor currency categoryId accountId toAccountId dayOfMonth note active "
       "startMonth lastRunMonth",
       "ledgerId name *type amountMinor dayOfMonth startMonth", {{"name", 1, 50}}},
      {"fx_rates",
       R"sql(CREATE TABLE IF NOT EXISTS "fx_rates" ()sql"
       R"sql("currency" TEXT NOT NULL, )sql"
       R"sql("cny_per_unit" TEXT NOT NULL, )sql"
       R"sql("updated_at" INTEGER NOT NULL {now}, )sql"
       R"sql(PRIMARY KEY ("currency"));)sql",
       "currency cnyPerUnit updatedAt", "currency cnyPerUnit", {}},
      {"app_settings",
       R"sql(CREATE TABLE IF NOT EXISTS "app_settings" ()sql"
       R"sql("key" TEXT NOT NULL, )sql"
       R"sql("value" TEXT NOT NULL, )sql"
       R"sql(PRIMARY KEY ("key"));)sql",
       "key value", "key value", {}},
      {"preference_profiles",
       R"sql(CREATE TABLE IF NOT EXISTS "preference_profiles" ()sql"
       R"sql("id" INTEGER NOT NULL, )sql"
       R"sql("answers_json" TEXT NOT NULL, )sql"
       R"sql("version" INTEGER NOT NULL DEFAULT 1, )sql"
       R"sql("updated_at" INTEGER NOT NULL {now}, )sql"
       R"sql(PRIMARY KEY ("id"));)sql",
       "id answersJson version updatedAt", "answersJson", {}},
      {"ai_providers",
       R"sql(CREATE TABLE IF NOT EXISTS "ai_providers" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("name" TEXT NOT NULL, )sql"
       R"sql("protocol" TEXT NOT NULL, )sql"
       R"sql("base_url" TEXT NOT NULL, )sql"
       R"sql("models" TEXT NOT NULL, )sql"
       R"sql("needs_key" INTEGER NOT NULL DEFAULT 1 CHECK ("needs_key" IN (0, 1)), )sql"
       R"sql("enabled" INTEGER NOT NULL DEFAULT 1 CHECK ("enabled" IN (0, 1)), )sql"
       R"sql("sort_order" INTEGER NOT NULL DEFAULT 0);)sql",
       "id name protocol baseUrl models needsKey enabled sortOrder", "name *protocol baseUrl models",
       {{"name", 1, 40}}},
      {"advice_messages",
       R"sql(CREATE TABLE IF NOT EXISTS "advice_messages" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("session_id" INTEGER NOT NULL REFERENCES advice_sessions (id) ON DELETE CASCADE, )sql"
       R"sql("role" TEXT NOT NULL, )sql"
       R"sql("content" TEXT NOT NULL, )sql"
       R"sql("tokens_in" INTEGER NULL, )sql"
       R"sql("tokens_out" INTEGER NULL, )sql"
       R"sql("edited_at" INTEGER NULL, )sql"
       R"sql("created_at" INTEGER NOT NULL {now});)sql",
       "id sessionId role content tokensIn tokensOut editedAt createdAt", "sessionId role content", {}},
      {"investment_memos",
       R"sql(CREATE TABLE IF NOT EXISTS "investment_memos" ()sql"
       R"sql("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
       R"sql("occurred_at" INTEGER NOT NULL, )sql"
       R"sql("kind" TEXT NOT NULL, )sql"
       R"sql("title" TEXT NULL, )sql"
       R"sql("body" TEXT NOT NULL, )sql"
       R"sql("account_id" INTEGER NULL REFERENCES accounts (id) ON DELETE SET NULL, )sql"
       R"sql("symbol" TEXT NULL, )sql"
       R"sql("archived" INTEGER NOT NULL DEFAULT 0 CHECK ("archived" IN (0, 1)), )sql"
       R"sql("created_at" INTEGER NOT NULL {now}, )sql"
       R"sql("updated_at" INTEGER NOT NULL {now});)sql",
       "id ledgerId occurredAt kind title body accountId symbol archived createdAt updatedAt",
       "ledgerId occurredAt *kind body", {}},
  };
  return all;
}

// An unknown name is a mistake in the test itself, so it throws logic_error instead of returning
// nothing.
const TableCase& caseOf(const std::string& table) {
  for (const auto& c : cases())
    if (c.table == table) return c;
  throw std::logic_error("no case " + table);
}

// Looks a table up in the database's real table descriptions by SQL table name; an unknown name
// throws, like caseOf.
const db::TableInfo& tableNamed(const std::string& name) {
  for (const auto* t : AppDatabase::allTables())
    if (t->name == name) return *t;
  throw std::logic_error("no table " + name);
}

// Matches on the JSON field name, not on the SQL column name, and returns the column's position in
// the description.
std::size_t columnIndex(const db::TableInfo& t, const std::string& field) {
  for (std::size_t i = 0; i < t.columnCount(); ++i)
    if (t.columnInfo(i).field == field) return i;
  throw std::logic_error("no field " + field + " in " + t.name);
}

// Problems reported for a write of the given values (empty when it passes).
std::vector<std::pair<std::string, std::string>> problemsOf(const db::TableInfo& t,
                                                            const std::map<std::size_t, db::Value>& values,
                                                            bool inserting) {
  // validateValues reports problems by throwing. This turns the thrown list of (field, reason)
  // pairs into a return value the tests can compare; any other exception still propagates.
  try {
    db::validateValues(t, values, inserting);
  } catch (const db::InvalidDataError& e) {
    return e.problems();
  }
  return {};
}

// A text of exactly n UTF-16 code units; from two units on it holds one character outside the
// Basic Multilingual Plane (two units, four bytes), so counting characters or bytes would miss.
std::string textOfUnits(std::size_t n) {
  // For example, n = 7 gives the four-byte character plus five "账": 2 + 5 = 7 UTF-16 units, but 6
  // characters and 19 UTF-8 bytes. n = 1 gives a single "账", and n = 0 gives an empty text.
  std::string out;
  if (n >= 2) {
    out += "\xF0\x9D\x84\x9E";  // U+1D11E
    n -= 2;
  }
  for (std::size_t i = 0; i < n; ++i) out += "账";
  return out;
}

TEST(SchemaLayout, TablesAreCreatedInTheirFixedOrder) {
  std::vector<std::string> want, got;
  for (const auto& c : cases()) want.push_back(c.table);
  for (const auto* t : AppDatabase::allTables()) got.push_back(t->name);
  // Both lists hold the table names in order, so a table that is missing, extra or out of place
  // fails here.
  EXPECT_EQ(got, want);
  // The count pins the number of tables on its own, apart from the case list.
  EXPECT_EQ(got.size(), 21u);
}

TEST(SchemaLayout, CreateTableTextOfEveryTable) {
  // Compares with the case text after "{now}" is expanded. A case with no matching table throws
  // from tableNamed.
  for (const auto& c : cases()) EXPECT_EQ(tableNamed(c.table).createSql(), expand(c.ddl)) << c.table;
}

TEST(SchemaLayout, FieldNamesAreTheJsonKeysInColumnOrder) {
  for (const auto& c : cases()) {
    const auto& t = tableNamed(c.table);
    std::vector<std::string> fields;
    // Builds the field list in column order, so a reordered column fails even when the set of
    // names is the same.
    for (std::size_t i = 0; i < t.columnCount(); ++i) fields.push_back(t.columnInfo(i).field);
    EXPECT_EQ(fields, words(c.fields)) << c.table;
  }
}

TEST(SchemaLayout, RequiredColumnsOfAnInsert) {
  for (const auto& c : cases()) {
    const auto& t = tableNamed(c.table);
    std::vector<std::string> reported, enumerations;
    for (const auto& w : words(c.required)) {
      // A leading '*' marks a required enumeration. The mark is removed, and such fields are kept
      // apart from the ones validation should report.
      if (w[0] == '*') {
        enumerations.push_back(w.substr(1));
      } else {
        reported.push_back(w);
      }
    }
    // An empty insert names exactly the required plain columns, in column order.
    std::vector<std::string> got;
    // Validating an empty insert reports each required plain column once. The fields are taken in
    // report order, which has to match the order the case lists them in, which is column order.
    for (const auto& [field, reason] : problemsOf(t, {}, true)) got.push_back(field);
    EXPECT_EQ(got, reported) << c.table;
    // Required enumerations are left to SQLite's NOT NULL: not nullable, no default.
    for (const auto& f : enumerations) {
      // A required enumeration must be an enumeration column, not nullable and without a default,
      // so that only SQLite's NOT NULL can refuse its absence.
      const auto& col = t.columnInfo(columnIndex(t, f));
      EXPECT_EQ(col.kind, db::ColumnKind::Enumeration) << c.table << "." << f;
      EXPECT_FALSE(col.nullable) << c.table << "." << f;
      EXPECT_TRUE(col.defaultSql.empty()) << c.table << "." << f;
    }
    // Enumeration columns that are not required are nullable or carry a default.
    for (std::size_t i = 0; i < t.columnCount(); ++i) {
      const auto& col = t.columnInfo(i);
      if (col.kind != db::ColumnKind::Enumeration) continue;
      // Any enumeration the case does not mark as required must be either nullable or defaulted,
      // so an insert can leave it out.
      if (std::find(enumerations.begin(), enumerations.end(), col.field) == enumerations.end()) {
        EXPECT_TRUE(col.nullable || !col.defaultSql.empty()) << c.table << "." << col.field;
      }
    }
    // An update needs none of them.
    EXPECT_TRUE(problemsOf(t, {}, false).empty()) << c.table;
  }
}

// Against a real file: the required columns are enough for SQLite, and a required enumeration
// left out is refused by its NOT NULL there.
TEST(SchemaLayout, RequiredColumnsSatisfySqlite) {
  TempDir dir;
  // A fresh file in a temporary directory, opened through AppDatabase so it holds the current
  // schema.
  auto d = AppDatabase::open((dir / "ledger.sqlite").string());
  d->exec("PRAGMA foreign_keys = OFF");  // references are not what this checks
  for (const auto& c : cases()) {
    const auto& t = tableNamed(c.table);
    std::map<std::size_t, db::Value> values;
    std::vector<std::size_t> enumerations;
    // Only the required columns are filled. Every absent column depends on its default or on being
    // nullable.
    for (const auto& w : words(c.required)) {
      const bool isEnum = w[0] == '*';
      const std::size_t idx = columnIndex(t, isEnum ? w.substr(1) : w);
      const auto& col = t.columnInfo(idx);
      if (isEnum) enumerations.push_back(idx);
      // No enumeration column has a CHECK, so any text is stored.
      if (col.kind == db::ColumnKind::Text || col.kind == db::ColumnKind::Enumeration)
        values[idx] = db::Value(textOfUnits(col.minLength.value_or(1)));
      else
        values[idx] = db::Value(int64_t{1});
    }
    // Prepares an insert of exactly the given columns and binds them from parameter 1 onward, in
    // the map's ascending column-index order.
    auto insert = [&](const std::map<std::size_t, db::Value>& v) {
      auto st = d->prepare(db::insertSql(t, v, db::InsertMode::Plain));
      int i = 1;
      for (const auto& [idx, value] : v) st.bind(i++, value);
      st.run();
    };
    // Each required enumeration is left out in turn from an otherwise full set. It has no default
    // and is NOT NULL, so SQLite must refuse with a constraint error.
    for (std::size_t e : enumerations) {
      auto without = values;
      without.erase(e);
      try {
        insert(without);
        ADD_FAILURE() << c.table << " accepted a row without " << t.columnInfo(e).name;
      } catch (const db::SqliteError& err) {
        // primaryCode drops the extended part of the code, so any NOT NULL or CHECK failure
        // compares equal to SQLITE_CONSTRAINT.
        EXPECT_EQ(err.primaryCode(), SQLITE_CONSTRAINT) << c.table;
      }
    }
    // Each table gets at most this one row because every earlier attempt was refused, so key
    // columns that always get the same values never collide.
    EXPECT_NO_THROW(insert(values)) << c.table;
  }
}

TEST(SchemaLayout, TextLengthLimitsInUtf16Units) {
  for (const auto& c : cases()) {
    const auto& t = tableNamed(c.table);
    // Exactly the listed columns carry limits.
    std::vector<std::string> limited, want;
    for (std::size_t i = 0; i < t.columnCount(); ++i)
      if (t.columnInfo(i).minLength || t.columnInfo(i).maxLength) limited.push_back(t.columnInfo(i).field);
    for (const auto& l : c.lengths) want.push_back(l.field);
    EXPECT_EQ(limited, want) << c.table;

    for (const auto& l : c.lengths) {
      const std::size_t idx = columnIndex(t, l.field);
      // Writes one value of the given length, once as an update and once as an insert. Only
      // problems naming this field count, because an insert also reports the other required
      // columns that are missing.
      auto check = [&](std::size_t units, bool passes) {
        // A text of a shape (a month, a day) within its length is refused by the shape's rule as
        // well: these texts are no months, so only the lengths past the limits are this case's.
        if (passes && t.columnInfo(idx).form != db::TextForm::any) return;
        for (bool inserting : {false, true}) {
          std::map<std::size_t, db::Value> values{{idx, db::Value(textOfUnits(units))}};
          const auto problems = problemsOf(t, values, inserting);
          const bool failed = std::any_of(problems.begin(), problems.end(),
                                          [&](const auto& p) { return p.first == l.field; });
          EXPECT_EQ(failed, !passes) << c.table << "." << l.field << " with " << units << " units"
                                     << (inserting ? " (insert)" : " (update)");
        }
      };
      // A minimum of 0 has no shorter length, so that check runs only when min > 0. For a name
      // limited to 1..50 the checks are 0 fails, 1 and 50 pass, 51 fails. For a month fixed at 7
      // they are 6 and 8 fail, with 7 skipped because of its shape.
      if (l.min > 0) check(l.min - 1, false);
      check(l.min, true);
      check(l.max, true);
      check(l.max + 1, false);
    }
  }
}

TEST(SchemaLayout, NotNullColumnsRefuseAGivenNull) {
  for (const auto& c : cases()) {
    const auto& t = tableNamed(c.table);
    for (std::size_t i = 0; i < t.columnCount(); ++i) {
      const auto& col = t.columnInfo(i);
      // Each column is given NULL alone in an update, so no absent-column problems arise and any
      // problem can only come from that NULL.
      const auto problems = problemsOf(t, {{i, db::Value(std::monostate{})}}, false);
      // Enumerations stand outside the validation; SQLite refuses their NULL.
      const bool refused = !col.nullable && col.kind != db::ColumnKind::Enumeration;
      EXPECT_EQ(problems.size(), refused ? 1u : 0u) << c.table << "." << col.field;
    }
  }
}

// SQLite keeps each table's statement without "IF NOT EXISTS" and without the ";".
std::string storedForm(const std::string& ddl) {
  const std::string head = "CREATE TABLE IF NOT EXISTS ";
  // Cuts the head and the final ';'. For example, CREATE TABLE IF NOT EXISTS "fx_rates" (...);
  // becomes CREATE TABLE "fx_rates" (...).
  return "CREATE TABLE " + ddl.substr(head.size(), ddl.size() - head.size() - 1);
}

TEST(SchemaLayout, ANewFileStoresExactlyThisSchema) {
  TempDir dir;
  auto d = AppDatabase::open((dir / "ledger.sqlite").string());
  // Ordering by sqlite_master's rowid gives creation order. Names starting with sqlite_, such as
  // the sequence table that AUTOINCREMENT creates, are left out.
  auto st = d->prepare(
      "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
  std::vector<std::pair<std::string, std::string>> got, want;
  while (st.step()) got.emplace_back(st.columnText(0), st.columnText(1));
  for (const auto& c : cases()) want.emplace_back(c.table, storedForm(expand(c.ddl)));
  EXPECT_EQ(got, want);
  // Besides the tables, a new file holds no index, view or trigger other than the automatic ones
  // SQLite names with the sqlite_ prefix.
  EXPECT_EQ(d->queryInt("SELECT count(*) FROM sqlite_master WHERE type IN ('index', 'view', 'trigger') "
                        "AND name NOT LIKE 'sqlite_%'"),
            0);
  // The schema version a newly created file records.
  EXPECT_EQ(d->queryInt("PRAGMA user_version"), 10);
}

// A version-1 file upgraded step by step: the added columns are appended to the stored statements
// in the order of the steps, each with its full current declaration.
TEST(SchemaLayout, UpgradeStepsAppendTheirColumnsInOrder) {
  // The accounts table as an old file stores it, without kind_label and group_id. It is in stored
  // form: no IF NOT EXISTS and no final ';'.
  const std::string accountsV1 =
      R"sql(CREATE TABLE "accounts" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
      R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, "kind" TEXT NOT NULL, )sql"
      R"sql("institution" TEXT NULL, "name" TEXT NOT NULL, "currency" TEXT NOT NULL DEFAULT 'CNY', )sql"
      R"sql("balance_minor" INTEGER NOT NULL DEFAULT 0, "quantity" TEXT NULL, "cost_price" TEXT NULL, )sql"
      R"sql("latest_price" TEXT NULL, "bill_day" INTEGER NULL, "repay_day" INTEGER NULL, )sql"
      R"sql("maturity_date" INTEGER NULL, "rate" TEXT NULL, )sql"
      R"sql("include_in_stats" INTEGER NOT NULL DEFAULT 1 CHECK ("include_in_stats" IN (0, 1)), )sql"
      R"sql("hidden" INTEGER NOT NULL DEFAULT 0 CHECK ("hidden" IN (0, 1)), "note" TEXT NULL, )sql"
      R"sql("sort_order" INTEGER NOT NULL DEFAULT 0, "created_at" INTEGER NOT NULL {now}, )sql"
      R"sql("updated_at" INTEGER NOT NULL {now}))sql";
  // The version-3 asset_records table, before surplus_minor and note were added.
  const std::string assetRecordsV3 =
      R"sql(CREATE TABLE "asset_records" ()sql"
      R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, "period" TEXT NOT NULL, )sql"
      R"sql("net_worth_minor" INTEGER NOT NULL, "income_minor" INTEGER NOT NULL, )sql"
      R"sql("expense_minor" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL {now}, )sql"
      R"sql(PRIMARY KEY ("ledger_id", "period")))sql";
  // The old advice_messages table, before edited_at was added.
  const std::string messagesV1 =
      R"sql(CREATE TABLE "advice_messages" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
      R"sql("session_id" INTEGER NOT NULL REFERENCES advice_sessions (id) ON DELETE CASCADE, )sql"
      R"sql("role" TEXT NOT NULL, "content" TEXT NOT NULL, "tokens_in" INTEGER NULL, )sql"
      R"sql("tokens_out" INTEGER NULL, "created_at" INTEGER NOT NULL {now}))sql";
  // The old advice_sessions table has no ledger_id. The current layout has that column second, so
  // reaching the current statement takes a rebuild rather than an appended column.
  const std::string sessionsV1 =
      R"sql(CREATE TABLE "advice_sessions" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )sql"
      R"sql("snapshot_id" INTEGER NULL REFERENCES snapshots (id) ON DELETE SET NULL, )sql"
      R"sql("provider_name" TEXT NOT NULL, "model" TEXT NOT NULL, "state" TEXT NOT NULL, )sql"
      R"sql("decision" TEXT NOT NULL DEFAULT 'watching', "rating" INTEGER NULL, "summary" TEXT NULL, )sql"
      R"sql("error_text" TEXT NULL, "created_at" INTEGER NOT NULL {now}))sql";

  // At version 1 asset_records does not exist yet; at version 3 it exists in its version-3 form.
  for (int version : {1, 3}) {
    TempDir sub;
    const std::string p = (sub / "ledger.sqlite").string();
    {
      // A plain Database writes the old layout without running any upgrade. The scope closes it
      // before AppDatabase opens the file.
      db::Database raw(p);
      for (const auto& c : cases()) {
        if (c.table == "accounts") {
          raw.exec(expand(accountsV1));
        } else if (c.table == "advice_sessions") {
          raw.exec(expand(sessionsV1));
        } else if (c.table == "advice_messages") {
          raw.exec(expand(messagesV1));
        } else if (c.table == "asset_records") {
          if (version >= 3) raw.exec(expand(assetRecordsV3));
        } else if (c.table != "account_groups" && c.table != "investment_pnls" && c.table != "trades" &&
                   c.table != "asset_daily" && c.table != "investment_memos") {
          raw.exec(expand(c.ddl));
        }
      }
      // kind_label is added at version 2, so a version-3 file already has it, added by ALTER TABLE
      // the same way an upgrade adds it.
      if (version >= 2) raw.exec(R"sql(ALTER TABLE accounts ADD COLUMN "kind_label" TEXT NULL)sql");
      // The stored version tells AppDatabase::open which upgrade steps remain to run.
      raw.exec("PRAGMA user_version = " + std::to_string(version));
    }
    auto d = AppDatabase::open(p);
    auto stored = [&](const char* table) {
      return d->queryText("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", table).value_or("");
    };
    // From either start, kind_label and then group_id end up inside the parenthesis. The closing
    // parenthesis is cut off so the expected added columns follow the last old column.
    EXPECT_EQ(stored("accounts"),
              expand(accountsV1).substr(0, expand(accountsV1).size() - 1) +
                  R"sql(, "kind_label" TEXT NULL, )sql"
                  R"sql("group_id" INTEGER NULL REFERENCES account_groups (id) ON DELETE SET NULL))sql")
        << version;
    if (version == 1) {
      // Created whole: already at its current layout.
      EXPECT_EQ(stored("asset_records"), storedForm(expand(caseOf("asset_records").ddl)));
    } else {
      // SQLite places an added column after the last column, before the table's key.
      EXPECT_EQ(stored("asset_records"),
                expand(R"sql(CREATE TABLE "asset_records" ()sql"
                       R"sql("ledger_id" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, )sql"
                       R"sql("period" TEXT NOT NULL, "net_worth_minor" INTEGER NOT NULL, )sql"
                       R"sql("income_minor" INTEGER NOT NULL, "expense_minor" INTEGER NOT NULL, )sql"
                       R"sql("updated_at" INTEGER NOT NULL {now}, "surplus_minor" INTEGER NULL, "note" TEXT NULL, )sql"
                       R"sql(PRIMARY KEY ("ledger_id", "period")))sql"));
    }
    // edited_at is appended as the last column of advice_messages.
    EXPECT_EQ(stored("advice_messages"), expand(messagesV1).substr(0, expand(messagesV1).size() - 1) +
                                             R"sql(, "edited_at" INTEGER NULL))sql");
    // Every other table, created by a step, rebuilt or left alone, has its current layout; the
    // rebuild of advice_sessions leaves the references of its children as they were.
    for (const auto& c : cases()) {
      // These three tables were checked above against their appended forms.
      if (c.table == "accounts" || c.table == "advice_messages" || c.table == "asset_records") continue;
      EXPECT_EQ(stored(c.table.c_str()), storedForm(expand(c.ddl))) << c.table << " from " << version;
    }
    // Both upgrade paths end with all 21 tables.
    EXPECT_EQ(d->queryInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), 21);
  }
}

// Only tables whose key is not a single integer column keep a separate rowid. preference_profiles
// declares PRIMARY KEY ("id") on an INTEGER column, which SQLite treats as the rowid itself, so it
// is not listed.
TEST(SchemaLayout, CompanionsOfTablesWithoutIntegerKeyCarryRowid) {
  std::vector<std::string> withRowid;
  for (const auto* t : AppDatabase::allTables())
    if (t->hasSeparateRowid()) withRowid.push_back(t->name);
  EXPECT_EQ(withRowid,
            (std::vector<std::string>{"balance_history", "asset_daily", "asset_records", "fx_rates", "app_settings"}));
  // toString lists every field and prints "absent" for those not set. The settings companion ends
  // with its rowid field.
  EXPECT_EQ(AppSettingsCompanion().set(&AppSetting::key, "k").toString(),
            "AppSettingsCompanion(key: k, value: absent, rowid: absent)");
  // A table whose key is its rowid has no extra rowid field in its companion.
  EXPECT_EQ(PreferenceProfilesCompanion().toString(),
            "PreferenceProfilesCompanion(id: absent, answersJson: absent, version: absent, updatedAt: absent)");
}

TEST(SchemaLayout, EnumerationNamesInDeclarationOrder) {
  // Joins the enumeration names with commas in the order enums::all returns them.
  auto names = [](auto values) {
    std::string out;
    for (auto v : values) out += (out.empty() ? "" : ",") + std::string(enums::name(v));
    return out;
  };
  EXPECT_EQ(names(enums::all<TxType>()), "expense,income,transfer");
  EXPECT_EQ(names(enums::all<CategoryType>()), "expense,income");
  EXPECT_EQ(names(enums::all<AccountKind>()), "cash,fixedIncome,equity,crypto,other,liability");
  EXPECT_EQ(names(enums::all<TradeSide>()), "buy,sell");
  EXPECT_EQ(names(enums::all<TradeMarket>()), "crypto,cnStock,cnFund,hk,us,other");
  EXPECT_EQ(names(enums::all<InvestmentMemoKind>()), "mindset,decision");
  EXPECT_EQ(names(enums::all<AdviceDecision>()), "watching,adopted,dismissed");
  EXPECT_EQ(names(enums::all<AdviceState>()), "streaming,done,failed");
  EXPECT_EQ(names(enums::all<MaskLevel>()), "l0,l1,l2");
  EXPECT_EQ(names(enums::all<ProviderProtocol>()), "openai,anthropic");
  // Positions follow the declaration order.
  for (auto k : enums::all<AccountKind>())
    EXPECT_EQ(enums::all<AccountKind>()[enums::index(k)], k);
  // toString prefixes the type name and a dot, unlike name, which gives the bare value name.
  EXPECT_EQ(enums::toString(TxType::expense), "TxType.expense");
  EXPECT_EQ(enums::toString(CategoryType::income), "CategoryType.income");
  EXPECT_EQ(enums::toString(AccountKind::fixedIncome), "AccountKind.fixedIncome");
  EXPECT_EQ(enums::toString(TradeSide::buy), "TradeSide.buy");
  EXPECT_EQ(enums::toString(InvestmentMemoKind::mindset), "InvestmentMemoKind.mindset");
}

TEST(SchemaLayout, TextsOfUnitsHelperCountsUtf16) {
  // 0 and 1 take the branch without the four-byte character. 7 is the month length, and 51 is one
  // past the largest limit in the cases.
  for (std::size_t n : {0u, 1u, 2u, 7u, 51u}) EXPECT_EQ(text::utf16Length(textOfUnits(n)), n);
}

}  // namespace
}  // namespace vellumar
