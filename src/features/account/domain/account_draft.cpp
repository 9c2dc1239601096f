/*
 * Copies a stored Account into an editable draft and checks a draft against the Account table's
 * declared column and row rules, so its messages are the table's own. At most one message is kept
 * per field, in check order. Holding texts the editor opened unchanged are skipped, so stored
 * values that break today's rules can be left as they are.
 */
#include "features/account/domain/account_draft.h"

#include <tuple>

#include "core/db/table.h"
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

namespace {

// findColumn's result is dereferenced without a check, so every name passed here must be a column
// of the Account table.
const db::ColumnInfo& column(const char* name) { return *db::tableOf<Account>().findColumn(name); }

std::optional<std::string> declared(const char* name, const db::Value& v) {
  return db::valueFault(column(name), db::ValueView::of(v), db::Scope::made);
}

// The words of the account's rule over its quantity and latest price.
std::string marketValueWords() {
  // The first productWithinBound row rule's words are used; the fallback message applies only when
  // the table declares none.
  for (const db::RowRule& r : db::tableOf<Account>().rowRules)
    if (r.kind == db::RowRule::Kind::productWithinBound) return r.words;
  return kAmountOutOfRange;
}

}  // namespace

std::optional<std::string> accountNameError(const std::string& name) { return declared("name", text::trim(name)); }

std::vector<AccountFieldError> AccountDraft::validate(const AccountDraft* opened) const {
  const AccountDraft& d = *this;
  std::vector<AccountFieldError> out;
  auto add = [&out](AccountField field, std::string message) {
    // A later rule for a field that already has a message is dropped, so the first broken rule
    // speaks for each field.
    if (!messageOf(out, field)) out.push_back({field, std::move(message)});
  };
  if (auto e = accountNameError(d.name)) add(AccountField::name, *e);
  if (auto e = declared("balance_minor", d.balanceMinor)) add(AccountField::balance, *e);
  struct Holding {
    const std::optional<std::string>* text;
    const std::optional<std::string>* before;
    AccountField field;
    const char* column;
  };
  const Holding holdings[] = {
      {&d.quantity, opened ? &opened->quantity : nullptr, AccountField::quantity, "quantity"},
      {&d.costPrice, opened ? &opened->costPrice : nullptr, AccountField::costPrice, "cost_price"},
      {&d.latestPrice, opened ? &opened->latestPrice : nullptr, AccountField::latestPrice, "latest_price"}};
  // A holding counts as kept when the opened draft had the same value, both absent included; with
  // no opened draft nothing is kept.
  auto kept = [](const Holding& h) { return h.before && *h.before == *h.text; };
  for (const Holding& h : holdings) {
    // Absent and kept holdings skip both the number check and the column check.
    if (!*h.text || kept(h)) continue;
    const std::string trimmed = text::trim(**h.text);
    if (!Decimal::parse(trimmed)) add(h.field, "请输入数字");
    else if (auto e = declared(h.column, trimmed)) add(h.field, *e);
  }
  if (d.rate && !Decimal::parse(text::trim(*d.rate))) add(AccountField::rate, "请输入数字");
  // Stored clamped, a market value would fail net worth and the asset history of the whole ledger.
  if (!(kept(holdings[0]) && kept(holdings[2]))) {
    const auto value = holdingValueMinor(d.quantity ? std::optional(text::trim(*d.quantity)) : std::nullopt,
                                         d.latestPrice ? std::optional(text::trim(*d.latestPrice)) : std::nullopt);
    if (value && !amountWithinBound(*value)) add(AccountField::latestPrice, marketValueWords());
  }
  // Each day is checked against its column only when set.
  for (const auto& [day, field, name] : {std::tuple{&d.billDay, AccountField::billDay, "bill_day"},
                                         std::tuple{&d.repayDay, AccountField::repayDay, "repay_day"}})
    if (*day)
      if (auto e = declared(name, **day)) add(field, *e);
  if (auto e = declared("currency", d.currency)) add(AccountField::currency, *e);
  const AccountFields fields = accountFieldsFor(d.kind);
  // On a kind without holdings, a holding is flagged only when new or changed, so a stored one can
  // stay; a field that already failed an earlier rule keeps that message instead.
  if (!fields.holdings)
    for (const Holding& h : holdings)
      if (*h.text && !kept(h)) add(h.field, kNotOfKind);
  // Days and the maturity date get no kept exception: any set value on a kind without them is
  // flagged.
  if (!fields.days) {
    if (d.billDay) add(AccountField::billDay, kNotOfKind);
    if (d.repayDay) add(AccountField::repayDay, kNotOfKind);
  }
  if (!fields.maturity && d.maturityDate) add(AccountField::maturityDate, kNotOfKind);
  return out;
}

}  // namespace vellumar
