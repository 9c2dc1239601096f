#pragma once
// The editable fields of an account: what the editor and the agent tools hand to
// AccountRepository::add and ::update.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/tables/all.h"

namespace vellumar {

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

  // The message of the first rule the draft breaks, or nothing, in this order: a blank name
  // "请输入名称"; a balance beyond what can be summed "金额超出范围"; a quantity, cost price, latest
  // price or rate that is no decimal number "请输入数字"; a bill or repayment day outside 1..31
  // "日期须在每月 1 到 31 日之间"; fields of another kind (holdings outside equity, crypto and fixed
  // income, days outside liability, a maturity date on a liability) "该类型没有此项".
  std::optional<std::string> validate() const;

  bool operator==(const AccountDraft&) const = default;
};

}  // namespace vellumar
