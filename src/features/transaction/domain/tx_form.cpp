/*
 * Turns the editor's form into the draft that is stored. rawDraft parses and copies the fields,
 * taking the currency from the chosen account. txNormalContext gathers the chosen accounts'
 * currencies and the edited row. arrivingAmountField decides from both whether the arriving amount
 * is editable, stored-only or hidden, and txDraftFromForm drops a hidden one before normalising.
 */
#include "features/transaction/domain/tx_form.h"

#include "core/money/money.h"

namespace vellumar {

namespace {

// The form's fields as a draft, before normalising.
TxDraft rawDraft(const TxForm& form, const std::vector<Account>& accounts, const std::string& baseCurrency) {
  const Account* account = findAccount(accounts, form.accountId);
  TxDraft d;
  d.type = form.type;
  // Unparsable text becomes 0, which validate() refuses as not above 0.
  d.amountMinor = Money::parse(form.amountText).value_or(0);
  d.occurredAt = form.occurredAt;
  d.currency = account ? account->currency : baseCurrency;
  d.categoryId = form.categoryId;
  d.accountId = form.accountId;
  d.toAccountId = form.toAccountId;
  // Only a transfer reads the arriving text; an unparsable one gives nothing.
  d.toAmountMinor = form.type == TxType::transfer ? Money::parse(form.toAmountText) : std::nullopt;
  d.note = form.note;
  d.counterparty = form.counterparty;
  d.recurringRuleId = form.recurringRuleId;
  return d;
}

}  // namespace

const Account* findAccount(const std::vector<Account>& accounts, std::optional<int64_t> id) {
  if (!id) return nullptr;
  for (const Account& a : accounts)
    if (a.id == *id) return &a;
  return nullptr;
}

TxNormalContext txNormalContext(const TxForm& form, const std::vector<Account>& accounts) {
  TxNormalContext c;
  if (const Account* from = findAccount(accounts, form.accountId)) c.sourceCurrency = from->currency;
  if (const Account* to = findAccount(accounts, form.toAccountId)) c.targetCurrency = to->currency;
  c.stored = form.stored;
  return c;
}

bool isCrossCurrencyTransfer(const TxForm& form, const std::vector<Account>& accounts) {
  // The base currency is passed empty: rawDraft uses it only when the source account is not in the
  // list.
  return arrivesInOtherCurrency(rawDraft(form, accounts, {}), txNormalContext(form, accounts));
}

ArrivingAmountField arrivingAmountField(const TxForm& form, const std::vector<Account>& accounts) {
  if (isCrossCurrencyTransfer(form, accounts)) return ArrivingAmountField::editable;
  if (!form.stored || !form.stored->toAmountMinor) return ArrivingAmountField::hidden;
  // The stored arriving amount as the field shows it, with the amount and accounts as they are now.
  TxDraft d = rawDraft(form, accounts, {});
  // Puts back the stored arriving amount so keepsStoredArrivingAmount compares it with the amount
  // and accounts now in the form.
  d.toAmountMinor = form.stored->toAmountMinor;
  return keepsStoredArrivingAmount(d, *form.stored) ? ArrivingAmountField::storedOnly : ArrivingAmountField::hidden;
}

TxDraft txDraftFromForm(const TxForm& form, const std::vector<Account>& accounts, const std::string& baseCurrency) {
  TxDraft d = rawDraft(form, accounts, baseCurrency);
  // Not shown: not read (a text left from an earlier choice of accounts counts for nothing).
  if (arrivingAmountField(form, accounts) == ArrivingAmountField::hidden) d.toAmountMinor.reset();
  return d.normalised(txNormalContext(form, accounts));
}

}  // namespace vellumar
