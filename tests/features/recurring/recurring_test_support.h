#pragma once
// Shared by the recurring-rule tests: a monthly expense rule as the editor would hand it over.
#include <cstdint>
#include <optional>
#include <string>

#include "features/recurring/domain/recurring_draft.h"

namespace vellumar::testing {

inline RecurringDraft expenseRule(const std::string& name, int64_t amountMinor, int dayOfMonth,
                                  const std::string& startMonth, std::optional<int64_t> categoryId,
                                  std::optional<int64_t> accountId = std::nullopt) {
  RecurringDraft d;
  d.name = name;
  d.type = TxType::expense;
  d.amountMinor = amountMinor;
  d.dayOfMonth = dayOfMonth;
  d.startMonth = startMonth;
  d.categoryId = categoryId;
  d.accountId = accountId;
  return d;
}

}  // namespace vellumar::testing
