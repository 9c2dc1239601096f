/*
 * Converts between a recurring rule's stored row and its editable draft, and checks drafts.
 * validate gathers per-field messages for the editor, writeError reduces them to one message, and
 * recurringDraftFromForm builds a draft from the form's raw input.
 */
#include "features/recurring/domain/recurring_draft.h"

#include "core/db/table.h"
#include "core/model/name_rule.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/transaction/domain/tx_draft.h"

namespace vellumar {

RecurringRulesCompanion RecurringDraft::toCompanion(int64_t ledgerId) const {
  RecurringRulesCompanion c;
  // The note column is always written empty, so draftFor falls back to the rule's name as the
  // transaction note.
  c.set(&RecurringRule::ledgerId, ledgerId)
      .set(&RecurringRule::name, name)
      .set(&RecurringRule::type, type)
      .set(&RecurringRule::amountMinor, amountMinor)
      .set(&RecurringRule::currency, currency)
      .set(&RecurringRule::categoryId, categoryId)
      .set(&RecurringRule::accountId, accountId)
      .set(&RecurringRule::toAccountId, toAccountId)
      .set(&RecurringRule::dayOfMonth, dayOfMonth)
      .set(&RecurringRule::note, std::optional<std::string>())
      .set(&RecurringRule::startMonth, startMonth);
  return c;
}

RecurringDraft RecurringDraft::fromRule(const RecurringRule& r) {
  // Only the editable fields are carried: the ledger comes back as toCompanion's argument, and the
  // active flag and last booked month are not part of a draft.
  return {.name = r.name,
          .type = r.type,
          .amountMinor = r.amountMinor,
          .dayOfMonth = r.dayOfMonth,
          .startMonth = r.startMonth,
          .currency = r.currency,
          .categoryId = r.categoryId,
          .accountId = r.accountId,
          .toAccountId = r.toAccountId};
}

std::optional<std::string> recurringNameError(const std::string& name) {
  return db::columnFault<RecurringRule>("name", name);
}

namespace {

constexpr const char* kTwoAccounts = "转账需要两个不同的账户";

}  // namespace

std::vector<RecurringFieldError> RecurringDraft::validate() const {
  std::vector<RecurringFieldError> out;
  if (auto e = recurringNameError(name)) out.push_back({RecurringField::name, *e});
  if (auto e = positiveAmountError(amountMinor)) out.push_back({RecurringField::amount, *e});
  // The cap at 28 means every month has the booking day; dueMonths compares today's day with it.
  if (dayOfMonth < 1 || dayOfMonth > 28) out.push_back({RecurringField::dayOfMonth, "每月执行日须在 1 到 28 日之间"});
  // A month as the editor writes it: "2026-13" would be read as January 2027, never as meant.
  if (!isMonthKey(startMonth)) out.push_back({RecurringField::startMonth, "请选择开始月份"});
  if (type == TxType::transfer) {
    if (!accountId) out.push_back({RecurringField::account, kChooseAccount});
    if (!toAccountId) out.push_back({RecurringField::toAccount, kChooseAccount});
    else if (accountId && *accountId == *toAccountId) out.push_back({RecurringField::toAccount, kTwoAccounts});
  } else if (!categoryId) {
    out.push_back({RecurringField::category, kChooseCategory});
  }
  return out;
}

std::optional<std::string> RecurringDraft::writeError() const {
  const auto errors = validate();
  if (errors.empty()) return std::nullopt;
  const RecurringFieldError& first = errors.front();
  // Only the first error counts. Any amount error other than out-of-range becomes
  // kAmountNotPositive, and a missing transfer account becomes kTwoAccounts.
  if (first.field == RecurringField::amount && first.message != kAmountOutOfRange) return std::string(kAmountNotPositive);
  if (first.message == kChooseAccount) return std::string(kTwoAccounts);
  return first.message;
}

RecurringDraft recurringDraftFromForm(const RecurringForm& form, const std::vector<Account>& offered,
                                      const std::string& baseCurrency) {
  const bool transfer = form.type == TxType::transfer;
  RecurringDraft d;
  d.name = text::trim(form.name);
  d.type = form.type;
  // Unparsable amount text becomes 0, which positiveAmountError then judges.
  d.amountMinor = Money::parse(form.amountText).value_or(0);
  d.dayOfMonth = form.dayOfMonth;
  d.startMonth = form.startMonth;
  // The currency follows the chosen account when it is among the offered ones. Otherwise, or with
  // no account, the base currency is used.
  d.currency = baseCurrency;
  for (const Account& a : offered)
    if (form.accountId && a.id == *form.accountId) d.currency = a.currency;
  // Fields of the other type are cleared, so switching type leaves no stale category or target
  // account.
  d.categoryId = transfer ? std::nullopt : form.categoryId;
  d.accountId = form.accountId;
  d.toAccountId = transfer ? form.toAccountId : std::nullopt;
  return d;
}

}  // namespace vellumar
