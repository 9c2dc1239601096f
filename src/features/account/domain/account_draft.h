#pragma once
// The editable fields of an account: what the editor and the agent tools hand to
// AccountRepository::add and ::update.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "core/model/field_error.h"

namespace vellumar {

// The name column's limit, in UTF-16 code units, and its message.
inline constexpr std::size_t kAccountNameMax = 50;
inline constexpr const char* kAccountNameTooLong = "账户名最多 50 个字";

// The name rules alone, for the editor's name field: "请输入名称" for a blank name, kAccountNameTooLong
// for one past the limit once trimmed.
std::optional<std::string> accountNameError(const std::string& name);

// A holding that cannot be: a quantity or a unit price below 0 (a sale never takes a holding below
// nothing, and the trades refuse a negative price), and a holding field on a kind that has none.
inline constexpr const char* kNegativeQuantity = "数量不能为负";
inline constexpr const char* kNegativePrice = "单价不能为负";
inline constexpr const char* kNotOfKind = "该类型没有此项";

// The fields an account's rules name.
enum class AccountField { name, balance, quantity, costPrice, latestPrice, billDay, repayDay, maturityDate, rate, currency };
using AccountFieldError = FieldError<AccountField>;

// Carries no ledger, no hidden flag and no sort order: add takes the ledger apart and update never
// writes those columns, so editing a hidden account keeps it hidden.
struct AccountDraft {
  AccountKind kind = AccountKind::cash;
  std::optional<std::string> kindLabel;
  std::optional<int64_t> groupId;
  std::string name;  // already trimmed by the caller
  std::optional<std::string> institution;
  std::string currency = "CNY";
  int64_t balanceMinor = 0;
  std::optional<std::string> quantity;
  std::optional<std::string> costPrice;
  std::optional<std::string> latestPrice;
  std::optional<int64_t> billDay;
  std::optional<int64_t> repayDay;
  std::optional<DateTime> maturityDate;
  std::optional<std::string> rate;
  bool includeInStats = true;
  std::optional<std::string> note;

  // The sixteen editable fields of a stored account, unchanged.
  static AccountDraft fromAccount(const Account& account);

  // The rules every stored account obeys, whoever writes it (the editor, the balance dialog, an
  // agent); AccountRepository refuses a draft that breaks one. In this order: a blank name
  // "请输入名称"; a name past the column's limit kAccountNameTooLong; a balance beyond what can be
  // summed "金额超出范围"; a quantity below 0 kNegativeQuantity, a cost or latest price below 0
  // kNegativePrice; a market value (quantity × latest price, when both read as numbers) beyond the
  // same bound "金额超出范围"; a bill or repayment day outside 1..31 "日期须在每月 1 到 31 日之间"; a
  // currency that reads as no currency code kCurrencyCodeMessage. (A holding text that reads as no
  // number is stored as it is: it counts as no value, and an older file may hold one.)
  std::optional<std::string> writeError() const;

  // The editor's check, every field that breaks a rule with its message: writeError's rules (the
  // market value at the latest price), with "请输入数字" after the balance for a quantity, cost
  // price, latest price or rate that is no decimal number, then fields of another kind (holdings
  // outside equity, crypto and fixed income, days outside liability, a maturity date on a
  // liability) "该类型没有此项": it shows only its kind's fields. One message per field, the first
  // rule's; the list in the order of the rules.
  std::vector<AccountFieldError> validate() const;

  bool operator==(const AccountDraft&) const = default;
};

// The rule of holdings and kinds, for every writer, over the kind the account is stored with (a
// group's kind, when it has a group): a kind without holdings (accountFieldsFor) takes no quantity,
// cost price or latest price the row did not hold already ("数量：" + kNotOfKind, the editor's words
// under the field); `stored` is the row being rewritten, none for a new account. What the row
// holds stays storable (an older file may hold it) and clearing it is always allowed.
std::optional<std::string> holdingsOfKindError(AccountKind kind, const AccountDraft& draft, const Account* stored);

}  // namespace vellumar
