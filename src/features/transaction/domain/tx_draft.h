#pragma once
// The editable content of one transaction, and the rules every stored transaction obeys.
// A draft has no id, ledger or creation time: the repository adds the ledger, the database the rest.
//
//   TxDraft d{.type = TxType::expense, .amountMinor = 2500, .occurredAt = clock::now(),
//             .currency = "CNY", .categoryId = 7, .accountId = 3};
//   for (const auto& e : d.validate()) showUnder(e.field, e.message);   // the editor
//   if (auto message = d.writeError()) throw ArgumentError(*message);   // every write
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/transactions.h"
#include "core/model/enums.h"
#include "core/model/field_error.h"
#include "core/utils/date_time.h"

namespace vellumar {

// The messages the transaction rules share with the recurring rules and budgets.
inline constexpr const char* kAmountNotPositive = "金额必须大于 0";
inline constexpr const char* kChooseCategory = "请选择分类";
inline constexpr const char* kChooseAccount = "请选择账户";

// The rule of an amount a transaction, a recurring rule or a budget carries, in an editor's words:
// "不能为负数" below 0, kAmountNotPositive at 0, kAmountOutOfRange beyond what can be summed.
std::optional<std::string> positiveAmountError(int64_t minor);

// The fields a transaction's rules name. `account` is the account of an expense or income and the
// source of a transfer.
enum class TxField { amount, category, account, toAccount, toAmount };
using TxFieldError = FieldError<TxField>;

struct TxNormalContext;

struct TxDraft {
  TxType type = TxType::expense;
  int64_t amountMinor = 0;               // for a transfer: what leaves the source account
  DateTime occurredAt;
  std::string currency = "CNY";          // currency of amountMinor
  std::optional<int64_t> categoryId;     // required for expense and income
  std::optional<int64_t> accountId;      // optional for expense/income, the source of a transfer
  std::optional<int64_t> toAccountId;    // the target of a transfer
  std::optional<int64_t> toAmountMinor;  // what arrives in the target; nothing: amountMinor
  std::optional<std::string> note;
  std::optional<std::string> counterparty;
  std::optional<int64_t> recurringRuleId;

  // Every field that breaks a rule, with the editor's message for it, in this order: the amount
  // (positiveAmountError); for a transfer the source and the target account (kChooseAccount when
  // missing, "转出和转入不能是同一个账户" at the target when both are the same) and the arriving
  // amount (positiveAmountError); otherwise the category (kChooseCategory). An amount above
  // kMaxAmountMinor is refused so balances and totals built from stored transactions stay summable.
  std::vector<TxFieldError> validate() const;

  // The check of every write (repositories, agents): the first of validate()'s rules, in words that
  // need no field under them: "金额必须大于 0" for any amount not above 0, "转账需要选择转出和转入
  // 账户" for a missing account, "转入金额必须大于 0" for an arriving amount not above 0, and for an
  // amount past the bound "金额超出范围（单笔最多 10,000,000,000,000.00）" (or "转入金额…").
  std::optional<std::string> writeError() const;

  // The form in which every writer stores the draft, whatever door it came through, so an agent's
  // row reads as the editor's would: only a transfer keeps a target account, and its arriving
  // amount only where arrivingAmountStays says so; a transfer files under no category; the
  // currency is upper-cased and trimmed; note and counterparty are trimmed, blank ones none.
  // Values are not checked here (validate() and writeError() do that).
  TxDraft normalised(const TxNormalContext& context) const;

  // The eleven editable fields of a stored row, unchanged.
  static TxDraft fromRecord(const TxRecord& record);

  friend bool operator==(const TxDraft&, const TxDraft&) = default;
};

// What normalising a draft reads besides the draft: the currencies of its account and its target
// account (nothing for an account not known, or not read because nothing depends on it), and,
// when the draft rewrites a stored row, that row.
struct TxNormalContext {
  std::optional<std::string> sourceCurrency;
  std::optional<std::string> targetCurrency;
  std::optional<TxDraft> stored;
  // The writer named the draft's arriving amount itself (an agent's to_amount_minor), rather than
  // carrying the stored row's over: then it is refused, not dropped, even where it equals the row's.
  bool arrivalNamed = false;
};

// A transfer between two known accounts where what arrives is in another currency than what
// leaves: the accounts keep different currencies, or the amount is in another one than the target's.
bool arrivesInOtherCurrency(const TxDraft& draft, const TxNormalContext& context);

// An arriving amount stored on a transfer that is now within one currency (an earlier build's
// 199.00 arriving of 200.00 sent, or a row whose accounts' currencies have since become the same)
// stays while an edit leaves the money alone: the draft is still a transfer with the stored
// amount, accounts and arriving amount. One equal to its amount carries nothing and goes.
bool keepsStoredArrivingAmount(const TxDraft& draft, const TxDraft& stored);

// Whether the draft's arriving amount is stored: across currencies, or kept from the stored row.
bool arrivingAmountStays(const TxDraft& draft, const TxNormalContext& context);

// Within one currency what arrives is what leaves (the editor asks for no arriving amount there),
// so a writer that gives another one is told, not silently stored without it.
inline constexpr const char* kSameCurrencyArrival = "同币种转账的转入金额须等于转出金额；手续费请另记一笔支出";
// kSameCurrencyArrival for a transfer whose arriving amount differs from its amount where it does
// not stay (arrivingAmountStays); nothing otherwise (one equal to the amount carries nothing, and
// for a rewrite of a stored row, the row's own arriving amount carried over unchanged, not named
// by the writer, goes as keepsStoredArrivingAmount says).
std::optional<std::string> droppedArrivalError(const TxDraft& draft, const TxNormalContext& context);

}  // namespace vellumar
