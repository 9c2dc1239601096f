#include "features/transaction/domain/tx_draft.h"

#include "core/money/currency_code.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

constexpr const char* kNegative = "不能为负数";
constexpr const char* kSameAccount = "转出和转入不能是同一个账户";
constexpr const char* kTransferNeedsAccounts = "转账需要选择转出和转入账户";
constexpr const char* kToAmountNotPositive = "转入金额必须大于 0";

std::string boundText() { return Money::format(kMaxAmountMinor, MoneyFormat{.raw = true}); }

}  // namespace

std::optional<std::string> positiveAmountError(int64_t minor) {
  if (minor < 0) return std::string(kNegative);
  if (minor == 0) return std::string(kAmountNotPositive);
  if (!amountWithinBound(minor)) return std::string(kAmountOutOfRange);
  return std::nullopt;
}

std::vector<TxFieldError> TxDraft::validate() const {
  std::vector<TxFieldError> out;
  if (auto e = positiveAmountError(amountMinor)) out.push_back({TxField::amount, *e});
  if (type == TxType::transfer) {
    if (!accountId) out.push_back({TxField::account, kChooseAccount});
    if (!toAccountId) out.push_back({TxField::toAccount, kChooseAccount});
    else if (accountId && *accountId == *toAccountId) out.push_back({TxField::toAccount, kSameAccount});
    if (toAmountMinor)
      if (auto e = positiveAmountError(*toAmountMinor)) out.push_back({TxField::toAmount, *e});
  } else if (!categoryId) {
    out.push_back({TxField::category, kChooseCategory});
  }
  return out;
}

std::optional<std::string> TxDraft::writeError() const {
  const auto errors = validate();
  if (errors.empty()) return std::nullopt;
  const TxFieldError& first = errors.front();
  const bool outOfRange = first.message == kAmountOutOfRange;
  switch (first.field) {
    // With no field under it, the words say which amount and how far it may go.
    case TxField::amount:
      return outOfRange ? "金额超出范围（单笔最多 " + boundText() + "）" : std::string(kAmountNotPositive);
    case TxField::toAmount:
      return outOfRange ? "转入金额超出范围（单笔最多 " + boundText() + "）" : std::string(kToAmountNotPositive);
    case TxField::account:
    case TxField::toAccount:
      return first.message == kChooseAccount ? std::string(kTransferNeedsAccounts) : first.message;
    case TxField::category: break;
  }
  return first.message;
}

bool arrivesInOtherCurrency(const TxDraft& d, const TxNormalContext& c) {
  if (d.type != TxType::transfer || !c.sourceCurrency || !c.targetCurrency) return false;
  const auto code = normalizeCurrencyCode(d.currency);
  return *c.sourceCurrency != *c.targetCurrency || (code ? *code : d.currency) != *c.targetCurrency;
}

bool keepsStoredArrivingAmount(const TxDraft& d, const TxDraft& stored) {
  return d.type == TxType::transfer && stored.type == TxType::transfer && stored.toAmountMinor &&
         *stored.toAmountMinor != stored.amountMinor && d.toAmountMinor == stored.toAmountMinor &&
         d.amountMinor == stored.amountMinor && d.accountId == stored.accountId && d.toAccountId == stored.toAccountId;
}

bool arrivingAmountStays(const TxDraft& d, const TxNormalContext& c) {
  return arrivesInOtherCurrency(d, c) || (c.stored && keepsStoredArrivingAmount(d, *c.stored));
}

std::optional<std::string> droppedArrivalError(const TxDraft& d, const TxNormalContext& c) {
  if (d.type != TxType::transfer || !d.toAmountMinor || *d.toAmountMinor == d.amountMinor) return std::nullopt;
  // The row's own arriving amount, carried over by an edit of something else, goes as it always
  // went once the money changes; only one the writer gives is refused (the row's own value too,
  // when the writer names it).
  if (c.stored && c.stored->toAmountMinor == d.toAmountMinor && !c.arrivalNamed) return std::nullopt;
  if (arrivingAmountStays(d, c)) return std::nullopt;
  return std::string(kSameCurrencyArrival);
}

TxDraft TxDraft::normalised(const TxNormalContext& context) const {
  TxDraft d = *this;
  if (d.type == TxType::transfer) {
    d.categoryId.reset();
    if (!arrivingAmountStays(d, context)) d.toAmountMinor.reset();
  } else {
    d.toAccountId.reset();
    d.toAmountMinor.reset();
  }
  // A text that is no currency code stays as given, so the write check names it.
  if (auto code = normalizeCurrencyCode(d.currency)) d.currency = std::move(*code);
  // Trimmed as the bill reader trims a cell (U+FEFF too), so a stored counterparty meets the bill
  // it came from.
  d.note = text::trimOrNone(d.note, /*withBom=*/true);
  d.counterparty = text::trimOrNone(d.counterparty, /*withBom=*/true);
  return d;
}

TxDraft TxDraft::fromRecord(const TxRecord& r) {
  return TxDraft{r.type,        r.amountMinor,   r.occurredAt,  r.currency,
                 r.categoryId,  r.accountId,     r.toAccountId, r.toAmountMinor,
                 r.note,        r.counterparty,  r.recurringRuleId};
}

}  // namespace vellumar
