#pragma once
// The editable content of one transaction, and the rules every stored transaction obeys.
// A draft has no id, ledger or creation time: the repository adds the ledger, the database the rest.
//
//   TxDraft d{.type = TxType::expense, .amountMinor = 2500, .occurredAt = clock::now(),
//             .currency = "CNY", .categoryId = 7, .accountId = 3};
//   if (auto message = d.validate()) showToast(*message);
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/tables/transactions.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

struct TxDraft {
  TxType type = TxType::expense;
  int64_t amountMinor = 0;               // for a transfer: what leaves the source account
  DateTime occurredAt;
  std::string currency = "CNY";          // currency of amountMinor
  std::optional<int64_t> categoryId;     // required for expense and income
  std::optional<int64_t> accountId;      // optional for expense/income, the source of a transfer
  std::optional<int64_t> toAccountId;    // the target of a transfer
  std::optional<int64_t> toAmountMinor;  // what arrives in the target; nothing: amountMinor
  std::optional<std::string> note;
  std::optional<std::string> counterparty;
  std::optional<int64_t> recurringRuleId;

  // The message of the first rule the draft breaks, or nothing. The order of the rules is part of
  // the contract: the amount comes first, then the transfer's accounts, then the category. An
  // amount (or arriving amount) above kMaxAmountMinor is refused with "金额超出范围", so balances
  // and totals built from stored transactions stay summable.
  std::optional<std::string> validate() const;

  // The eleven editable fields of a stored row, unchanged.
  static TxDraft fromRecord(const TxRecord& record);

  friend bool operator==(const TxDraft&, const TxDraft&) = default;
};

}  // namespace vellumar
