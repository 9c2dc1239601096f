#include "features/transaction/domain/tx_draft.h"

#include "core/money/minor_units.h"

namespace vellumar {

std::optional<std::string> TxDraft::validate() const {
  if (amountMinor <= 0) return std::string("金额必须大于 0");
  if (!amountWithinBound(amountMinor)) return std::string(kAmountOutOfRange);
  if (type == TxType::transfer) {
    if (!accountId || !toAccountId) return std::string("转账需要选择转出和转入账户");
    if (*accountId == *toAccountId) return std::string("转出和转入不能是同一个账户");
    if (toAmountMinor && *toAmountMinor <= 0) return std::string("转入金额必须大于 0");
    if (toAmountMinor && !amountWithinBound(*toAmountMinor)) return std::string(kAmountOutOfRange);
  } else if (!categoryId) {
    return std::string("请选择分类");
  }
  return std::nullopt;
}

TxDraft TxDraft::fromRecord(const TxRecord& r) {
  return TxDraft{r.type,        r.amountMinor,   r.occurredAt,  r.currency,
                 r.categoryId,  r.accountId,     r.toAccountId, r.toAmountMinor,
                 r.note,        r.counterparty,  r.recurringRuleId};
}

}  // namespace vellumar
