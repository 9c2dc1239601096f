#pragma once
// The transaction editor's fields as a form holds them, and the one function that turns them into
// the TxDraft that is validated and stored. The server's write tools build drafts the same way.
//
//   TxForm f{.type = TxType::transfer, .amountText = "100", .occurredAt = now,
//            .accountId = usd, .toAccountId = cny, .toAmountText = "712"};
//   TxDraft d = txDraftFromForm(f, accounts, ledger.baseCurrency);
//   for (const TxFieldError& e : d.validate()) ...   // each message under its field
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/accounts.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"
#include "features/transaction/domain/tx_draft.h"

namespace vellumar {

struct TxForm {
  TxType type = TxType::expense;
  std::string amountText = {};
  DateTime occurredAt = {};
  std::optional<int64_t> categoryId = {};   // offered for expense and income only
  std::optional<int64_t> accountId = {};    // the account, or the source of a transfer
  std::optional<int64_t> toAccountId = {};  // the target of a transfer
  std::string toAmountText = {};            // read only where the arriving amount is asked for
  std::string note = {};
  std::string counterparty = {};
  std::optional<int64_t> recurringRuleId = {};  // kept from the edited row
  std::optional<TxDraft> stored = {};           // the edited row as stored (nothing when adding)
};

// The first account with that id, or null.
const Account* findAccount(const std::vector<Account>& accounts, std::optional<int64_t> id);

// What normalising the form's draft reads: the currencies of its chosen accounts (those in the
// list) and the edited row.
TxNormalContext txNormalContext(const TxForm& form, const std::vector<Account>& accounts);

// A transfer whose two accounts are both in the list and differ in currency: the arriving amount
// is then asked for in the target's currency.
bool isCrossCurrencyTransfer(const TxForm& form, const std::vector<Account>& accounts);

// How the form shows the arriving amount: not at all; as a field to fill (a transfer across
// currencies); or as stored, not to be typed over (a same-currency arriving amount an earlier
// build stored, which stays while the amount and the accounts are the row's and goes with them).
enum class ArrivingAmountField { hidden, editable, storedOnly };
ArrivingAmountField arrivingAmountField(const TxForm& form, const std::vector<Account>& accounts);

// The draft of the form, normalised as the repository stores it (TxDraft::normalised): the
// amounts parsed (an unreadable amount gives 0, which validate() refuses), the currency of the
// chosen account or else the ledger's base currency, no category for a transfer, no target for an
// expense or income, an arriving amount only where arrivingAmountField shows one.
TxDraft txDraftFromForm(const TxForm& form, const std::vector<Account>& accounts, const std::string& baseCurrency);

}  // namespace vellumar
