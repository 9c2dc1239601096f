/*
 * The third tool group: agents add, partly update and delete transactions and set an account's
 * balance outright, each through the write guard. Each tool's outer lambda reads and checks the
 * arguments, then returns a write body, a closure that later runs its work on the database the
 * guard hands it. The currency, account and ledger helpers at the top have external linkage and
 * are not limited to this file's tools. add_transaction and set_account_balance check against
 * ctx.db before the body exists; update and delete look up the stored row inside the body.
 */
#include "mcp/tools/tx_write_tools.h"

#include <set>
#include <utility>

#include "core/money/currency_code.h"
#include "core/utils/text.h"
#include "features/account/data/account_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "mcp/data/raw_rows.h"
#include "mcp/data/write_guard.h"
#include "mcp/tools/write_args.h"

namespace vellumar::mcp {

// ---- shared routines ------------------------------------------------------------------------------

std::string normCurrency(const std::optional<std::string>& value) {
  // No currency given gives "CNY"; a given one must not be blank and must normalize, else the call
  // fails in words.
  if (!value) return "CNY";
  if (text::trim(*value, true).empty()) throw McpArgError("币种不能为空");
  auto code = normalizeCurrencyCode(*value);
  if (!code) throw McpArgError(kCurrencyCodeMessage);
  return *code;
}

std::string checkCurrency(db::Database& db, const std::optional<std::string>& value) {
  // Normalized first; any code other than "CNY" also needs at least one stored FxRate row for that
  // currency, or the call is refused.
  std::string code = normCurrency(value);
  if (code != "CNY" && db::count<FxRate>(db, "WHERE \"currency\" = ?", code) == 0)
    throw McpArgError("缺少汇率：" + code + "，请先在软件里设置汇率");
  return code;
}

// The ledger is checked only when ledgerId is given; prefix starts both error messages, and the
// found row is returned by value.
Account requireAccount(db::Database& db, int64_t id, std::optional<int64_t> ledgerId, const std::string& prefix) {
  auto account = db::selectOne<Account>(db, "WHERE \"id\" = ?", id);
  if (!account) throw McpArgError(prefix + "账户不存在：id=" + std::to_string(id));
  if (ledgerId && account->ledgerId != *ledgerId)
    throw McpArgError(prefix + "账户不属于该账本：id=" + std::to_string(id));
  return *account;
}

// The optional ledger_id property that tools pass on to requireAccount.
ToolProp ledgerCheckProp() { return {"ledger_id", "integer", "可选；传了则校验账户属于该账本", std::nullopt}; }

// Nothing when no account is given, or when no account of that id lies in that ledger; a stored
// code that does not normalize comes back as stored.
std::optional<std::string> currencyOf(db::Database& db, std::optional<int64_t> accountId, int64_t ledgerId) {
  if (!accountId) return std::nullopt;
  // Another ledger's account gives nothing: the door names it as that.
  const auto code = db.queryText("SELECT \"currency\" FROM \"accounts\" WHERE \"id\" = ? AND \"ledger_id\" = ?",
                                 *accountId, ledgerId);
  if (!code) return std::nullopt;
  return normalizeCurrencyCode(*code).value_or(*code);
}

namespace {

// ---- the transaction fields -------------------------------------------------------------------------

// The draft's fields as add_transaction and update_transaction take them, in their listed order.
std::vector<ToolProp> txFieldProps() {
  // Shared by add_transaction and update_transaction, so the two tools' schemas list the same
  // fields in the same order.
  return {
      {"type", "string", "expense 支出 / income 收入 / transfer 转账", std::nullopt},
      {"amount_minor", "integer", "金额，单位分，正整数", std::nullopt},
      {"occurred_at", "string", "发生时间 YYYY-MM-DD HH:MM（本地时间）", std::nullopt},
      {"account_id", "integer", "收付款账户；转账时为转出账户", std::nullopt},
      {"category_id", "integer", "支出 / 收入必填", std::nullopt},
      {"to_account_id", "integer", "转账的转入账户", std::nullopt},
      {"to_amount_minor", "integer", "跨币种转账的转入金额（分）", std::nullopt},
      {"note", "string", std::nullopt, std::nullopt},
      {"counterparty", "string", "交易对手", std::nullopt},
      {"currency", "string", "流水的币种就是账户的币种：不传则取账户的币种（没有账户时取账本本位币），传了须与账户一致",
       std::nullopt},
  };
}

// Only a name TxType knows is accepted; anything else is refused naming the three choices.
TxType txTypeOf(const std::string& value) {
  const auto type = enums::tryFromName<TxType>(value);
  if (!type) throw McpArgError("type 必须是 expense / income / transfer");
  return *type;
}

// An expense or income keeps no target account and no arriving amount: one the agent gives for it
// is refused in words, never stored without it under "ok".
void refuseTransferFields(TxType type, const Args& args) {
  // A transfer may carry both fields; for expense or income either one, when sent as an integer,
  // fails the call.
  if (type == TxType::transfer) return;
  if (args.optInt("to_account_id"))
    throw McpArgError("to_account_id 只用于转账（type 为 transfer）：支出 / 收入没有转入账户，不要传它");
  if (args.optInt("to_amount_minor"))
    throw McpArgError("to_amount_minor 只用于转账（type 为 transfer）：支出 / 收入没有转入金额，不要传它");
}

// ---- the tools --------------------------------------------------------------------------------------

ToolEntry addTransaction(McpContext& ctx, const WriteGuard& guard) {
  // ledger_id leads, then the shared fields.
  std::vector<ToolProp> props = {{"ledger_id", "integer", std::nullopt, std::nullopt}};
  for (auto& p : txFieldProps()) props.push_back(std::move(p));
  return writeTool(
      guard,
      ToolDef{"add_transaction",
              "记一笔流水并同步调整账户余额，返回新流水 id。支出 / 收入：account_id + category_id 必填；转账：account_id "
              "转出 + to_account_id 转入，跨币种填 to_amount_minor。",
              propsOf(props),
              {"ledger_id", "type", "amount_minor", "occurred_at"}, {}},
      [&ctx](const Args& args) -> WriteBody {
        AppDatabase& db = ctx.db.get();
        const int64_t ledgerId = args.reqInt("ledger_id");
        // The ledger's base currency is both the fallback currency and the one that needs no rate
        // below.
        const Ledger ledger = requireLedger(db, ledgerId);
        TxDraft draft;
        draft.type = txTypeOf(args.reqStr("type"));
        draft.amountMinor = args.reqInt("amount_minor");
        draft.occurredAt = args.reqDate("occurred_at");
        draft.categoryId = args.optInt("category_id");
        draft.accountId = args.optInt("account_id");
        // A transaction is in its account's currency, as the window books it: left out, the
        // account's (the ledger's own without an account); another one the door refuses in words
        // naming both.
        const auto accountCurrency = currencyOf(db, draft.accountId, ledgerId);
        // Example: account in "USD" and no currency sent gives "USD"; no account and no currency
        // gives the ledger's base; a sent value is normalized and wins.
        draft.currency = args.optStr("currency") ? normCurrency(args.optStr("currency"))
                                                 : accountCurrency.value_or(ledger.baseCurrency);
        draft.toAccountId = args.optInt("to_account_id");
        draft.toAmountMinor = args.optInt("to_amount_minor");
        draft.note = args.optStr("note");
        draft.counterparty = args.optStr("counterparty");
        // Run after every field is read. Then, with base "CNY" and an account in "USD", currency
        // left out gives "USD", which needs a stored rate; a currency other than the account's
        // skips that check.
        refuseTransferFields(draft.type, args);
        // The ledger's own currency needs no rate, whatever it is; any other one does (CNY never).
        // One that is not the account's is refused as that, not as a missing rate.
        if (draft.currency != ledger.baseCurrency && (!accountCurrency || *accountCurrency == draft.currency))
          checkCurrency(db, draft.currency);
        // ledgerId and the draft are captured by value, since the body is returned and runs after
        // this lambda's locals are gone.
        return [ledgerId, draft](AppDatabase& on) -> WriteOutcome {
          // The repository holds every rule: the draft's, the references' and the amount bound.
          const int64_t id = TransactionRepository(on).add(ledgerId, draft);
          // Both outcome fields carry the new transaction's id.
          return {id, id};
        };
      });
}

ToolEntry updateTransaction(const WriteGuard& guard) {
  std::vector<ToolProp> props = {{"id", "integer", std::nullopt, std::nullopt}};
  for (auto& p : txFieldProps()) props.push_back(std::move(p));
  // Beyond the shared fields: the dry-run property and clear_fields, an array of strings.
  Json properties = withProps(propsOf(props), dryRunProp());
  properties = withProps(std::move(properties),
                         propsOf({{"clear_fields", "array", std::nullopt, Json{{"type", "string"}}}}));
  return writeTool(
      guard,
      ToolDef{"update_transaction",
              "部分更新一笔流水：只改传入的字段，未传的保留原值；余额先撤销旧影响再应用新影响。clear_fields 把字段置空，只允许 "
              "note / counterparty / category_id / account_id / to_account_id / to_amount_minor。",
              std::move(properties),
              {"id"}, {}},
      [](const Args& args) -> WriteBody {
        const int64_t id = args.reqInt("id");
        // Only these six may be cleared; type, amount, date and currency can only be replaced.
        const std::set<std::string> clear = clearFieldsOf(
            args, {"note", "counterparty", "category_id", "account_id", "to_account_id", "to_amount_minor"});
        // args and the clear set are copied into the body; the stored row is read inside it, so
        // the merge starts from the row as it stands when the write runs.
        return [id, args, clear](AppDatabase& on) -> WriteOutcome {
          TransactionRepository repo(on);
          const auto stored = repo.byId(id);
          if (!stored) throw McpArgError("流水不存在：id=" + std::to_string(id));
          // Field by field: listed in clear_fields → none; given → the new value; else the stored one.
          TxDraft draft = TxDraft::fromRecord(*stored);
          if (args.has("type")) draft.type = txTypeOf(args.reqStr("type"));
          if (args.has("amount_minor")) draft.amountMinor = args.reqInt("amount_minor");
          if (args.has("occurred_at")) draft.occurredAt = args.reqDate("occurred_at");
          if (args.has("currency")) draft.currency = normCurrency(args.optStr("currency"));
          // Clearing wins over a sent value: note "x" also listed in clear_fields leaves note
          // empty.
          auto mergeInt = [&](const char* name, std::optional<int64_t>& field) {
            if (clear.count(name)) field.reset();
            else if (args.has(name)) field = args.optInt(name);
          };
          auto mergeText = [&](const char* name, std::optional<std::string>& field) {
            if (clear.count(name)) field.reset();
            else if (args.has(name)) field = args.optStr(name);
          };
          mergeInt("category_id", draft.categoryId);
          mergeInt("account_id", draft.accountId);
          mergeInt("to_account_id", draft.toAccountId);
          mergeInt("to_amount_minor", draft.toAmountMinor);
          mergeText("note", draft.note);
          mergeText("counterparty", draft.counterparty);
          // Judged after the merge, against what this call sent: type "expense" sent with
          // to_account_id 5 is refused even when the stored row is a transfer.
          refuseTransferFields(draft.type, args);
          // Moved to another account without a currency given: the account's, as the window does.
          if (!args.has("currency") && draft.accountId != stored->accountId)
            if (const auto code = currencyOf(on, draft.accountId, stored->ledgerId)) draft.currency = *code;
          // An arriving amount the agent names is its own, even where it equals the row's: refused
          // where it would be dropped, as one of another value is.
          repo.update(id, draft, !clear.count("to_amount_minor") && args.optInt("to_amount_minor").has_value());
          // The outcome carries "ok" and the transaction's id.
          return {"ok", id};
        };
      });
}

ToolEntry deleteTransaction(const WriteGuard& guard) {
  return writeTool(guard,
                   ToolDef{"delete_transaction", "删除一笔流水并撤销它对余额的影响；必须传 confirm: true。流水不存在时报错。",
                           propsOf({{"id", "integer", std::nullopt, std::nullopt},
                                    {"confirm", "boolean", std::nullopt, std::nullopt}}),
                           {"id", "confirm"}, {}},
                   [](const Args& args) -> WriteBody {
                     // Checked first, so a call without confirm: true fails before any write body
                     // is made.
                     requireConfirm(args);
                     const int64_t id = args.reqInt("id");
                     return [id](AppDatabase& on) -> WriteOutcome {
                       TransactionRepository repo(on);
                       // An unknown id throws inside the write instead of removing nothing.
                       if (!repo.byId(id)) throw McpArgError("流水不存在：id=" + std::to_string(id));
                       repo.remove(id);
                       return {"ok", id};
                     };
                   });
}

ToolEntry setAccountBalance(McpContext& ctx, const WriteGuard& guard) {
  return writeTool(guard,
                   ToolDef{"set_account_balance", "盘点 / 更新市值：直接设定账户余额（分），并写入当月余额记录；建议始终传 ledger_id。",
                           propsOf({{"account_id", "integer", std::nullopt, std::nullopt},
                                    {"value_minor", "integer", std::nullopt, std::nullopt},
                                    ledgerCheckProp()}),
                           {"account_id", "value_minor"}, {}},
                   [&ctx](const Args& args) -> WriteBody {
                     const int64_t accountId = args.reqInt("account_id");
                     const int64_t value = args.reqInt("value_minor");
                     // The account is checked on ctx.db before the body is made, so an unknown
                     // account, or one outside a ledger_id that was given, fails before the write
                     // begins.
                     requireAccount(ctx.db.get(), accountId, args.optInt("ledger_id"));
                     return [accountId, value](AppDatabase& on) -> WriteOutcome {
                       // Replaced, not adjusted; no transaction is recorded.
                       AccountRepository(on).setBalance(accountId, value);
                       // The outcome carries "ok" and the account's id.
                       return {"ok", accountId};
                     };
                   });
}

}  // namespace

std::vector<ToolEntry> txWriteTools(McpContext& ctx) {
  // One guard serves all four tools; the lambdas that capture ctx hold it by reference, so ctx
  // must outlive these entries.
  const WriteGuard guard(ctx);
  std::vector<ToolEntry> out;
  // The order here is the order agents see within this group.
  out.push_back(addTransaction(ctx, guard));
  out.push_back(updateTransaction(guard));
  out.push_back(deleteTransaction(guard));
  out.push_back(setAccountBalance(ctx, guard));
  return out;
}

}  // namespace vellumar::mcp
