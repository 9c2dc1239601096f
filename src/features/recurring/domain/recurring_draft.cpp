#include "features/recurring/domain/recurring_draft.h"

namespace vellumar {

RecurringRulesCompanion RecurringDraft::toCompanion(int64_t ledgerId) const {
  RecurringRulesCompanion c;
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

}  // namespace vellumar
