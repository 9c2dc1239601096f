// The check of a backup's stored rows, driven by the tables' declarations: for every rule a table
// declares (of a column, a reference, or a row), a stored row that breaks it is refused in words
// naming the row, the column and the rule; a ledger whose rows keep them all passes. A rule added
// to a declaration is covered here without a line more.
#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/column_rules.h"
#include "core/db/stored_rows.h"
#include "core/db/table.h"
#include "core/money/currency_code.h"
#include "core/money/fx_rate_rule.h"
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

// One way a stored value breaks a rule, and the text the check gives for it (the declaration's).
struct Break {
  std::string sql;    // the value as an SQL literal
  std::string words;  // "金额必须大于 0"
};

std::string quote(const std::string& text) { return "'" + text + "'"; }

std::string repeated(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The values a file may not hold in a column, by the rules of its own declaration that apply to
// stored rows (what is kept but never made passes, and has no case here).
std::vector<Break> valueBreaks(const ColumnInfo& c) {
  using db::RuleId;
  std::vector<Break> out;
  switch (c.kind) {
    case ColumnKind::Integer:
      out.push_back({"'12abc'", c.words + "不是整数"});
      out.push_back({"1.5", c.words + "不是整数"});
      break;
    case ColumnKind::Boolean:
      out.push_back({"2", c.words + "无效"});
      out.push_back({"'是'", c.words + "无效"});
      break;
    case ColumnKind::DateTime: {
      const auto [earliest, latest] = db::storedTimeRange();
      for (const std::string& v : {std::string("'2025-02-30'"), std::string("'2025-1-5'"),
                                   std::string("9000000000000000000"), std::to_string(latest + 1),
                                   std::to_string(earliest - 1), std::string("1767225600.5")})
        out.push_back({v, c.words + "不是有效的时间"});
      break;
    }
    case ColumnKind::Enumeration:
      out.push_back({"'bogus'", c.words + "无效"});
      out.push_back({"''", c.words + "无效"});
      // A name in another case is no name.
      {
        std::string upper(c.names.front());
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        out.push_back({quote(upper), c.words + "无效"});
      }
      out.push_back({"X'00'", c.words + "无效"});
      break;
    case ColumnKind::Text:
      out.push_back({"X'6162'", c.words + "不是文本"});
      break;
  }
  if (c.amount) {
    const std::string sign = db::ruleText(c, RuleId::sign), bound = db::ruleText(c, RuleId::bound);
    switch (c.keptAmount.value_or(*c.amount)) {
      case db::AmountSign::positive:
        for (const char* v : {"0", "-1"}) out.push_back({v, sign});
        out.push_back({std::to_string(kMaxAmountMinor + 1), bound});
        break;
      case db::AmountSign::notNegative:
        out.push_back({"-1", sign});
        out.push_back({std::to_string(kMaxAmountMinor + 1), bound});
        break;
      case db::AmountSign::any:
        for (const std::string& v : {std::to_string(kMaxAmountMinor + 1), "-" + std::to_string(kMaxAmountMinor + 1),
                                     std::string("5000000000000000000")})
          out.push_back({v, bound});
        break;
    }
  }
  if (const auto& range = c.keptWithin ? c.keptWithin : c.within) {
    const auto [lo, hi] = *range;
    out.push_back({std::to_string(lo - 1), db::ruleText(c, RuleId::within)});
    if (hi != std::numeric_limits<int64_t>::max()) out.push_back({std::to_string(hi + 1), db::ruleText(c, RuleId::within)});
  }
  if (!c.names.empty() && c.kind == ColumnKind::Text) out.push_back({"'system'", db::ruleText(c, RuleId::names)});
  if (c.notBlank && !c.blankKept)
    for (const char* v : {"'   '", "'\u3000'", "'\uFEFF'", "' \uFEFF '"}) out.push_back({v, db::ruleText(c, RuleId::blank)});
  if (c.currency)
    for (const char* v : {"'!!'", "'US D'", "'EURO'"}) out.push_back({v, db::ruleText(c, RuleId::form)});
  const std::string form = db::ruleText(c, RuleId::form);
  switch (c.keptForm.value_or(c.form)) {
    case db::TextForm::monthKey:
      for (const char* v : {"'2026-13'", "'2026-00'", "'２０２６-01'"}) out.push_back({v, form});
      break;
    case db::TextForm::dayKey:
      for (const char* v : {"'2026-02-30'", "'2026-13-01'", "'2026/01/02'"}) out.push_back({v, form});
      break;
    case db::TextForm::yearOrMonth:
      for (const char* v : {"'2026-00'", "'20x6'", "'0999'"}) out.push_back({v, form});
      break;
    case db::TextForm::positiveDecimal:
      for (const char* v : {"'0'", "'-1'", "'abc'", "'-0.5'"}) out.push_back({v, form});
      break;
    case db::TextForm::decimal:
      for (const char* v : {"'abc'", "'1,5'", "'三'"})
        out.push_back({v, c.form == db::TextForm::fxRate ? std::string(kFxRateNotDecimal) : form});
      break;
    case db::TextForm::notBelowZero:
      for (const char* v : {"'-1'", "' -0.5 '", "'-0.01'"}) out.push_back({v, form});
      break;
    case db::TextForm::fxRate:
      out.push_back({"'0'", kFxRateNotPositive});
      out.push_back({"'9000.01'", kFxRateTooLarge});
      out.push_back({"'0.0000001'", kFxRateTooSmall});
      out.push_back({"'abc'", kFxRateNotDecimal});
      break;
    case db::TextForm::any: break;
  }
  if (c.maxLength || c.mostUnits) {
    const std::size_t most = c.maxLength ? *c.maxLength : *c.mostUnits;
    out.push_back({quote(repeated("字", most + 1)), db::ruleText(c, RuleId::tooLong)});
  }
  return out;
}

class StoredRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppDatabase::open(path).reset();
    testing::editByHand(path, testing::kEveryTable);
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
      for (const Break& b : valueBreaks(c)) expectRefused(*t, "\"" + c.name + "\" = " + b.sql, b.words);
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
        expectRefused(*t, set + "99999", db::ruleText(c, db::RuleId::missing));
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
        expectRefused(*t, set + otherLedgersRow, db::ruleText(c, db::RuleId::otherLedger));
        ++covered[t->name + "." + c.name];
      }
      // A row whose value does not match this row's (a category of the other type, a group of
      // another kind), or is not the one the column requires; the matches kept but never made pass.
      for (const db::Match& m : c.matches) {
        if (m.madeOnly) {
          ++covered[t->name + "." + c.name + " kept"];
          continue;
        }
        const std::string where = m.equals.empty() ? m.column + " <> 'transfer'" : c.name + " IS NOT NULL";
        // The row's own value, read before (a tree names its own table inside the statement).
        const std::string own = m.equals.empty() ? "(SELECT \"" + m.column + "\" FROM \"" + t->name + "\" WHERE " +
                                                       firstRow(*t, where) + ")"
                                                 : "'" + m.equals + "'";
        const std::string other = "(SELECT min(n.id) FROM \"" + named->name + "\" n WHERE n.ledger_id = 1 AND n.\"" +
                                  m.referencedColumn + "\" <> " + own + ")";
        // A ledger without such a row (no group of another kind) has nothing to try.
        if (!db::Database(path).queryInt("SELECT " + other + " FROM \"" + t->name + "\" WHERE " + firstRow(*t, where)))
          continue;
        nameFirstRowOf(*t, where);
        const auto fault = faultAfter("UPDATE \"" + t->name + "\" SET " + set + other + " WHERE " + firstRow(*t, where));
        if (!fault) continue;
        ++cases_;
        ASSERT_TRUE(*fault) << t->name << "." << c.name << " matching " << m.referencedColumn << " passed";
        EXPECT_NE((*fault)->find(named_ + "（"), std::string::npos) << **fault;
        ++covered[t->name + "." + c.name + " matches"];
      }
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
        case K::absent:
          // Kept but never made: the check has no case for it.
          EXPECT_TRUE(r.madeOnly);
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
       "流水 id=12（账户不存在）、流水 id=500（类型无效）、流水 id=999（金额必须大于 0）"},
      {"more than three, the rest late", "UPDATE transactions SET account_id = 404 WHERE id IN (2, 990, 995, 1000);",
       "流水 id=2（账户不存在）、流水 id=990（账户不存在）、流水 id=995（账户不存在）"},
      {"only in the last range", "UPDATE transactions SET occurred_at = 'soon' WHERE id >= 998;",
       "流水 id=998（发生时间不是有效的时间）、流水 id=999（发生时间不是有效的时间）、"
       "流水 id=1000（发生时间不是有效的时间）"},
      {"a gap in the rowids", "DELETE FROM transactions WHERE id < 300; "
                              "UPDATE transactions SET id = 5000000, category_id = NULL WHERE id = 301; "
                              "UPDATE transactions SET account_id = 404 WHERE id = 300;",
       "流水 id=300（账户不存在）、流水 id=5000000（请选择分类）"},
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
       "账户 id=70（金额超出范围）"},
      {1, "INSERT INTO accounts (id, ledger_id, kind, name, currency) VALUES (70, {L}, 'cash', '现金', '!!')",
       "账户 id=70（" + std::string(kCurrencyCodeMessage) + "）"},
      {1, "INSERT INTO accounts (id, ledger_id, kind, name) VALUES (70, {L}, 'bogus', '现金')", "账户 id=70（类型无效）"},
      {1, "INSERT INTO accounts (id, ledger_id, kind, name) VALUES (70, 404, 'cash', '现金')", "账户 id=70（账本不存在）"},
      {1, "INSERT INTO transactions (id, ledger_id, type, amount_minor, occurred_at) VALUES (70, {L}, 'income', 100, '2025-02-30')",
       "流水 id=70（发生时间不是有效的时间）"},
      {1, "INSERT INTO transactions (id, ledger_id, type, amount_minor, account_id, occurred_at) VALUES (70, {L}, 'transfer', 100, 404, 0)",
       "流水 id=70（账户不存在）"},
      {3, "INSERT INTO asset_records (ledger_id, period, net_worth_minor, income_minor, expense_minor) VALUES ({L}, '2024', 0, -1, 0)",
       "资产记录 账本={L}、期间=2024（收入不能为负数）"},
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

// The ranges are read by as many threads as the CPUs the process may run on (its affinity, as a
// machine shared or a run pinned with taskset gives it), not as many as the machine has.
TEST(StoredRowsInParts, ReadersAreCountedByTheCpusTheProcessMayUse) {
  std::thread([] {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
      if (CPU_ISSET(i, &mine)) cpus.push_back(i);
    for (std::size_t n = 1; n <= std::min<std::size_t>(cpus.size(), 2); ++n) {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &some);
      ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
      EXPECT_EQ(StoredRowParts::ofMachine().parts, n);
    }
  }).join();
}

}  // namespace
}  // namespace vellumar
