/*
 * Plain structs mirror one row each of the transactions, budgets, recurring_rules and fx_rates
 * tables, with defaults for a new row, and optional members may be empty. The db::tableOf
 * specializations declared below tie each struct to its table, and the Companion aliases name the
 * db::Companion type for each row struct.
 */
#pragma once
// Rows of transactions, budgets, recurring_rules and fx_rates.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/table_fwd.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

// Table transactions.
struct TxRecord {
  int64_t id = 0;
  int64_t ledgerId = 0;
  TxType type = TxType::expense;
  int64_t amountMinor = 0;
  std::string currency = "CNY";
  std::optional<int64_t> categoryId;
  std::optional<int64_t> accountId;
  std::optional<int64_t> toAccountId;
  std::optional<int64_t> toAmountMinor;
  DateTime occurredAt;
  std::optional<std::string> note;
  std::optional<std::string> counterparty;
  std::optional<int64_t> recurringRuleId;
  DateTime createdAt;
  // Defaulted equality compares every member in declaration order, the DateTime and optional
  // members included, so it compiles only while each member type is itself equality-comparable.
  bool operator==(const TxRecord&) const = default;
};

// Table budgets.
struct Budget {
  int64_t id = 0;
  int64_t ledgerId = 0;
  std::optional<int64_t> categoryId;
  int64_t amountMinor = 0;
  bool operator==(const Budget&) const = default;
};

// Table recurring_rules.
struct RecurringRule {
  int64_t id = 0;
  int64_t ledgerId = 0;
  std::string name;  // 1..50
  TxType type = TxType::expense;
  int64_t amountMinor = 0;
  std::string currency = "CNY";
  std::optional<int64_t> categoryId;
  std::optional<int64_t> accountId;
  std::optional<int64_t> toAccountId;
  int64_t dayOfMonth = 1;
  std::optional<std::string> note;
  bool active = true;
  std::string startMonth;
  std::optional<std::string> lastRunMonth;
  bool operator==(const RecurringRule&) const = default;
};

// Table fx_rates; PRIMARY KEY (currency). cnyPerUnit is decimal text.
struct FxRate {
  std::string currency;
  std::string cnyPerUnit;
  DateTime updatedAt;
  bool operator==(const FxRate&) const = default;
};

namespace db {
// These specializations are only declared here; each must be defined in exactly one translation
// unit, or any use fails at link time.
template <> const Table<TxRecord>& tableOf<TxRecord>();
template <> const Table<Budget>& tableOf<Budget>();
template <> const Table<RecurringRule>& tableOf<RecurringRule>();
template <> const Table<FxRate>& tableOf<FxRate>();
}  // namespace db

using TransactionsCompanion = db::Companion<TxRecord>;
using BudgetsCompanion = db::Companion<Budget>;
using RecurringRulesCompanion = db::Companion<RecurringRule>;
using FxRatesCompanion = db::Companion<FxRate>;

}  // namespace vellumar
