#include "features/account/domain/account_draft.h"

#include "core/money/currency_code.h"
#include "core/money/decimal.h"
#include "core/money/minor_units.h"
#include "core/utils/text.h"
#include "features/account/domain/account_form.h"
#include "features/account/domain/holdings.h"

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

std::optional<std::string> accountNameError(const std::string& name) {
  const std::string trimmed = text::trim(name);
  if (trimmed.empty()) return std::string("请输入名称");
  if (text::utf16Length(trimmed) > kAccountNameMax) return std::string(kAccountNameTooLong);
  return std::nullopt;
}

namespace {

// The rules of writeError in their order; with `decimals`, also the editor's rule that every
// holding text and the rate read as decimal numbers.
std::optional<std::string> firstBroken(const AccountDraft& d, bool decimals) {
  if (auto e = accountNameError(d.name)) return e;
  if (!amountWithinBound(d.balanceMinor)) return std::string(kAmountOutOfRange);
  if (decimals) {
    for (const auto* text : {&d.quantity, &d.costPrice, &d.latestPrice, &d.rate})
      if (*text && !Decimal::parse(text::trim(**text))) return std::string("请输入数字");
  }
  // Stored clamped, a market value would fail net worth and the asset history of the whole ledger.
  const auto value = holdingValueMinor(d.quantity ? std::optional(text::trim(*d.quantity)) : std::nullopt,
                                       d.latestPrice ? std::optional(text::trim(*d.latestPrice)) : std::nullopt);
  if (value && !amountWithinBound(*value)) return std::string(kAmountOutOfRange);
  for (const auto* day : {&d.billDay, &d.repayDay})
    if (*day && (**day < 1 || **day > 31)) return std::string("日期须在每月 1 到 31 日之间");
  if (!normalizeCurrencyCode(d.currency)) return std::string(kCurrencyCodeMessage);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> AccountDraft::writeError() const { return firstBroken(*this, /*decimals=*/false); }

std::optional<std::string> AccountDraft::validate() const {
  if (auto e = firstBroken(*this, /*decimals=*/true)) return e;
  const AccountFields fields = accountFieldsFor(kind);
  if (!fields.holdings && (quantity || costPrice || latestPrice)) return std::string("该类型没有此项");
  if (!fields.days && (billDay || repayDay)) return std::string("该类型没有此项");
  if (!fields.maturity && maturityDate) return std::string("该类型没有此项");
  return std::nullopt;
}

}  // namespace vellumar
