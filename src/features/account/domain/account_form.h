#pragma once
// The account editor's rules, out of the dialog: which fields a kind has, the editor's fields as a
// form holds them, and the one function that turns them into the AccountDraft that is validated
// and stored. The server's account tools build drafts the same way.
//
//   AccountFields f = accountFieldsFor(AccountKind::liability);   // bill and repay days, no maturity
//   AccountDraft d = accountDraftFromForm(form);
//   if (auto message = d.validate()) ...
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/tables/accounts.h"
#include "features/account/domain/account_draft.h"

namespace vellumar {

// The fields the editor shows, and stores, for a kind.
struct AccountFields {
  bool holdings = false;   // quantity, cost price, latest price: equity, crypto, fixed income
  bool days = false;       // bill day and repayment day: liability
  bool maturity = false;   // maturity date: every kind but liability
  std::string balanceLabel;  // "当前欠款" for a liability, else "当前余额 / 市值"
  std::string rateLabel;     // "年利率 %（可选）" for a liability, else "预期年化 %（可选）"
};
AccountFields accountFieldsFor(AccountKind kind);

// The editor's fields as typed and chosen.
struct AccountForm {
  std::string typeText = {};  // the free type text; decides the kind when it names a built-in one
  AccountKind kind = AccountKind::cash;  // chosen by a preset, a built-in type or the group field
  std::optional<int64_t> groupId = {};
  std::string name = {};
  std::string institution = {};
  std::string currency = "CNY";
  std::string balanceText = "0";
  std::string quantity = {};
  std::string costPrice = {};
  std::string latestPrice = {};
  std::optional<int64_t> billDay = {};
  std::optional<int64_t> repayDay = {};
  std::optional<DateTime> maturityDate = {};
  std::string rate = {};
  std::string note = {};
  bool includeInStats = true;
  // The holdings stay shown (and stored) on a kind without them, where the account holds some an
  // earlier build stored: the person sees them and can clear or change them.
  bool holdingsShown = false;
};

// The draft: the effective kind (a built-in type named by the text, else the chosen kind), the
// type text as kindLabel when it is custom, texts trimmed (empty: nothing), the balance parsed
// (unreadable: 0), and only the fields of the kind (a liability never stores a maturity date, a
// cash account never bill days, nor holdings unless they are shown).
AccountDraft accountDraftFromForm(const AccountForm& form);

}  // namespace vellumar
