#include "core/db/stored_rows.h"

#include <string_view>
#include <vector>

#include "core/db/sqlite.h"
#include "core/money/decimal.h"
#include "core/money/minor_units.h"

namespace vellumar {

namespace {

const std::string kMax = std::to_string(kMaxAmountMinor);

// SQL that is true when an amount is no positive whole number of hundredths within the bound.
std::string notPositiveAmount(const std::string& column) {
  return "typeof(" + column + ") <> 'integer' OR " + column + " <= 0 OR " + column + " > " + kMax;
}
std::string notWithinBound(const std::string& column) {
  return "typeof(" + column + ") <> 'integer' OR " + column + " > " + kMax + " OR " + column + " < -" + kMax;
}
// A currency code the writers store as given or upper-case (earlier versions kept an account's
// "usd" as typed).
std::string noCurrencyCode(const std::string& column) {
  const std::string c = "upper(trim(" + column + "))";
  return "NOT (" + c + " GLOB '[A-Z][A-Z][A-Z]' OR " + c + " IN ('USDT', 'USDC'))";
}
std::string otherLedger(const std::string& table, const std::string& idColumn) {
  return "(SELECT ledger_id FROM " + table + " WHERE id = r." + idColumn + ") <> r.ledger_id";
}

struct Check {
  std::string_view label;  // the table, as a person reads it
  std::string table;
  std::vector<std::pair<std::string, std::string>> rules;  // (condition on row r, words), first wins
};

// The writers' rules as conditions on a stored row, in the order a writer checks them.
const std::vector<Check>& checks() {
  static const std::vector<Check> all = {
      {"账户",
       "accounts",
       {{notWithinBound("r.balance_minor"), "余额超出金额范围"},
        {noCurrencyCode("r.currency"), "币种不是有效的代码"},
        {"r.bill_day NOT BETWEEN 1 AND 31 OR r.repay_day NOT BETWEEN 1 AND 31", "账单日或还款日不在 1 到 31 日之间"},
        {otherLedger("account_groups", "group_id"), "归类属于另一个账本"}}},
      {"分类",
       "categories",
       {{"r.type NOT IN ('expense', 'income')", "类型无效"},
        {otherLedger("categories", "parent_id"), "上级分类属于另一个账本"}}},
      {"流水",
       "transactions",
       {{"r.type NOT IN ('expense', 'income', 'transfer')", "类型无效"},
        {notPositiveAmount("r.amount_minor"), "金额不大于 0 或超出范围"},
        {"r.to_amount_minor IS NOT NULL AND (" + notPositiveAmount("r.to_amount_minor") + ")",
         "转入金额不大于 0 或超出范围"},
        {noCurrencyCode("r.currency"), "币种不是有效的代码"},
        {otherLedger("accounts", "account_id") + " OR " + otherLedger("accounts", "to_account_id"),
         "账户属于另一个账本"},
        {otherLedger("categories", "category_id"), "分类属于另一个账本"},
        {"r.type <> 'transfer' AND (SELECT type FROM categories WHERE id = r.category_id) <> r.type",
         "分类类型与流水类型不一致"}}},
      {"预算",
       "budgets",
       {{notPositiveAmount("r.amount_minor"), "金额不大于 0 或超出范围"},
        {otherLedger("categories", "category_id"), "分类属于另一个账本"},
        {"(SELECT type FROM categories WHERE id = r.category_id) <> 'expense'", "设在收入分类上"}}},
      {"周期规则",
       "recurring_rules",
       {{"r.type NOT IN ('expense', 'income', 'transfer')", "类型无效"},
        {notPositiveAmount("r.amount_minor"), "金额不大于 0 或超出范围"},
        // Earlier versions let a rule fall on the 29th to the 31st; it books on the month's last day.
        {"r.day_of_month NOT BETWEEN 1 AND 31", "执行日不在 1 到 31 日之间"},
        {noCurrencyCode("r.currency"), "币种不是有效的代码"},
        {otherLedger("accounts", "account_id") + " OR " + otherLedger("accounts", "to_account_id"),
         "账户属于另一个账本"},
        {otherLedger("categories", "category_id"), "分类属于另一个账本"},
        {"r.type <> 'transfer' AND (SELECT type FROM categories WHERE id = r.category_id) <> r.type",
         "分类类型与规则类型不一致"}}},
      {"投资记录",
       "investment_memos",
       {{otherLedger("accounts", "account_id"), "账户属于另一个账本"}}},
  };
  return all;
}

struct Fault {
  std::string_view label;
  int64_t id;
  std::string why;
};

bool missingInThisVersion(sqlite3* db) {
  const std::string_view message = sqlite3_errmsg(db);
  return message.rfind("no such table", 0) == 0 || message.rfind("no such column", 0) == 0;
}

// Up to `room` rows of the check's table that break one of its rules, with the first rule each
// breaks. One pass over the table.
void runCheck(sqlite3* db, const Check& check, std::size_t room, std::vector<Fault>& out) {
  std::string sql = "SELECT id, fault FROM (SELECT r.id AS id, CASE";
  for (std::size_t i = 0; i < check.rules.size(); ++i)
    sql += " WHEN " + check.rules[i].first + " THEN " + std::to_string(i);
  sql += " END AS fault FROM \"" + check.table + "\" AS r) WHERE fault IS NOT NULL LIMIT " + std::to_string(room);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (missingInThisVersion(db)) return;  // an earlier version's file, upgraded when it opens
    throw db::errorOf(db, rc);
  }
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    out.push_back({check.label, sqlite3_column_int64(stmt, 0), check.rules[sqlite3_column_int(stmt, 1)].second});
  const db::SqliteError error = db::errorOf(db, rc);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw error;
}

std::string text(sqlite3_stmt* stmt, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
  return p ? std::string(p) : std::string();
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Trades hold decimal texts, read with our own parser (few rows: one per trade a person makes).
void checkTrades(sqlite3* db, std::size_t room, std::vector<Fault>& out) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(
      db, "SELECT id, quantity, price, fee_minor, amount_minor, realized_pnl_minor, currency FROM trades", -1, &stmt,
      nullptr);
  if (rc != SQLITE_OK) {
    if (missingInThisVersion(db)) return;
    throw db::errorOf(db, rc);
  }
  auto inBound = [&](int i, bool mayBeNegative) {
    if (sqlite3_column_type(stmt, i) != SQLITE_INTEGER) return false;
    const int64_t v = sqlite3_column_int64(stmt, i);
    return amountWithinBound(v) && (mayBeNegative || v >= 0);
  };
  while (out.size() < room && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const std::string quantity = text(stmt, 1), price = text(stmt, 2), currency = text(stmt, 6);
    const bool noQuantity = blank(quantity), noPrice = blank(price);
    std::string why;
    if (noQuantity != noPrice) {
      why = "数量和单价须同时填写";
    } else if (!noQuantity) {
      const auto q = Decimal::parseTrimmed(quantity);
      const auto p = Decimal::parseTrimmed(price);
      if (!q || q->sign() <= 0) why = "数量不大于 0";
      else if (!p || p->sign() < 0) why = "单价为负数";
    }
    if (why.empty() && !inBound(3, false)) why = "手续费为负数或超出范围";
    if (why.empty() && !inBound(4, false)) why = "金额为负数或超出范围";
    if (why.empty() && sqlite3_column_type(stmt, 5) != SQLITE_NULL && !inBound(5, true)) why = "已实现盈亏超出范围";
    const bool code = (currency.size() == 3 && currency.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) ||
                      currency == "USDT" || currency == "USDC";
    if (why.empty() && !code) why = "币种不是有效的代码";
    if (!why.empty()) out.push_back({"交易", sqlite3_column_int64(stmt, 0), why});
  }
  const db::SqliteError error = db::errorOf(db, rc);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw error;
}

}  // namespace

std::optional<std::string> storedRowFault(sqlite3* db) {
  constexpr std::size_t kNamed = 3;
  std::vector<Fault> faults;
  for (const Check& check : checks()) {
    if (faults.size() >= kNamed) break;
    runCheck(db, check, kNamed - faults.size(), faults);
  }
  if (faults.size() < kNamed) checkTrades(db, kNamed, faults);
  if (faults.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < faults.size() && i < kNamed; ++i) {
    if (i) out += "、";
    out += std::string(faults[i].label) + " id=" + std::to_string(faults[i].id) + "（" + faults[i].why + "）";
  }
  return out;
}

}  // namespace vellumar
