/*
 * Supplies ledger files altered outside the program, and the helpers that apply and compare them.
 * Each CraftedLedger pairs a case name, SQL that editByHand runs on a ledger holding the program's
 * own tables, and the schema difference the program is expected to report. kOrdinaryVersion8 is
 * SQL on its own and is also prefixed to the last case, so that case first downgrades the file and
 * then edits it. wholeContent renders a file's full schema listing followed by databaseContent's
 * text, so two files can be compared as one string.
 */
#include "support/crafted_ledgers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/db/sqlite.h"
#include "support/ledger_fixture.h"

namespace vellumar::testing {

// Both tables are dropped before user_version is lowered. Run on a file missing either table, the
// DROP fails, sqlite3_exec stops there, and the version stays as it was.
const char* const kOrdinaryVersion8 =
    "DROP TABLE investment_memos; DROP TABLE asset_daily; PRAGMA user_version = 8;";

// Most cases turn on writable_schema and rewrite the stored CREATE text or type in sqlite_master.
// This changes what a connection opened afterwards reads, without touching any rows. When
// replace() finds no match, the UPDATE still succeeds and leaves the text unchanged.
const std::vector<CraftedLedger>& craftedLedgers() {
  // The trigger and view cases keep the object but store its type as 'TRIGGER' and 'View'. Their
  // expected differences still name an extra trigger and an extra view, so the type column is
  // expected to match regardless of case.
  static const std::vector<CraftedLedger> cases = {
      {"cascade from a memo",
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, '\"recurring_rule_id\" INTEGER NULL', "
       "'\"recurring_rule_id\" INTEGER NULL REFERENCES investment_memos (id) ON DELETE CASCADE') "
       "WHERE name = 'transactions';",
       "表 transactions 的列 recurring_rule_id 定义不同"},
      {"trigger typed TRIGGER",
       "CREATE TRIGGER zap AFTER INSERT ON transactions BEGIN DELETE FROM accounts; END;"
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET type = 'TRIGGER' WHERE name = 'zap';",
       "多了触发器 zap"},
      {"unique index", "CREATE UNIQUE INDEX one_name ON accounts (name);", "多了索引 one_name"},
      {"changed check",
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'CHECK (\"hidden\" IN (0, 1))', "
       "'CHECK (\"hidden\" IN (0, 1, 2))') WHERE name = 'accounts';",
       "表 accounts 的列 hidden 定义不同"},
      {"view typed View",
       "CREATE VIEW everything AS SELECT * FROM accounts;"
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET type = 'View' WHERE name = 'everything';",
       "多了视图 everything"},
      {"earlier version with a cascade",
       std::string(kOrdinaryVersion8) +
           "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, "
           "'\"account_id\" INTEGER NULL REFERENCES accounts (id)', "
           "'\"account_id\" INTEGER NULL REFERENCES accounts (id) ON DELETE CASCADE') WHERE name = 'transactions';",
       "表 transactions 的列 account_id 定义不同"},
  };
  // A function-local static, built on the first call and shared by every caller for the rest of
  // the run.
  return cases;
}

// Ledger 1 (the file's default one) holds a row of every table, always the table's first; ledger
// 2 holds rows that ledger 1's rows must not name.
const char* const kEveryTable = R"sql(
INSERT INTO ledgers (id, name, base_currency) VALUES (2, '别的账本', 'USD');
INSERT INTO categories (id, ledger_id, type, name) VALUES (9001, 2, 'expense', '别的餐饮'), (9002, 2, 'income', '别的工资');
INSERT INTO account_groups (id, ledger_id, name, base_kind) VALUES (1, 1, '股票', 'equity'), (2, 2, '别的归类', 'cash'), (3, 1, '信用卡', 'liability');
INSERT INTO accounts (id, ledger_id, kind, kind_label, group_id, institution, name, currency, balance_minor, quantity,
  cost_price, latest_price, bill_day, repay_day, maturity_date, rate, note)
  VALUES (1, 1, 'equity', '基金', 1, '券商', '沪深300', 'CNY', 20000, '100', '1.5', '2', 5, 20, 1767225600, '0.03', '定投'),
         (2, 1, 'cash', NULL, NULL, NULL, '现金', 'CNY', 5000, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
         (3, 2, 'cash', NULL, 2, NULL, '别的现金', 'USD', 100, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO recurring_rules (id, ledger_id, name, type, amount_minor, currency, category_id, account_id, to_account_id,
  day_of_month, note, start_month, last_run_month)
  VALUES (1, 1, '房租', 'expense', 300000, 'CNY', (SELECT min(id) FROM categories WHERE ledger_id = 1 AND type = 'expense'),
          2, NULL, 5, '月初', '2026-01', '2026-02'),
         (2, 1, '存钱', 'transfer', 1000, 'CNY', NULL, 2, 1, 10, NULL, '2026-01', NULL),
         (3, 2, '别的规则', 'expense', 100, 'USD', 9001, 3, NULL, 1, NULL, '2026-01', NULL);
INSERT INTO transactions (id, ledger_id, type, amount_minor, currency, category_id, account_id, to_account_id,
  to_amount_minor, occurred_at, note, counterparty, recurring_rule_id)
  VALUES (1, 1, 'expense', 1250, 'CNY', (SELECT min(id) FROM categories WHERE ledger_id = 1 AND type = 'expense'), 2,
          NULL, NULL, 1767225600, '午饭', '食堂', 1),
         (2, 1, 'transfer', 1000, 'CNY', NULL, 2, 1, 1000, 1767312000, NULL, NULL, 2),
         (3, 2, 'expense', 100, 'USD', 9001, 3, NULL, NULL, 1767225600, NULL, NULL, 3);
INSERT INTO balance_history (account_id, month, value_minor) VALUES (1, '2026-01', 20000), (3, '2026-01', 100);
INSERT INTO asset_daily (ledger_id, day, base_currency, assets_minor, liabilities_minor, net_minor, accounts_json, missing_fx)
  VALUES (1, '2026-01-02', 'CNY', 25000, 0, 25000, '[]', '');
INSERT INTO asset_records (ledger_id, period, net_worth_minor, income_minor, expense_minor, surplus_minor, note)
  VALUES (1, '2025', 25000, 10000, 2000, 8000, '年末');
INSERT INTO investment_pnls (id, ledger_id, year, channel, asset_class, principal_minor, pnl_minor, note)
  VALUES (1, 1, 2025, '券商', '股票', 100000, -500, NULL);
INSERT INTO snapshots (id, ledger_id, format_version, mask_level, range_start, range_end, template_key, question,
  content_md, sha256) VALUES (1, 1, 18, 'l1', 1735689600, 1767225600, 'general', '怎么办', '# 快照', 'ab');
INSERT INTO advice_sessions (id, ledger_id, snapshot_id, provider_name, model, title, state, decision, rating, summary,
  error_text) VALUES (1, 1, 1, 'DeepSeek', 'deepseek-chat', '建议', 'done', 'adopted', 4, '摘要', NULL),
                     (2, 2, NULL, 'AI Agent', 'm', NULL, 'done', 'watching', NULL, NULL, NULL);
INSERT INTO advice_actions (id, session_id, content, done, due_date) VALUES (1, 1, '买入', 0, 1767225600), (2, 2, '别的', 0, NULL);
INSERT INTO advice_messages (id, session_id, role, content, tokens_in, tokens_out, edited_at)
  VALUES (1, 1, 'assistant', '回答', 10, 20, 1767225600);
INSERT INTO trades (id, ledger_id, trade_date, channel, market, symbol, name, side, quantity, price, currency, fee_minor,
  amount_minor, reason, stop_loss, take_profit, planned_hold_days, watch, followed_plan, emotion, realized_pnl_minor,
  review, advice_action_id)
  VALUES (1, 1, 1767225600, '券商', 'cnFund', '510300', '沪深300', 'buy', '100', '3.5', 'CNY', 5, 35000, '定投', '3',
          '4', 30, 1, 1, '平静', 100, '复盘', 1);
INSERT INTO budgets (id, ledger_id, category_id, amount_minor)
  VALUES (1, 1, (SELECT min(id) FROM categories WHERE ledger_id = 1 AND type = 'expense'), 80000), (2, 1, NULL, 100000);
INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '7.1');
INSERT INTO app_settings (key, value) VALUES ('current_ledger_id', '1');
INSERT INTO preference_profiles (id, answers_json, version) VALUES (1, '{}', 1);
INSERT INTO ai_providers (id, name, protocol, base_url, models, needs_key, enabled, sort_order)
  VALUES (1, 'DeepSeek', 'openai', 'https://api.deepseek.com', 'deepseek-chat', 1, 1, 0);
INSERT INTO investment_memos (id, ledger_id, occurred_at, kind, title, body, account_id, symbol)
  VALUES (1, 1, 1767225600, 'mindset', '耐心', '不追高', 1, '510300');
)sql";

// Uses a bare sqlite3 connection rather than db::Database, so the statements run without the
// program's own set-up. sqlite3_exec runs the semicolon-separated statements in order and stops at
// the first that fails, leaving the earlier ones applied.
void editByHand(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // An ASSERT returns from this void function, so a failed open ends the helper here.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // The error text is copied before sqlite3_free releases it; message stays null when every
  // statement succeeded.
  const std::string text = message ? message : "";
  sqlite3_free(message);
  // Closed before the final assertion, because a failing ASSERT returns at once and would leave
  // this connection open on the file.
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

std::string wholeContent(const std::string& path) {
  std::string out;
  {
    // The read-only connection lives in its own block, so it is closed before databaseContent
    // opens the file again.
    db::Database db(path, SQLITE_OPEN_READONLY);
    // Lists every sqlite_master row, not only tables, so an added index, trigger or view appears
    // here although databaseContent writes tables only. After the trigger case, a line reads
    // 'TRIGGER|zap|transactions|CREATE TRIGGER zap ...'.
    auto st = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
    while (st.step()) out += st.columnText(0) + "|" + st.columnText(1) + "|" + st.columnText(2) + "|" + st.columnText(3) + "\n";
  }
  return out + databaseContent(path);
}

}  // namespace vellumar::testing
