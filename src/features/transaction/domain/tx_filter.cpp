#include "features/transaction/domain/tx_filter.h"

namespace vellumar {

TxFilter TxFilter::copyWith(const TxFilterChanges& changes) const {
  TxFilter out = *this;
  if (changes.from) out.from = *changes.from;
  if (changes.to) out.to = *changes.to;
  if (changes.type) out.type = changes.type();
  if (changes.keyword) out.keyword = changes.keyword();
  return out;
}

}  // namespace vellumar
