#include "features/account/domain/account_draft.h"

namespace vellumar {

AccountDraft AccountDraft::fromAccount(const Account& a) {
  AccountDraft d;
  d.kind = a.kind;
  d.kindLabel = a.kindLabel;
  d.groupId = a.groupId;
  d.name = a.name;
  d.institution = a.institution;
  d.currency = a.currency;
  d.balanceMinor = a.balanceMinor;
  d.quantity = a.quantity;
  d.costPrice = a.costPrice;
  d.latestPrice = a.latestPrice;
  d.billDay = a.billDay;
  d.repayDay = a.repayDay;
  d.maturityDate = a.maturityDate;
  d.rate = a.rate;
  d.includeInStats = a.includeInStats;
  d.note = a.note;
  return d;
}

}  // namespace vellumar
