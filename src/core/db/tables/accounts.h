#pragma once
// Rows of account_groups, accounts and balance_history. Change an existing account's balance only
// through Balances (core/db/balances.h).
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/table_fwd.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

// Table account_groups; UNIQUE (ledger_id, name).
struct AccountGroup {
  int64_t id = 0;
  int64_t ledgerId = 0;
  std::string name;  // 1..30
  AccountKind baseKind = AccountKind::cash;
  int64_t sortOrder = 0;
  DateTime createdAt;
  bool operator==(const AccountGroup&) const = default;
};

// Table accounts. Decimal columns are texts exactly as stored.
struct Account {
  int64_t id = 0;
  int64_t ledgerId = 0;
  AccountKind kind = AccountKind::cash;
  std::optional<std::string> kindLabel;
  std::optional<int64_t> groupId;
  std::optional<std::string> institution;
  std::string name;  // 1..50
  std::string currency = "CNY";
  int64_t balanceMinor = 0;
  std::optional<std::string> quantity;
  std::optional<std::string> costPrice;
  std::optional<std::string> latestPrice;
  std::optional<int64_t> billDay;
  std::optional<int64_t> repayDay;
  std::optional<DateTime> maturityDate;
  std::optional<std::string> rate;
  bool includeInStats = true;
  bool hidden = false;
  std::optional<std::string> note;
  int64_t sortOrder = 0;
  DateTime createdAt;
  DateTime updatedAt;
  bool operator==(const Account&) const = default;
};

// Table balance_history; PRIMARY KEY (account_id, month).
struct BalanceRecord {
  int64_t accountId = 0;
  std::string month;  // "YYYY-MM", exactly 7
  int64_t valueMinor = 0;
  bool operator==(const BalanceRecord&) const = default;
};

namespace db {
template <> const Table<AccountGroup>& tableOf<AccountGroup>();
template <> const Table<Account>& tableOf<Account>();
template <> const Table<BalanceRecord>& tableOf<BalanceRecord>();
}  // namespace db

using AccountGroupsCompanion = db::Companion<AccountGroup>;
using AccountsCompanion = db::Companion<Account>;
using BalanceHistoryCompanion = db::Companion<BalanceRecord>;

}  // namespace vellumar
