#include "features/transaction/domain/tx_form.h"

#include "core/money/money.h"

namespace vellumar {

const Account* findAccount(const std::vector<Account>& accounts, std::optional<int64_t> id) {
  if (!id) return nullptr;
  for (const Account& a : accounts)
    if (a.id == *id) return &a;
  return nullptr;
}

bool isCrossCurrencyTransfer(const TxForm& form, const std::vector<Account>& accounts) {
  if (form.type != TxType::transfer) return false;
  const Account* from = findAccount(accounts, form.accountId);
  const Account* to = findAccount(accounts, form.toAccountId);
  return from && to && from->currency != to->currency;
}

TxDraft txDraftFromForm(const TxForm& form, const std::vector<Account>& accounts, const std::string& baseCurrency) {
  const bool transfer = form.type == TxType::transfer;
  const Account* account = findAccount(accounts, form.accountId);
  TxDraft d;
  d.type = form.type;
  d.amountMinor = Money::parse(form.amountText).value_or(0);
  d.occurredAt = form.occurredAt;
  d.currency = account ? account->currency : baseCurrency;
  d.categoryId = transfer ? std::nullopt : form.categoryId;
  d.accountId = form.accountId;
  d.toAccountId = transfer ? form.toAccountId : std::nullopt;
  d.toAmountMinor = isCrossCurrencyTransfer(form, accounts) ? Money::parse(form.toAmountText) : std::nullopt;
  d.note = form.note;
  d.counterparty = form.counterparty;
  d.recurringRuleId = form.recurringRuleId;
  return d;
}

}  // namespace vellumar
