/*
 * Builds filters: copyWith overlays the given changes on a copy, calling the type and keyword
 * producers so an empty result clears them; monthOf spans one local month.
 */
#include "features/transaction/domain/tx_filter.h"

#include "core/utils/month.h"

namespace vellumar {

TxFilter TxFilter::copyWith(const TxFilterChanges& changes) const {
  TxFilter out = *this;
  if (changes.from) out.from = *changes.from;
  if (changes.to) out.to = *changes.to;
  if (changes.type) out.type = changes.type();
  if (changes.keyword) out.keyword = changes.keyword();
  return out;
}

TxFilter TxFilter::monthOf(const DateTime& at) {
  const DateTime from = monthStart(at);
  return TxFilter{from, nextMonthStart(from)};
}

}  // namespace vellumar
