/*
 * Decides which fields each account kind shows and builds an AccountDraft from the editor's form.
 * The kind comes from the type text when it names a built-in kind. Blank texts become nothing, and
 * fields the kind lacks stay out of the draft.
 */
#include "features/account/domain/account_form.h"

#include "core/money/money.h"
#include "core/utils/text.h"
#include "features/account/domain/account_type.h"

namespace vellumar {

namespace {

std::optional<std::string> trimmedOrNull(const std::string& text) {
  std::string t = text::trim(text);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

AccountFields accountFieldsFor(AccountKind kind) {
  AccountFields f;
  const bool liability = kind == AccountKind::liability;
  // Only these three kinds carry holdings; every other kind depends on holdingsShown to keep
  // stored ones.
  f.holdings = kind == AccountKind::equity || kind == AccountKind::crypto || kind == AccountKind::fixedIncome;
  f.days = liability;
  f.maturity = !liability;
  f.balanceLabel = liability ? "当前欠款" : "当前余额 / 市值";
  f.rateLabel = liability ? "年利率 %（可选）" : "预期年化 %（可选）";
  return f;
}

AccountDraft accountDraftFromForm(const AccountForm& form) {
  const AccountKind kind = effectiveAccountKind(form.typeText, form.kind);
  const AccountFields fields = accountFieldsFor(kind);
  AccountDraft d;
  d.kind = kind;
  // kindLabel is set only for custom text; a built-in name is stored through kind alone.
  d.kindLabel = isCustomAccountType(form.typeText) ? std::optional<std::string>(text::trim(form.typeText)) : std::nullopt;
  d.groupId = form.groupId;
  d.name = text::trim(form.name);
  d.institution = trimmedOrNull(form.institution);
  d.currency = form.currency;
  // An unreadable balance silently becomes 0, so validate never sees the typed text.
  d.balanceMinor = Money::parse(form.balanceText).value_or(0);
  if (fields.holdings || form.holdingsShown) {
    d.quantity = trimmedOrNull(form.quantity);
    d.costPrice = trimmedOrNull(form.costPrice);
    d.latestPrice = trimmedOrNull(form.latestPrice);
  }
  // Days are copied only for kinds that have them, so switching a form away from liability drops
  // any days it held.
  if (fields.days) {
    d.billDay = form.billDay;
    d.repayDay = form.repayDay;
  }
  if (fields.maturity) d.maturityDate = form.maturityDate;
  d.rate = trimmedOrNull(form.rate);
  d.includeInStats = form.includeInStats;
  d.note = trimmedOrNull(form.note);
  return d;
}

}  // namespace vellumar
