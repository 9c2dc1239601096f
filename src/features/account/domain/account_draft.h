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

// The name column's limit, in UTF-16 code units, and its message (the declaration's).
inline constexpr std::size_t kAccountNameMax = 50;
inline constexpr const char* kAccountNameTooLong = "账户名最多 50 个字";

// The name rules alone, the declaration's, for the editor's name field and the agent's tools:
// "请输入名称" for a blank name, kAccountNameTooLong for one past the limit once trimmed.
std::optional<std::string> accountNameError(const std::string& name);

// A holding no writer makes: a quantity or a unit price below 0 (a sale never takes a holding below
// nothing, and the trades refuse a negative price), and a holding field on a kind that has none
// (the declaration's texts; a stored one is kept while an edit leaves it as it is).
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

  // The editor's check, every field that breaks a rule with its message, in the order of the
  // table's declaration (whose words they are; the door of every write refuses the same): a blank
  // name "请输入名称" or one past kAccountNameTooLong; a balance beyond what can be summed; a
  // quantity, cost price, latest price or rate that is no decimal number "请输入数字" (the editor's
  // fields read numbers); a quantity below 0 kNegativeQuantity, a price below 0 kNegativePrice; a
  // market value beyond the bound (at the latest price); a bill or repayment day outside 1..31; a
  // currency that is no code; then holdings and days on a kind without them kNotOfKind. One
  // message per field, the first rule's. A holding `opened` (the account as the editor opened it)
  // already held is no new value: it passes as it is, so an earlier build's quantity below 0 can
  // be seen and left, or changed.
  std::vector<AccountFieldError> validate(const AccountDraft* opened = nullptr) const;

  bool operator==(const AccountDraft&) const = default;
};

}  // namespace vellumar
