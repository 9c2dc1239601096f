#include "features/account/domain/account_draft.h"

#include <tuple>

#include "core/model/name_rule.h"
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
  return nameRuleError(text::trim(name), kAccountNameMax, kAccountNameTooLong);
}

namespace {

// The rules of writeError in their order, each broken one at its field (a field keeps its first
// message); with `editor`, also the editor's rules: every holding text and the rate read as decimal
// numbers, and no field of another kind.
std::vector<AccountFieldError> brokenRules(const AccountDraft& d, bool editor) {
  std::vector<AccountFieldError> out;
  auto add = [&out](AccountField field, std::string message) {
    if (!messageOf(out, field)) out.push_back({field, std::move(message)});
  };
  if (auto e = accountNameError(d.name)) add(AccountField::name, *e);
  if (!amountWithinBound(d.balanceMinor)) add(AccountField::balance, kAmountOutOfRange);
  if (editor) {
    const std::pair<const std::optional<std::string>*, AccountField> decimals[] = {
        {&d.quantity, AccountField::quantity},
        {&d.costPrice, AccountField::costPrice},
        {&d.latestPrice, AccountField::latestPrice},
        {&d.rate, AccountField::rate}};
    for (const auto& [text, field] : decimals)
      if (*text && !Decimal::parse(text::trim(**text))) add(field, "请输入数字");
  }
  for (const auto& [text, field] : {std::pair{&d.quantity, AccountField::quantity},
                                    std::pair{&d.costPrice, AccountField::costPrice},
                                    std::pair{&d.latestPrice, AccountField::latestPrice}}) {
    const auto value = *text ? Decimal::parse(text::trim(**text)) : std::nullopt;
    if (value && value->sign() < 0) add(field, field == AccountField::quantity ? kNegativeQuantity : kNegativePrice);
  }
  // Stored clamped, a market value would fail net worth and the asset history of the whole ledger.
  const auto value = holdingValueMinor(d.quantity ? std::optional(text::trim(*d.quantity)) : std::nullopt,
                                       d.latestPrice ? std::optional(text::trim(*d.latestPrice)) : std::nullopt);
  if (value && !amountWithinBound(*value)) add(AccountField::latestPrice, kAmountOutOfRange);
  for (const auto& [day, field] : {std::pair{&d.billDay, AccountField::billDay}, std::pair{&d.repayDay, AccountField::repayDay}})
    if (*day && (**day < 1 || **day > 31)) add(field, "日期须在每月 1 到 31 日之间");
  if (!normalizeCurrencyCode(d.currency)) add(AccountField::currency, kCurrencyCodeMessage);
  if (!editor) return out;
  const AccountFields fields = accountFieldsFor(d.kind);
  if (!fields.holdings) {
    if (d.quantity) add(AccountField::quantity, kNotOfKind);
    if (d.costPrice) add(AccountField::costPrice, kNotOfKind);
    if (d.latestPrice) add(AccountField::latestPrice, kNotOfKind);
  }
  if (!fields.days) {
    if (d.billDay) add(AccountField::billDay, kNotOfKind);
    if (d.repayDay) add(AccountField::repayDay, kNotOfKind);
  }
  if (!fields.maturity && d.maturityDate) add(AccountField::maturityDate, kNotOfKind);
  return out;
}

}  // namespace

std::optional<std::string> holdingsOfKindError(AccountKind kind, const AccountDraft& d, const Account* stored) {
  if (accountFieldsFor(kind).holdings) return std::nullopt;
  const std::tuple<const std::optional<std::string>*, const std::optional<std::string>*, const char*> holdings[] = {
      {&d.quantity, stored ? &stored->quantity : nullptr, "数量"},
      {&d.costPrice, stored ? &stored->costPrice : nullptr, "成本单价"},
      {&d.latestPrice, stored ? &stored->latestPrice : nullptr, "最新单价"}};
  for (const auto& [given, held, label] : holdings)
    if (*given && (!held || *held != *given)) return std::string(label) + "：" + kNotOfKind;
  return std::nullopt;
}

std::optional<std::string> AccountDraft::writeError() const {
  const auto errors = brokenRules(*this, /*editor=*/false);
  if (errors.empty()) return std::nullopt;
  return errors.front().message;
}

std::vector<AccountFieldError> AccountDraft::validate() const { return brokenRules(*this, /*editor=*/true); }

}  // namespace vellumar
