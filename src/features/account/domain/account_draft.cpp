#include "features/account/domain/account_draft.h"

#include "core/money/decimal.h"
#include "core/money/minor_units.h"
#include "core/utils/text.h"
#include "features/account/domain/account_form.h"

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

std::optional<std::string> AccountDraft::validate() const {
  if (text::trim(name).empty()) return std::string("请输入名称");
  if (!amountWithinBound(balanceMinor)) return std::string(kAmountOutOfRange);
  for (const auto* text : {&quantity, &costPrice, &latestPrice, &rate})
    if (*text && !Decimal::parse(text::trim(**text))) return std::string("请输入数字");
  for (const auto* day : {&billDay, &repayDay})
    if (*day && (**day < 1 || **day > 31)) return std::string("日期须在每月 1 到 31 日之间");
  const AccountFields fields = accountFieldsFor(kind);
  if (!fields.holdings && (quantity || costPrice || latestPrice)) return std::string("该类型没有此项");
  if (!fields.days && (billDay || repayDay)) return std::string("该类型没有此项");
  if (!fields.maturity && maturityDate) return std::string("该类型没有此项");
  return std::nullopt;
}

}  // namespace vellumar
