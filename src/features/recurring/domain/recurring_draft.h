#pragma once
// The editable fields of a recurring rule, the rules every rule the editor or an agent writes
// obeys, and the one function that makes a draft from the editor's fields.
//
//   RecurringDraft d = recurringDraftFromForm(form, visibleAccounts, ledger.baseCurrency);
//   for (const RecurringFieldError& e : d.validate()) ...   // each message under its field
//   if (!d.writeError()) repo.add(ledgerId, d);          // "转账需要两个不同的账户", ...
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "core/db/tables/accounts.h"
#include "core/db/tables/transactions.h"
#include "core/model/enums.h"
#include "core/model/field_error.h"

namespace vellumar {

// The name column's limit, in UTF-16 code units, and its message.
inline constexpr std::size_t kRecurringNameMax = 50;
inline constexpr const char* kRecurringNameTooLong = "名称最多 50 个字";

// The name as it is stored: "请输入名称" when blank, kRecurringNameTooLong past the limit. The
// editor's name field shows it; RecurringRepository refuses a name that breaks it.
std::optional<std::string> recurringNameError(const std::string& name);

// The fields a recurring rule's rules name. `account` is the account of an expense or income and
// the source of a transfer.
enum class RecurringField { name, amount, dayOfMonth, startMonth, account, toAccount, category };
using RecurringFieldError = FieldError<RecurringField>;

struct RecurringDraft {
  std::string name;                     // trimmed
  TxType type = TxType::expense;
  int64_t amountMinor = 0;              // per month, above 0
  int64_t dayOfMonth = 1;               // 1..28
  std::string startMonth;               // "YYYY-MM"
  std::string currency = "CNY";
  std::optional<int64_t> categoryId;    // expense and income
  std::optional<int64_t> accountId;     // optional for expense/income, the source of a transfer
  std::optional<int64_t> toAccountId;   // the target of a transfer

  // The write both add and update use: the ledger and every draft field (nulls as NULL), note
  // written as NULL; active, last_run_month and id absent, so a new rule starts active with no
  // month booked and an edited one keeps both.
  RecurringRulesCompanion toCompanion(int64_t ledgerId) const;
  // The editable fields of a stored rule, unchanged (the rules are not applied here).
  static RecurringDraft fromRule(const RecurringRule& rule);

  // Every field that breaks a rule, with the editor's message for it, in this order: the name
  // (recurringNameError); the amount (positiveAmountError); a day outside 1..28 "每月执行日须在 1 到
  // 28 日之间"; a start month that is no month key (isMonthKey) "请选择开始月份"; for a transfer each missing
  // account kChooseAccount, the same account twice "转账需要两个不同的账户" at the target; for an
  // expense or income without category kChooseCategory.
  std::vector<RecurringFieldError> validate() const;

  // The first of validate()'s rules in words that need no field under them: "金额必须大于 0" for any
  // amount not above 0, "转账需要两个不同的账户" for a missing account.
  std::optional<std::string> writeError() const;

  friend bool operator==(const RecurringDraft&, const RecurringDraft&) = default;
};

// The rule editor's fields as a form holds them.
struct RecurringForm {
  std::string name = {};  // as typed
  TxType type = TxType::expense;
  std::string amountText = {};
  std::optional<int64_t> categoryId = {};
  std::optional<int64_t> accountId = {};
  std::optional<int64_t> toAccountId = {};
  int64_t dayOfMonth = 1;
  std::string startMonth = {};
};

// The draft of the form: the name trimmed, the amount parsed (unreadable: 0), the currency of the
// chosen account when it is among `offered` (the accounts the editor offers, none hidden), else
// the base currency; no category for a transfer and no target account for anything else.
RecurringDraft recurringDraftFromForm(const RecurringForm& form, const std::vector<Account>& offered,
                                      const std::string& baseCurrency);

}  // namespace vellumar
