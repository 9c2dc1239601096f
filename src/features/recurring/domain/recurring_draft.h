#pragma once
// The editable fields of a recurring rule, as the rule editor produces them.
//
//   RecurringDraft d{.name = "房租", .type = TxType::expense, .amountMinor = 300000, .dayOfMonth = 5,
//                    .startMonth = "2026-01", .currency = "CNY", .categoryId = 12, .accountId = 3};
//   repo.add(ledgerId, d);
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/tables/transactions.h"
#include "core/model/enums.h"

namespace vellumar {

struct RecurringDraft {
  std::string name;                     // trimmed
  TxType type = TxType::expense;
  int64_t amountMinor = 0;              // per month, above 0
  int64_t dayOfMonth = 1;               // 1..28
  std::string startMonth;               // "YYYY-MM"
  std::string currency = "CNY";
  std::optional<int64_t> categoryId;    // expense and income
  std::optional<int64_t> accountId;     // optional for expense/income, the source of a transfer
  std::optional<int64_t> toAccountId;   // the target of a transfer

  // The write both add and update use: the ledger and every draft field (nulls as NULL), note
  // written as NULL; active, last_run_month and id absent, so a new rule starts active with no
  // month booked and an edited one keeps both.
  RecurringRulesCompanion toCompanion(int64_t ledgerId) const;

  friend bool operator==(const RecurringDraft&, const RecurringDraft&) = default;
};

}  // namespace vellumar
