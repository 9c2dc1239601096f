// The check of a backup's stored rows, driven by the tables' declarations: for every rule a table
// declares (of a column, a reference, or a row), a stored row that breaks it is refused in words
// naming the row, the column and the rule; a ledger whose rows keep them all passes. A rule added
// to a declaration is covered here without a line more.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/column_rules.h"
#include "core/db/stored_rows.h"
#include "core/db/table.h"
#include "core/money/minor_units.h"
#include "core/storage/backup_files.h"
#include "support/crafted_ledgers.h"
#include "support/old_ledgers.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using db::ColumnInfo;
using db::ColumnKind;
using db::TableInfo;
using testing::TempDir;

// Ledger 1 (the file's default one) holds a row of every table, always the table's first; ledger
// 2 holds rows that ledger 1's rows must not name.
constexpr const char* kEveryTable = R"sql(
INSERT INTO ledgers (id, name, base_currency) VALUES (2, '别的账本', 'USD');
INSERT INTO categories (id, ledger_id, type, name) VALUES (9001, 2, 'expense', '别的餐饮'), (9002, 2, 'income', '别的工资');
INSERT INTO account_groups (id, ledger_id, name, base_kind) VALUES (1, 1, '股票', 'equity'), (2, 2, '别的归类', 'cash');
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

// One way a stored value breaks a rule, and the words the check gives after the column's.
struct Break {
  std::string sql;    // the value as an SQL literal
  std::string words;  // what follows the column's words: "不大于 0 或超出范围"
};

std::string quote(const std::string& text) { return "'" + text + "'"; }

std::string repeated(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The values that break the rules of a column's own declaration.
std::vector<Break> valueBreaks(const ColumnInfo& c) {
  std::vector<Break> out;
  const std::string bound = std::to_string(kMaxAmountMinor);
  switch (c.kind) {
    case ColumnKind::Integer:
      out.push_back({"'12abc'", "不是整数"});
      out.push_back({"1.5", "不是整数"});
      break;
    case ColumnKind::Boolean:
      out.push_back({"2", "无效"});
      out.push_back({"'是'", "无效"});
      break;
    case ColumnKind::DateTime: {
      const auto [earliest, latest] = db::storedTimeRange();
      for (const std::string& v : {std::string("'2025-02-30'"), std::string("'2025-1-5'"),
                                   std::string("9000000000000000000"), std::to_string(latest + 1),
                                   std::to_string(earliest - 1), std::string("1767225600.5")})
        out.push_back({v, "不是有效的时间"});
      break;
    }
    case ColumnKind::Enumeration:
      out.push_back({"'bogus'", "无效"});
      out.push_back({"''", "无效"});
      // A name in another case is no name.
      {
        std::string upper(c.names.front());
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        out.push_back({quote(upper), "无效"});
      }
      out.push_back({"X'00'", "无效"});
      break;
    case ColumnKind::Text:
      out.push_back({"X'6162'", "不是文本"});
      break;
  }
  if (c.amount) {
    switch (*c.amount) {
      case db::AmountSign::positive:
        for (const std::string& v : {std::string("0"), std::string("-1"), std::to_string(kMaxAmountMinor + 1)})
          out.push_back({v, "不大于 0 或超出范围"});
        break;
      case db::AmountSign::notNegative:
        for (const std::string& v : {std::string("-1"), std::to_string(kMaxAmountMinor + 1)})
          out.push_back({v, "为负数或超出范围"});
        break;
      case db::AmountSign::any:
        for (const std::string& v : {std::to_string(kMaxAmountMinor + 1), "-" + std::to_string(kMaxAmountMinor + 1),
                                     std::string("5000000000000000000")})
          out.push_back({v, "超出金额范围"});
        break;
    }
  }
  if (c.within) {
    const auto [lo, hi] = *c.within;
    const std::string words = hi == std::numeric_limits<int64_t>::max()
                                  ? "小于 " + std::to_string(lo)
                                  : "不在 " + std::to_string(lo) + " 到 " + std::to_string(hi) + " " + c.withinUnit + "之间";
    out.push_back({std::to_string(lo - 1), words});
    if (hi != std::numeric_limits<int64_t>::max()) out.push_back({std::to_string(hi + 1), words});
  }
  if (!c.names.empty() && c.kind == ColumnKind::Text) out.push_back({"'system'", "无效"});
  if (c.notBlank) {
    out.push_back({"'   '", "为空"});
    out.push_back({"'\u3000'", "为空"});
  }
  if (c.currency) {
    out.push_back({"'!!'", "不是有效的代码"});
    out.push_back({"'US D'", "不是有效的代码"});
    out.push_back({"'EURO'", "不是有效的代码"});
  }
  switch (c.form) {
    case db::TextForm::monthKey:
      for (const char* v : {"'2026-13'", "'2026-00'", "'２０２６-01'"}) out.push_back({v, "不是有效的月份"});
      break;
    case db::TextForm::dayKey:
      for (const char* v : {"'2026-02-30'", "'2026-13-01'", "'2026/01/02'"}) out.push_back({v, "不是有效的日期"});
      break;
    case db::TextForm::yearOrMonth:
      for (const char* v : {"'2026-00'", "'20x6'", "'0999'"}) out.push_back({v, "不是有效的年份或月份"});
      break;
    case db::TextForm::positiveDecimal:
      for (const char* v : {"'0'", "'-1'", "'abc'", "'-0.5'"}) out.push_back({v, "不大于 0"});
      break;
    case db::TextForm::notBelowZero:
      for (const char* v : {"'-1'", "' -0.5 '", "'-0.01'"}) out.push_back({v, "为负数"});
      break;
    case db::TextForm::fxRate:
      for (const char* v : {"'0'", "'9000.01'", "'0.0000001'", "'abc'", "' 7.1'"}) out.push_back({v, "无效"});
      break;
    case db::TextForm::any: break;
  }
  for (const auto& most : {c.maxLength, c.mostUnits})
    if (most) out.push_back({quote(repeated("字", *most + 1)), "超过 " + std::to_string(*most) + " 个字"});
  return out;
}

class StoredRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppDatabase::open(path).reset();
    testing::editByHand(path, kEveryTable);
  }

  // The check's verdict on the ledger after the statements, run on a connection of their own (with
  // neither foreign keys nor CHECKs, as another program writes) and rolled back afterwards.
  // Nothing when SQLite cannot store the value at all (an integer key).
  std::optional<std::optional<std::string>> faultAfter(const std::string& sql) {
    db::Database raw(path);
    raw.exec("PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON; BEGIN");
    try {
      raw.exec(sql);
    } catch (const db::SqliteError&) {
      raw.exec("ROLLBACK");
      return std::nullopt;
    }
    auto fault = storedRowFault(raw.handle());
    named_ = rowName_ ? rowName_(raw) : std::string();
    raw.exec("ROLLBACK");
    return fault;
  }

  // The first row of a table (ledger 1's), as the check names it, read on the changed ledger.
  void nameFirstRowOf(const TableInfo& t, const std::string& where = {}) {
    rowName_ = [&t, where](db::Database& raw) {
      std::string keys;
      std::vector<const ColumnInfo*> key;
      if (t.findColumn("id")) {
        key.push_back(t.findColumn("id"));
      } else {
        for (const auto& k : t.keyColumns()) key.push_back(t.findColumn(k));
      }
      std::string sql = "SELECT ";
      for (std::size_t i = 0; i < key.size(); ++i) sql += (i ? ", " : "") + ("\"" + key[i]->name + "\"");
      auto st = raw.prepare(sql + " FROM \"" + t.name + "\" WHERE rowid = (SELECT min(rowid) FROM \"" + t.name + "\"" +
                            (where.empty() ? "" : " WHERE " + where) + ")");
      std::string out = t.words;
      if (!st.step()) return out + " ?";
      for (std::size_t i = 0; i < key.size(); ++i)
        out += (i ? "、" : " ") + (key[i]->name == "id" ? std::string("id") : key[i]->words) + "=" + st.columnText(i);
      return out;
    };
  }

  static std::string firstRow(const TableInfo& t, const std::string& where = {}) {
    return "rowid = (SELECT min(rowid) FROM \"" + t.name + "\"" + (where.empty() ? "" : " WHERE " + where) + ")";
  }

  // Sets the column of the table's first row to the value and expects the check to name that row
  // with the words.
  void expectRefused(const TableInfo& t, const std::string& set, const std::string& words,
                     const std::string& where = {}) {
    nameFirstRowOf(t, where);
    const auto fault = faultAfter("UPDATE \"" + t.name + "\" SET " + set + " WHERE " + firstRow(t, where));
    if (!fault) return;  // not storable at all
    ++cases_;
    const std::string expected = named_ + "（" + words + "）";
    ASSERT_TRUE(*fault) << t.name << ": " << set << " passed";
    EXPECT_NE((*fault)->find(expected), std::string::npos) << t.name << ": " << set << "\n  expected " << expected
                                                           << "\n  got      " << **fault;
  }

  testing::ScopedTz tz{"Asia/Shanghai"};
  TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  std::function<std::string(db::Database&)> rowName_;
  std::string named_;
  int cases_ = 0;
};

TEST_F(StoredRowsTest, ALedgerWhoseRowsKeepEveryRulePasses) {
  db::Database raw(path, SQLITE_OPEN_READONLY);
  EXPECT_EQ(storedRowFault(raw.handle()), std::nullopt);
  // Every table has a row for the other tests to break.
  for (const TableInfo* t : AppDatabase::allTables())
    EXPECT_GT(raw.queryInt("SELECT count(*) FROM \"" + t->name + "\"").value_or(0), 0) << t->name;
}

TEST_F(StoredRowsTest, EveryValueThatBreaksItsColumnsRulesIsRefused) {
  for (const TableInfo* t : AppDatabase::allTables()) {
    for (std::size_t i = 0; i < t->columnCount(); ++i) {
      const ColumnInfo& c = t->columnInfo(i);
      for (const Break& b : valueBreaks(c)) expectRefused(*t, "\"" + c.name + "\" = " + b.sql, c.words + b.words);
    }
  }
  EXPECT_GT(cases_, 400);
}

// The rows another row names: one that exists, of the same ledger, of the row's type.
TEST_F(StoredRowsTest, EveryReferenceToARowThatIsNotThereOrIsAnotherLedgersIsRefused) {
  std::map<std::string, int> covered;
  for (const TableInfo* t : AppDatabase::allTables()) {
    for (std::size_t i = 0; i < t->columnCount(); ++i) {
      const ColumnInfo& c = t->columnInfo(i);
      if (c.referencedTable().empty()) continue;
      const std::string set = "\"" + c.name + "\" = ";
      // A row that is not there; a reference without a foreign key may keep a number whose row is gone.
      if (c.refersTo.empty()) {
        expectRefused(*t, set + "99999", c.words + "不存在");
        ++covered[t->name + "." + c.name];
      }
      // Another ledger's row, where the row and the one it names both belong to a ledger.
      const TableInfo* named = nullptr;
      for (const TableInfo* r : AppDatabase::allTables())
        if (r->name == c.referencedTable()) named = r;
      ASSERT_NE(named, nullptr) << c.referencedTable();
      const bool rowHasLedger = t->findColumn("ledger_id") && t->findColumn("ledger_id")->refTable == "ledgers";
      std::string otherLedgersRow;
      if (const ColumnInfo* l = named->findColumn("ledger_id"); l && l->refTable == "ledgers")
        otherLedgersRow = "(SELECT min(id) FROM \"" + named->name + "\" WHERE ledger_id = 2)";
      else if (named->name == "advice_actions")
        otherLedgersRow = "(SELECT min(a.id) FROM advice_actions a JOIN advice_sessions s ON s.id = a.session_id "
                          "WHERE s.ledger_id = 2)";
      if (rowHasLedger && c.name != "ledger_id" && !otherLedgersRow.empty()) {
        expectRefused(*t, set + otherLedgersRow, c.words + "属于另一个账本");
        ++covered[t->name + "." + c.name];
      }
      // A category of the other type, or not of the type the column requires.
      if (!c.typeColumn.empty()) {
        expectRefused(*t,
                      set + "(SELECT min(id) FROM categories WHERE ledger_id = 1 AND type <> " + t->name + "." +
                          c.typeColumn + ")",
                      c.words + "类型与" + t->words + "类型不一致", c.typeColumn + " <> 'transfer'");
      }
      if (!c.requiredType.empty())
        expectRefused(*t, set + "(SELECT min(id) FROM categories WHERE ledger_id = 1 AND type <> '" + c.requiredType + "')",
                      c.requiredTypeWords, c.name + " IS NOT NULL");
    }
  }
  // The references a person would name first are among them.
  for (const char* column : {"transactions.account_id", "transactions.category_id", "transactions.to_account_id",
                             "accounts.group_id", "trades.advice_action_id", "categories.parent_id",
                             "budgets.category_id", "investment_memos.account_id", "recurring_rules.account_id"})
    EXPECT_GT(covered[column], 0) << column;
}

TEST_F(StoredRowsTest, EveryRowRuleIsKept) {
  int rules = 0;
  for (const TableInfo* t : AppDatabase::allTables()) {
    for (const db::RowRule& r : t->rowRules) {
      ++rules;
      // A row the rule speaks of.
      const std::string where = r.whenColumn.empty() ? std::string() : r.whenColumn + " = '" + r.whenValues.front() + "'";
      using K = db::RowRule::Kind;
      switch (r.kind) {
        case K::required:
          for (const std::string& c : r.columns) expectRefused(*t, "\"" + c + "\" = NULL", r.words, where);
          break;
        case K::distinct:
          expectRefused(*t, "\"" + r.columns[1] + "\" = \"" + r.columns[0] + "\"", r.words, where);
          break;
        case K::blankTogether:
          expectRefused(*t, "\"" + r.columns[0] + "\" = ''", r.words, where);
          expectRefused(*t, "\"" + r.columns[1] + "\" = '  '", r.words, where);
          break;
        case K::productWithinBound:
          expectRefused(*t, "\"" + r.columns[0] + "\" = '100000000000000000', \"" + r.columns[1] + "\" = '100'", r.words,
                        where);
          expectRefused(*t, "\"" + r.columns[0] + "\" = '0.5', \"" + r.columns[1] + "\" = '200000000000000000000'", r.words, where);
          break;
      }
    }
  }
  EXPECT_GE(rules, 8);
}

// A ledger of one cash account and 1,000 expenses (ids 1 to 1000), then `edit` made by hand.
void ledgerOfAThousandRows(const std::string& path, const std::string& edit = "") {
  AppDatabase::open(path).reset();
  testing::editByHand(path, R"sql(
    INSERT INTO accounts (id, ledger_id, kind, name) VALUES (1, 1, 'cash', '现金');
    WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000)
    INSERT INTO transactions (id, ledger_id, type, amount_minor, category_id, account_id, occurred_at)
      SELECT x, 1, 'expense', 100 + x, (SELECT min(id) FROM categories WHERE ledger_id = 1 AND type = 'expense'), 1,
             1767225600 + x FROM n;)sql" + edit);
}

// A large table is read in rowid ranges on connections of their own; whatever the number of
// ranges, the rows at fault are the same first three, named in the same order and words as one
// reading of the table names them: faults early and late, all in the last range, beyond a gap
// in the rowids, after rows of a table checked before.
TEST(StoredRowsInParts, TheFirstRowsAtFaultAreNamedAsOneReadingNamesThem) {
  struct Case {
    const char* name;
    std::string sql;  // run on the ledger of 1,000 passing transactions (ids 1 to 1000)
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"spread", "UPDATE transactions SET account_id = 404 WHERE id = 12; "
                 "UPDATE transactions SET amount_minor = -1 WHERE id = 999; "
                 "UPDATE transactions SET type = 'gift' WHERE id = 500;",
       "流水 id=12（账户不存在）、流水 id=500（类型无效）、流水 id=999（金额不大于 0 或超出范围）"},
      {"more than three, the rest late", "UPDATE transactions SET account_id = 404 WHERE id IN (2, 990, 995, 1000);",
       "流水 id=2（账户不存在）、流水 id=990（账户不存在）、流水 id=995（账户不存在）"},
      {"only in the last range", "UPDATE transactions SET occurred_at = 'soon' WHERE id >= 998;",
       "流水 id=998（发生时间不是有效的时间）、流水 id=999（发生时间不是有效的时间）、"
       "流水 id=1000（发生时间不是有效的时间）"},
      {"a gap in the rowids", "DELETE FROM transactions WHERE id < 300; "
                              "UPDATE transactions SET id = 5000000, category_id = NULL WHERE id = 301; "
                              "UPDATE transactions SET account_id = 404 WHERE id = 300;",
       "流水 id=300（账户不存在）、流水 id=5000000（没有分类）"},
      {"after another table's", "UPDATE accounts SET kind = 'bogus' WHERE id = 1; "
                                "UPDATE transactions SET account_id = 404 WHERE id IN (700, 701, 702);",
       "账户 id=1（类型无效）、流水 id=700（账户不存在）、流水 id=701（账户不存在）"},
      {"none", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = (dir / "ledger.sqlite").string();
    ledgerOfAThousandRows(path, c.sql);
    db::Database raw(path, SQLITE_OPEN_READONLY);
    const std::optional<std::string> whole = storedRowFault(raw.handle(), StoredRowParts{1, 0});
    EXPECT_EQ(whole.value_or(""), c.fault);
    for (unsigned parts : {2u, 3u, 7u, 8u})
      EXPECT_EQ(storedRowFault(raw.handle(), StoredRowParts{parts, 1}), whole) << parts << " parts";
  }
}

// Rows the caller's connection has changed and not committed are rows other connections do not
// see: such a connection's tables are read whole on it.
TEST(StoredRowsInParts, AConnectionInTheMiddleOfATransactionIsCheckedOnItsOwnRows) {
  TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  ledgerOfAThousandRows(path);
  db::Database raw(path);
  raw.exec("PRAGMA foreign_keys = OFF; BEGIN; UPDATE transactions SET account_id = 404 WHERE id = 900");
  EXPECT_EQ(storedRowFault(raw.handle(), StoredRowParts{8, 1}), std::optional<std::string>("流水 id=900（账户不存在）"));
  raw.exec("ROLLBACK");
  EXPECT_EQ(storedRowFault(raw.handle(), StoredRowParts{8, 1}), std::nullopt);
}

// Every column of every table reads as words in a refusal.
TEST(StoredRowsWords, EveryTableAndColumnIsNamedInWords) {
  for (const TableInfo* t : AppDatabase::allTables()) {
    EXPECT_FALSE(t->words.empty()) << t->name;
    for (std::size_t i = 0; i < t->columnCount(); ++i) EXPECT_FALSE(t->columnInfo(i).words.empty()) << t->name << "." << t->columnInfo(i).name;
  }
}

// A file of an earlier version is checked on the columns its tables have: accounts of versions 1
// to 3 (which have no group yet) are checked like any others, never skipped, in the file as it is
// and in its copy through SQL text.
TEST(StoredRowsOfEarlierVersions, EveryTableIsCheckedOnTheColumnsItsVersionHas) {
  struct Case {
    int since;            // the first version that has the table
    const char* sql;      // {L}: the file's first ledger
    std::string fault;
  };
  const std::vector<Case> cases = {
      {1, "INSERT INTO accounts (id, ledger_id, kind, name, balance_minor) VALUES (70, {L}, 'cash', '现金', 5000000000000000000)",
       "账户 id=70（余额超出金额范围）"},
      {1, "INSERT INTO accounts (id, ledger_id, kind, name, currency) VALUES (70, {L}, 'cash', '现金', '!!')",
       "账户 id=70（币种不是有效的代码）"},
      {1, "INSERT INTO accounts (id, ledger_id, kind, name) VALUES (70, {L}, 'bogus', '现金')", "账户 id=70（类型无效）"},
      {1, "INSERT INTO accounts (id, ledger_id, kind, name) VALUES (70, 404, 'cash', '现金')", "账户 id=70（账本不存在）"},
      {1, "INSERT INTO transactions (id, ledger_id, type, amount_minor, occurred_at) VALUES (70, {L}, 'income', 100, '2025-02-30')",
       "流水 id=70（发生时间不是有效的时间）"},
      {1, "INSERT INTO transactions (id, ledger_id, type, amount_minor, account_id, occurred_at) VALUES (70, {L}, 'transfer', 100, 404, 0)",
       "流水 id=70（账户不存在）"},
      {3, "INSERT INTO asset_records (ledger_id, period, net_worth_minor, income_minor, expense_minor) VALUES ({L}, '2024', 0, -1, 0)",
       "资产记录 账本={L}、期间=2024（收入为负数或超出范围）"},
      {7, "INSERT INTO trades (id, ledger_id, trade_date, channel, market, symbol, name, side, quantity, price, amount_minor) "
          "VALUES (70, {L}, 0, '券商', 'crypto', 'BTC', '比特币', 'bogus', '1', '2', 200)",
       "交易 id=70（方向无效）"},
  };
  auto filled = [](std::string text, int64_t ledger) {
    for (std::size_t at; (at = text.find("{L}")) != std::string::npos;) text.replace(at, 3, std::to_string(ledger));
    return text;
  };
  for (int version = 1; version <= 10; ++version) {
    for (const Case& c : cases) {
      if (version < c.since) continue;
      SCOPED_TRACE("version " + std::to_string(version) + ": " + c.fault);
      TempDir here;
      const std::string file = (here / "old.sqlite").string(), copy = (here / "dumped.sqlite").string();
      testing::buildVersion(file, version);
      const int64_t ledger = db::Database(file).queryInt("SELECT min(id) FROM ledgers").value_or(0);
      testing::editByHand(file, filled(c.sql, ledger).c_str() + std::string(";"));
      testing::copyThroughSql(file, copy);
      const std::string why = "备份中有本软件不会保存的数据，不能用来恢复：" + filled(c.fault, ledger);
      EXPECT_EQ(validateBackupFile(file), why);
      EXPECT_EQ(validateBackupFile(copy), why) << "through SQL text";
    }
  }
}

}  // namespace
}  // namespace vellumar
