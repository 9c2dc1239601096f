/*
 * Builds the account write tools: create_account, update_account, update_position and
 * create_account_group. Each handler reads and checks its arguments first, then returns a body
 * that is handed, with the shared WriteGuard, to writeTool, and that body is what writes to the
 * database. Inside the body, the update tools look up the stored account, copy it into an
 * AccountDraft and overlay only the fields the agent gave or cleared. The draft then goes to
 * AccountRepository, whose own rules (duplicate names, missing groups) are applied to the database
 * given to the body. accountWriteTools makes one guard and passes it to all four tools.
 */
#include "mcp/tools/account_write_tools.h"

#include <set>
#include <utility>

#include "core/money/money.h"
#include "core/utils/text.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/account/domain/account_draft.h"
#include "features/account/domain/account_form.h"
#include "features/account/domain/holdings.h"
#include "mcp/data/raw_rows.h"
#include "mcp/data/write_guard.h"
#include "mcp/tools/tx_write_tools.h"
#include "mcp/tools/write_args.h"

namespace vellumar::mcp {

// Only present values are converted, through Decimal::toString; this text is the form the drafts
// keep for quantity, prices and rate.
std::optional<std::string> decText(const std::optional<Decimal>& value) {
  if (!value) return std::nullopt;
  return value->toString();
}

// The match is on the enum's value name; on a miss, the refusal lists every entry name joined with
// " / " and names `field`, so base_kind errors say "base_kind" and not "kind".
AccountKind kindOf(const std::string& value, const std::string& field) {
  if (const auto kind = enums::tryFromName<AccountKind>(value)) return *kind;
  std::vector<std::string> names;
  for (const auto& e : enums::entries<AccountKind>()) names.emplace_back(e.name);
  throw McpArgError(field + " 必须是：" + text::join(names, " / "));
}

namespace {

// Trimmed; refused in the words the window's editor shows for the same name.
std::string normName(const std::string& value) {
  // The name is trimmed before accountNameError sees it, so its limits apply to the trimmed text;
  // its message is passed on unchanged as an argument error.
  std::string name = text::trim(value, true);
  if (const auto message = accountNameError(name)) throw McpArgError(*message);
  return name;
}

// Absent or blank: none; anything else trimmed.
std::optional<std::string> blankToNone(const std::optional<std::string>& value) {
  // A blank string becomes none rather than an empty stored text, so in update_account passing
  // institution "" has the same effect as listing it in clear_fields.
  if (!value) return std::nullopt;
  std::string t = text::trim(*value, true);
  if (t.empty()) return std::nullopt;
  return t;
}

// The same six names that create_account's description spells out; here they serve as the
// description of base_kind.
const char* const kKindNames = "cash / fixedIncome / equity / crypto / other / liability";

// The descriptive fields create_account and update_account share, dry_run last.
std::vector<ToolProp> accountFieldProps() {
  // No field here is required; the required lists are given by each tool's ToolDef.
  return {
      {"name", "string", "1–50 字", std::nullopt},
      {"institution", "string", "机构 / 渠道，如「招商银行」", std::nullopt},
      {"kind_label", "string", "自定义类型显示名", std::nullopt},
      {"group_id", "integer", "账户归类（设置页「账户归类」）id；传了则 kind 以归类的 base_kind 为准", std::nullopt},
      {"currency", "string", "非 CNY 必须已在软件的汇率设置里", std::nullopt},
      {"maturity_date", "string", "YYYY-MM-DD", std::nullopt},
      {"rate", "decimal", "预期年化 / 年利率（%，十进制字符串）", std::nullopt},
      {"note", "string", std::nullopt, std::nullopt},
      {"include_in_stats", "boolean", std::nullopt, std::nullopt},
  };
}

// The tool's own properties come first, then the shared ones, then dry_run from dryRunProp.
Json withAccountFields(std::vector<ToolProp> props) {
  for (auto& p : accountFieldProps()) props.push_back(std::move(p));
  return withProps(propsOf(props), dryRunProp());
}

// A property with no description and no item schema.
ToolProp plain(const char* name, const char* type) { return {name, type, std::nullopt, std::nullopt}; }

// ---- the tools --------------------------------------------------------------------------------------

ToolEntry createAccount(McpContext& ctx, const WriteGuard& guard) {
  return writeTool(
      guard,
      ToolDef{"create_account",
              "新建账户并写入当月余额记录，返回账户 id。kind：cash / fixedIncome / equity / crypto / other / "
              "liability。同一账本下 (institution, name) 不允许重复。quantity 与 latest_price 都给定时余额 = 数量 × "
              "单价，忽略 balance_minor。",
              withAccountFields({plain("ledger_id", "integer"), plain("kind", "string"),
                                 {"balance_minor", "integer", "初始余额（分），默认 0", std::nullopt},
                                 plain("quantity", "decimal"), plain("cost_price", "decimal"),
                                 plain("latest_price", "decimal")}),
              {"ledger_id", "kind", "name"}, {}},
      [&ctx](const Args& args) -> WriteBody {
        // The ledger is checked against ctx.db while the arguments are being read, before any
        // field is parsed.
        AppDatabase& db = ctx.db.get();
        const int64_t ledgerId = args.reqInt("ledger_id");
        requireLedger(db, ledgerId);
        AccountDraft draft;
        draft.kind = kindOf(args.reqStr("kind"), "kind");
        // checkCurrency receives the optional text, so an absent currency is handled there.
        draft.currency = checkCurrency(db, args.optStr("currency"));
        draft.name = normName(args.reqStr("name"));
        draft.institution = blankToNone(args.optStr("institution"));
        // The repository gives the account its group's kind, and refuses a group that is not
        // this ledger's or names nothing.
        draft.groupId = args.optInt("group_id");
        // These two stay as Decimals for the balance and are turned into text only below.
        const auto quantity = args.optDecimal("quantity");
        const auto latestPrice = args.optDecimal("latest_price");
        // Only when both are given, e.g. quantity 10 and latest_price 3.5: the product 35 goes
        // through Money::fromDecimal and balance_minor is ignored; otherwise balance_minor, or 0
        // when absent.
        draft.balanceMinor = quantity && latestPrice ? Money::fromDecimal(*quantity * *latestPrice)
                                                     : args.optInt("balance_minor").value_or(0);
        draft.kindLabel = blankToNone(args.optStr("kind_label"));
        // The quantity is kept as text even when no latest price was given, and then it plays no
        // part in the balance.
        draft.quantity = decText(quantity);
        draft.costPrice = decText(args.optDecimal("cost_price"));
        draft.latestPrice = decText(latestPrice);
        draft.maturityDate = args.optDate("maturity_date");
        draft.rate = decText(args.optDecimal("rate"));
        // An account counts in the statistics unless include_in_stats is given as false.
        draft.includeInStats = args.optBool("include_in_stats", true);
        draft.note = blankToNone(args.optStr("note"));
        // The body holds its own copies of the ledger id and the draft, so it does not depend on
        // anything from the handler.
        return [ledgerId, draft](AppDatabase& on) -> WriteOutcome {
          // The repository refuses a second account of the same institution and name
          // ("同名账户已存在：" + name), read as the ledger is when the write runs.
          const int64_t id = AccountRepository(on).add(ledgerId, draft, AccountRepository::MissingGroup::refuse);
          // The new id fills both fields of the outcome.
          return {id, id};
        };
      });
}

ToolEntry updateAccount(const WriteGuard& guard) {
  return writeTool(
      guard,
      ToolDef{"update_account",
              "部分更新账户资料：只改传入的字段。不改余额 / 数量 / 价格（走 update_position / set_account_balance），"
              "不能直接改 kind（传 group_id 时 kind 跟随归类）。clear_fields 只允许 institution / kind_label / group_id / "
              "maturity_date / rate / note / bill_day / repay_day。",
              withAccountFields({plain("account_id", "integer"), plain("hidden", "boolean"), plain("sort_order", "integer"),
                                 plain("bill_day", "integer"), plain("repay_day", "integer"),
                                 {"clear_fields", "array", std::nullopt, Json{{"type", "string"}}}}),
              {"account_id"}, {}},
      [](const Args& args) -> WriteBody {
        const int64_t accountId = args.reqInt("account_id");
        // The names listed here are the ones clear_fields accepts for this tool.
        const std::set<std::string> clear = clearFieldsOf(
            args, {"institution", "kind_label", "group_id", "maturity_date", "rate", "note", "bill_day", "repay_day"});
        const auto hidden = args.optBoolOrNull("hidden");
        const auto sortOrder = args.optInt("sort_order");
        // `args` is copied into the body because most fields are read there, after the stored
        // account is known.
        return [accountId, args, clear, hidden, sortOrder](AppDatabase& on) -> WriteOutcome {
          // The stored account is read inside the body, so the fields an agent leaves out keep
          // their values as of the write.
          const Account stored = requireAccount(on, accountId);
          AccountDraft draft = AccountDraft::fromAccount(stored);
          auto cleared = [&](const char* name) { return clear.count(name) > 0; };
          // Field by field, in this order: given → the new value; listed in clear_fields → none;
          // otherwise the stored value.
          if (args.has("name")) draft.name = normName(args.reqStr("name"));
          // For institution, kind_label and note a given value wins over clear_fields; for
          // bill_day, repay_day, maturity_date and rate clearing wins.
          if (args.has("institution")) draft.institution = blankToNone(args.optStr("institution"));
          else if (cleared("institution")) draft.institution.reset();
          // Clearing the group keeps the kind; a new group brings its own.
          if (cleared("group_id")) draft.groupId.reset();
          // optInt yields nothing for an absent group_id, so the stored group stays.
          if (const auto groupId = args.optInt("group_id")) draft.groupId = groupId;
          if (args.has("currency")) draft.currency = checkCurrency(on, args.optStr("currency"));
          if (args.has("kind_label")) draft.kindLabel = blankToNone(args.optStr("kind_label"));
          else if (cleared("kind_label")) draft.kindLabel.reset();
          if (cleared("bill_day")) draft.billDay.reset();
          else if (args.has("bill_day")) draft.billDay = args.optInt("bill_day");
          if (cleared("repay_day")) draft.repayDay.reset();
          else if (args.has("repay_day")) draft.repayDay = args.optInt("repay_day");
          if (cleared("maturity_date")) draft.maturityDate.reset();
          else if (args.has("maturity_date")) draft.maturityDate = args.optDate("maturity_date");
          if (cleared("rate")) draft.rate.reset();
          else if (args.has("rate")) draft.rate = decText(args.optDecimal("rate"));
          // Only a present, non-null boolean changes the flag.
          if (const auto include = args.optBoolOrNull("include_in_stats")) draft.includeInStats = *include;
          if (args.has("note")) draft.note = blankToNone(args.optStr("note"));
          else if (cleared("note")) draft.note.reset();
          // The same repository serves the update and the placement call.
          AccountRepository repo(on);
          // The balance is the stored one: nothing is written for it.
          repo.update(accountId, draft, AccountRepository::MissingGroup::refuse);
          // Placement is written only when hidden or sort_order was given; the repository receives
          // both optionals as they are.
          if (hidden || sortOrder) repo.setPlacement(accountId, hidden, sortOrder);
          // The result is the text "ok", with the account id as the outcome's second field.
          return {"ok", accountId};
        };
      });
}

ToolEntry updatePosition(const WriteGuard& guard) {
  return writeTool(
      guard,
      ToolDef{"update_position",
              "更新持仓字段（十进制字符串），只改传入的字段，返回更新后的余额（分）；建议始终传 ledger_id。数量与最新价都有值时"
              "余额重算为 数量 × 单价并写入当月余额记录；任一为空只存字段、不动余额。",
              propsOf({plain("account_id", "integer"), plain("quantity", "decimal"), plain("cost_price", "decimal"),
                       plain("latest_price", "decimal"), ledgerCheckProp()}),
              {"account_id"}, {}},
      [](const Args& args) -> WriteBody {
        const int64_t accountId = args.reqInt("account_id");
        // The decimals are parsed and turned into stored text before the body, so a malformed
        // value is refused before any write.
        const auto quantity = decText(args.optDecimal("quantity"));
        const auto costPrice = decText(args.optDecimal("cost_price"));
        const auto latestPrice = decText(args.optDecimal("latest_price"));
        return [accountId, args, quantity, costPrice, latestPrice](AppDatabase& on) -> WriteOutcome {
          // ledger_id is optional here; when it is given, requireAccount also receives it.
          const Account stored = requireAccount(on, accountId, args.optInt("ledger_id"));
          AccountDraft draft = AccountDraft::fromAccount(stored);
          // Absent fields keep the stored texts, so a position can be moved one field at a time.
          if (quantity) draft.quantity = quantity;
          if (costPrice) draft.costPrice = costPrice;
          if (latestPrice) draft.latestPrice = latestPrice;
          AccountRepository repo(on);
          // The repository's rules first, in the window's words (a quantity below 0, one a cash
          // account did not hold).
          repo.update(accountId, draft);
          // A kind without holdings has no position: its balance is no quantity × price, even where
          // an earlier build left it holding a quantity. A holding field the agent names for it is
          // refused, the one it holds included, and its balance is never recomputed.
          if (!accountFieldsFor(stored.kind).holdings) {
            // The first holding field that was given stops the write, naming that field's label.
            for (const auto& [given, label] : {std::pair{&quantity, "数量"}, std::pair{&costPrice, "成本单价"},
                                               std::pair{&latestPrice, "最新单价"}})
              if (*given) throw McpArgError(std::string(label) + "：" + kNotOfKind);
            // The balance reported for such a kind is the stored one, unchanged.
            return {stored.balanceMinor, accountId};
          }
          // The same value the window shows for a holding: nothing unless both texts are decimals.
          const auto value = holdingValueMinor(draft.quantity, draft.latestPrice);
          // If either text is missing or not a decimal, no balance is written and the stored
          // balance is reported.
          if (value) repo.setBalance(accountId, *value);
          return {value.value_or(stored.balanceMinor), accountId};
        };
      });
}

ToolEntry createAccountGroup(McpContext& ctx, const WriteGuard& guard) {
  return writeTool(
      guard,
      ToolDef{"create_account_group",
              "新建账户归类（即分组），返回 id。name 不能与内置大类中文名同名、同账本内不重名；sort_order "
              "自动取同大类最大值 +1。",
              propsOf({plain("ledger_id", "integer"), plain("name", "string"),
                       {"base_kind", "string", kKindNames, std::nullopt}}),
              {"ledger_id", "name", "base_kind"}, {}},
      [&ctx](const Args& args) -> WriteBody {
        const int64_t ledgerId = args.reqInt("ledger_id");
        requireLedger(ctx.db.get(), ledgerId);
        // base_kind is checked before the body, so an unknown kind never reaches the repository.
        const AccountKind baseKind = kindOf(args.reqStr("base_kind"), "base_kind");
        const std::string name = args.reqStr("name");  // the repository trims and checks it
        return [ledgerId, baseKind, name](AppDatabase& on) -> WriteOutcome {
          // The repository assigns the sort order and checks the name, as the tool description
          // states.
          const int64_t id = AccountGroupRepository(on).add(baseKind, ledgerId, name);
          return {id, id};
        };
      });
}

}  // namespace

// One guard, made here, is passed to all four tools; only the two tools that check a ledger before
// the body need the context itself.
std::vector<ToolEntry> accountWriteTools(McpContext& ctx) {
  const WriteGuard guard(ctx);
  std::vector<ToolEntry> out;
  out.push_back(createAccount(ctx, guard));
  out.push_back(updateAccount(guard));
  out.push_back(updatePosition(guard));
  out.push_back(createAccountGroup(ctx, guard));
  return out;
}

}  // namespace vellumar::mcp
