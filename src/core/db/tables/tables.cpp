// The descriptions of the 21 tables. Column order here is the order of CREATE TABLE, of the row
// struct's fields and of the JSON keys.
#include "core/db/tables/all.h"
#include "core/db/table.h"

#include <limits>

namespace vellumar::db {

namespace {

// Builds one table description by moving each argument into a default-constructed Table.
// primaryKey and uniqueKeys default to empty, so tables keyed by an autoIncrement id pass neither.
// account_groups passes {} for the key and {{"ledger_id", "name"}} as its one unique pair, and
// balance_history passes {"account_id", "month"} as its key. Every VELLUMAR_TABLE below calls it
// exactly once, and some chain withRowRules or withKeyedValues on the returned value before it
// initialises the static.
template <class Row>
Table<Row> makeTable(std::string name, std::string words, std::string rowClass, std::string companionClass,
                     std::vector<Column<Row>> columns, std::vector<std::string> primaryKey = {},
                     std::vector<std::vector<std::string>> uniqueKeys = {}) {
  // Members that makeTable does not take keep whatever default construction gives them.
  Table<Row> t;
  t.name = std::move(name);
  t.words = std::move(words);
  t.rowClass = std::move(rowClass);
  t.companionClass = std::move(companionClass);
  // The columns are moved in whole, keeping the order in which the call site wrote them.
  t.columns = std::move(columns);
  t.primaryKey = std::move(primaryKey);
  // Each inner list is one unique constraint, so a pair such as ledger_id and name is a single
  // inner list, not two.
  t.uniqueKeys = std::move(uniqueKeys);
  return t;
}

// Short names for the delete actions used in the column chains below. kCascade marks references
// from rows owned by their parent: every ledger_id made by ledgerColumn, balance_history's
// account_id, and the session_id of advice actions and messages. kSetNull marks optional links
// that may outlive their target: an account's group, a session's snapshot, a trade's advice action
// and a memo's account.
constexpr auto kCascade = OnDelete::Cascade;
constexpr auto kSetNull = OnDelete::SetNull;
// Sign rules for integer amount columns. kPositive, above 0, is used for transaction amounts,
// transfers' arriving amounts, budgets and recurring rules. kNotNegative, 0 or more, is used for
// fees, trade amounts, incomes, expenses and principal, and as the sign kept for budgets already
// stored. kAnySign is used for balances, net worth, surplus and profit or loss, which may fall
// below 0.
constexpr auto kPositive = AmountSign::positive;
constexpr auto kNotNegative = AmountSign::notNegative;
constexpr auto kAnySign = AmountSign::any;

// The ledger a row belongs to, by the words every table calls it.
template <class Row>
Column<Row> ledgerColumn(int64_t Row::*member) {
  // Every ledger-owned table builds its ledger_id column here, so the reference to ledgers.id, its
  // cascade and its words are the same in each; twelve tables use it, from categories and accounts
  // to trades and investment_memos. Taking &Row::ledgerId ties the column to the struct member, so
  // a row type without an int64_t ledgerId does not compile. snapshots do not use it and declare a
  // plain ledger_id with no reference.
  return col(member, "ledger_id").references("ledgers", "id", kCascade).words("账本");
}

// What a transaction and a recurring rule share: an expense or income files under a category, a
// transfer moves money between two different accounts.
std::vector<RowRule> bookingRules(const char* noAccounts, const char* sameAccount) {
  using K = RowRule::Kind;
  // Returns three rules keyed on the type column. An expense or income needs category_id. A
  // transfer needs both account_id and to_account_id, refused with noAccounts. A transfer's two
  // accounts must also differ, refused with sameAccount. For example, a transfer with account_id 3
  // and to_account_id 3 has both accounts and passes the second rule, but fails the third.
  // transactions pass two different texts, while recurring_rules pass the same text for both
  // cases.
  return {
      {K::required, {"category_id"}, "type", {"expense", "income"}, "请选择分类"},
      {K::required, {"account_id", "to_account_id"}, "type", {"transfer"}, noAccounts},
      {K::distinct, {"account_id", "to_account_id"}, "type", {"transfer"}, sameAccount},
  };
}

// The name a person gives most rows, and its limit.
constexpr const char* kNameMissing = "请输入名称";

// The category an expense, an income or their rule files under: one of the ledger's, of its type
// (a rule is told in the words of the transactions it books).
template <class Row>
Column<Row> bookedCategory(std::optional<int64_t> Row::*member) {
  // Builds category_id for transactions and recurring rules. It references categories without
  // naming a target column or a delete action, and gives the same text for both refusedAs cases.
  // Through matches, the category's type column must equal the row's type, so an income cannot
  // file under an expense category. Budgets build their own category_id instead, because they ask
  // for the expense type through ofType.
  return col(member, "category_id")
      .references("categories")
      .refusedAs("分类不存在或不属于该账本", "分类不存在或不属于该账本")
      .matches("type", "type", "分类类型与流水类型不一致")
      .words("分类");
}

// The account a transfer arrives in: one of the ledger's, told as any account is.
template <class Row>
Column<Row> arrivingAccount(std::optional<int64_t> Row::*member) {
  // Builds to_account_id for transactions and recurring rules. Unlike the category, its two
  // refusedAs cases have different texts. Unlike bookedAccount, it has no currency match, so only
  // the account that money leaves is checked against the row's currency.
  return col(member, "to_account_id")
      .references("accounts")
      .refusedAs("账户不存在", "账户不属于该账本")
      .words("转入账户");
}

// The account money leaves (or arrives in): one of the ledger's; a new booking is in its currency.
template <class Row>
Column<Row> bookedAccount(std::optional<int64_t> Row::*member, const char* rowWords) {
  // Builds account_id for transactions and recurring rules. matchesWhenMade compares the row's
  // currency column with the account's currency column only when a row is made, so stored rows are
  // not checked. The refusal text is built on each call by putting rowWords in front, so
  // transactions and recurring rules each name themselves, and the text carries two placeholders.
  return col(member, "account_id")
      .references("accounts")
      .matchesWhenMade("currency", "currency", std::string(rowWords) + "的币种 {0} 与账户的币种 {1} 不一致")
      .words("账户");
}

// The labels of the kinds of accounts: no group takes one as its name.
std::vector<std::string_view> accountKindLabels() {
  // Collects the label of each AccountKind entry, in the order enums::entries gives them. The
  // vector holds string_views, so nothing is copied and each view refers to the entry's own label.
  // account_groups passes the list to noneOfWhenMade, so a group is refused only when it is made
  // with a name equal to one of these labels.
  std::vector<std::string_view> out;
  for (const auto& e : enums::entries<AccountKind>()) out.push_back(e.label);
  return out;
}

// Works like accountKindLabels, but takes each entry's name rather than its label, and from a span
// that the caller supplies. default_mask_level is checked with oneOf against these names, so the
// setting holds a MaskLevel name, not its label.
std::vector<std::string_view> namesOf(std::span<const enums::Entry<MaskLevel>> entries) {
  std::vector<std::string_view> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Every setting the program stores, with its rule: a key no writer stores is kept in a file that
// holds one (nothing reads it), never made. The addresses of the services the program asks are
// its own, never a ledger's: no key holds one. A value a reader takes as its default (a flag that
// is not "on", a current ledger that is no id) is kept in a file; the watch list's numbers, which
// the reminders would use as they stand, are not.
KeyedValues settingRules() {
  using F = KeyedValue::Form;
  // Describes app_settings as key/value pairs. keyColumn and valueColumn name the two columns of
  // AppSetting, and unknownWords is the refusal text for a key that is not in the list below.
  // withKeyedValues attaches the result to the table.
  KeyedValues out;
  out.keyColumn = "key";
  out.valueColumn = "value";
  out.unknownWords = "没有这个设置项";
  // Takes a KeyedValue by value, sets keptAny and returns the copy, so a key can be declared
  // inline and marked in one expression. Every key wrapped here or built by onOff gets keptAny.
  // The text keys and the three watchlist number keys leave it at its default.
  auto kept = [](KeyedValue k) {
    k.keptAny = true;
    return k;
  };
  // Builds an onOff key marked as kept, with a refusal text built from the key itself, so each
  // switch names its own key in the message. It captures by reference only to reach the kept
  // lambda.
  auto onOff = [&](std::string_view key) {
    return kept(KeyedValue{key, F::onOff, 0, 0, {}, "设置 " + std::string(key) + " 只能是 on 或 off"});
  };
  // Builds a free-text key with no bounds, no choices, no refusal text and no call to kept.
  // nav_order, last_auto_backup, fx_source, file_dialog_folder and the two watchlist export keys
  // use it.
  auto text = [](std::string_view key) { return KeyedValue{key, F::text, 0, 0, {}, {}}; };
  // Upper bound for whole-number keys with no real cap. current_ledger_id runs from 1 up to it,
  // preset_version from 0 and watchlist_daily_move_pct from 1, while watchlist_monthly_review_day
  // is capped at 31 instead.
  const int64_t most = std::numeric_limits<int64_t>::max();
  // Fields go in the order key, form, lower bound, upper bound, choices, refusal text. Both bounds
  // are 0 wherever the form is not a whole number, and only default_mask_level fills choices. For
  // example, watchlist_monthly_review_day accepts 1 to 31, so 0 or 32 fails its rule. It is not
  // wrapped in kept, so keptAny is not set for it, unlike current_ledger_id.
  out.keys = {
      kept({"current_ledger_id", F::wholeNumber, 1, most, {}, "当前账本须是账本的 id"}),
      text("nav_order"),
      kept({"collapsed_account_groups", F::jsonArray, 0, 0, {}, "收起的账户分组须是 JSON 数组"}),
      kept({"goal_baselines", F::jsonObject, 0, 0, {}, "目标基线须是 JSON 对象"}),
      kept({"reviewed_month", F::monthKey, 0, 0, {}, "已复盘的月份不是有效的月份"}),
      kept({"default_mask_level", F::oneOf, 0, 0, namesOf(enums::entries<MaskLevel>()), "默认遮蔽级别无效"}),
      kept({"preset_version", F::wholeNumber, 0, most, {}, "预设版本须是整数"}),
      onOff("privacy_mode"),
      onOff("privacy_hide_names"),
      onOff("auto_backup"),
      text("last_auto_backup"),
      onOff("fx_auto"),
      text("fx_source"),
      onOff("update_auto_check"),
      onOff("watchlist_export"),
      {"watchlist_daily_move_pct", F::wholeNumber, 1, most, {}, "单日波动阈值请填正整数"},
      {"watchlist_remind_days", F::numberList, 0, 0, {}, "到期提前天数请填非负整数，用逗号分隔"},
      {"watchlist_monthly_review_day", F::wholeNumber, 1, 31, {}, "每月复盘日请填 1 到 31"},
      text("watchlist_last_export_at"),
      text("watchlist_last_export_error"),
      text("file_dialog_folder"),
  };
  // Returned by value; in this file it is called only while the app_settings description is first
  // built.
  return out;
}

}  // namespace

// Each table is one expression: its description, then the rules over several of its columns.
#define VELLUMAR_TABLE(Row, ...)       \
  template <>                          \
  const Table<Row>& tableOf<Row>() {   \
    static const Table<Row> t = __VA_ARGS__; \
    return t;                          \
  }

// VELLUMAR_TABLE turns each description into a tableOf specialization holding a function-local
// static. C++ initialises that static once, on the first call, even across threads, and later
// calls return the same reference. The macro takes the expression as __VA_ARGS__ because the
// braces around the column list do not stop its commas from splitting macro arguments. ledgers has
// an autoIncrement id and passes no primary or unique keys. Its defaults are CNY for
// base_currency, false for is_default and now for created_at.
VELLUMAR_TABLE(Ledger, makeTable<Ledger>("ledgers", "账本", "Ledger", "LedgersCompanion",
               {
                   col(&Ledger::id, "id").autoIncrement().words("id"),
                   col(&Ledger::name, "name").length(1, 50).nonBlank(kNameMissing).tooLong("账本名最多 50 个字").words("名称"),
                   col(&Ledger::baseCurrency, "base_currency").defaultText("CNY").currencyCode().words("本位币"),
                   col(&Ledger::isDefault, "is_default").defaultBool(false).words("默认标记"),
                   col(&Ledger::createdAt, "created_at").defaultNow().words("创建时间"),
               }))

VELLUMAR_TABLE(LedgerCategory, makeTable<LedgerCategory>("categories", "分类", "LedgerCategory", "CategoriesCompanion",
               {
                   col(&LedgerCategory::id, "id").autoIncrement().words("id"),
                   ledgerColumn(&LedgerCategory::ledgerId),
                   col(&LedgerCategory::type, "type").words("类型"),
                   // A tree of two levels: a sub-category sits under a top level one of its type.
                   col(&LedgerCategory::parentId, "parent_id")
                       .references("categories")
                       .matches("type", "type", "上级分类的类型与分类类型不一致")
                       .topLevelOnly("上级分类须是一级分类")
                       .words("上级分类"),
                   col(&LedgerCategory::name, "name").length(1, 30).nonBlank(kNameMissing).tooLong("分类名最多 30 个字").words("名称"),
                   col(&LedgerCategory::sortOrder, "sort_order").defaultInt(0).words("排序"),
                   col(&LedgerCategory::archived, "archived").defaultBool(false).words("归档标记"),
               }))

VELLUMAR_TABLE(AccountGroup, makeTable<AccountGroup>("account_groups", "归类", "AccountGroup", "AccountGroupsCompanion",
               {
                   col(&AccountGroup::id, "id").autoIncrement().words("id"),
                   ledgerColumn(&AccountGroup::ledgerId),
                   col(&AccountGroup::name, "name")
                       .length(1, 30)
                       .nonBlank("归类名不能为空")
                       .tooLong("归类名最多 30 个字")
                       .noneOfWhenMade(accountKindLabels(), "归类名不能与内置大类「{0}」同名")
                       .words("名称"),
                   col(&AccountGroup::baseKind, "base_kind").words("类型"),
                   col(&AccountGroup::sortOrder, "sort_order").defaultInt(0).words("排序"),
                   col(&AccountGroup::createdAt, "created_at").defaultNow().words("创建时间"),
               },
               {}, {{"ledger_id", "name"}}))

// Holding texts (quantity, prices) that read as no number are kept as they are: they count as no
// value, and an older file may hold one. One below 0 no writer makes; earlier builds stored some
// (an agent's position), which the program shows as they are and lets a person change: kept. A
// holding on a kind without holdings is kept where a row holds it (only a new one is refused). A
// market value beyond the bound cannot be summed. An account in a group is of the group's kind.
VELLUMAR_TABLE(Account, makeTable<Account>("accounts", "账户", "Account", "AccountsCompanion",
               {
                   col(&Account::id, "id").autoIncrement().words("id"),
                   ledgerColumn(&Account::ledgerId),
                   col(&Account::kind, "kind").words("类型"),
                   col(&Account::kindLabel, "kind_label").words("类型名称"),
                   col(&Account::groupId, "group_id")
                       .references("account_groups", "id", kSetNull)
                       .refusedAs("归类不存在或不属于该账本", "归类不存在或不属于该账本")
                       .matches("kind", "base_kind", "账户类型与归类的类型不一致")
                       .words("归类"),
                   col(&Account::institution, "institution").words("机构"),
                   col(&Account::name, "name").length(1, 50).nonBlank(kNameMissing).tooLong("账户名最多 50 个字").words("名称"),
                   col(&Account::currency, "currency").defaultText("CNY").currencyCode().words("币种"),
                   col(&Account::balanceMinor, "balance_minor").defaultInt(0).amount(kAnySign).words("余额"),
                   col(&Account::quantity, "quantity").shaped(TextForm::notBelowZero, "数量不能为负").keptShape(TextForm::any).words("数量"),
                   col(&Account::costPrice, "cost_price").shaped(TextForm::notBelowZero, "单价不能为负").keptShape(TextForm::any).words("成本单价"),
                   col(&Account::latestPrice, "latest_price").shaped(TextForm::notBelowZero, "单价不能为负").keptShape(TextForm::any).words("最新单价"),
                   col(&Account::billDay, "bill_day").within(1, 31, "日", "日期须在每月 1 到 31 日之间").words("账单日"),
                   col(&Account::repayDay, "repay_day").within(1, 31, "日", "日期须在每月 1 到 31 日之间").words("还款日"),
                   col(&Account::maturityDate, "maturity_date").words("到期日"),
                   col(&Account::rate, "rate").shaped(TextForm::decimal, "利率请输入数字").words("利率"),
                   col(&Account::includeInStats, "include_in_stats").defaultBool(true).words("计入统计标记"),
                   col(&Account::hidden, "hidden").defaultBool(false).words("隐藏标记"),
                   col(&Account::note, "note").words("备注"),
                   col(&Account::sortOrder, "sort_order").defaultInt(0).words("排序"),
                   col(&Account::createdAt, "created_at").defaultNow().words("创建时间"),
                   col(&Account::updatedAt, "updated_at").defaultNow().words("更新时间"),
               })
               .withRowRules({{RowRule::Kind::productWithinBound, {"quantity", "latest_price"}, {}, {}, "市值超出金额范围"},
                              {RowRule::Kind::absent, {"quantity", "cost_price", "latest_price"}, "kind",
                               {"cash", "other", "liability"}, "：该类型没有此项", true}}))

// A transfer's arriving amount may be stored within one currency too (earlier versions did).
VELLUMAR_TABLE(TxRecord, makeTable<TxRecord>("transactions", "流水", "TxRecord", "TransactionsCompanion",
               {
                   col(&TxRecord::id, "id").autoIncrement().words("id"),
                   ledgerColumn(&TxRecord::ledgerId),
                   col(&TxRecord::type, "type").words("类型"),
                   col(&TxRecord::amountMinor, "amount_minor")
                       .amount(kPositive, "金额必须大于 0", "金额超出范围（单笔最多 10,000,000,000,000.00）")
                       .words("金额"),
                   col(&TxRecord::currency, "currency").defaultText("CNY").currencyCode().words("币种"),
                   bookedCategory(&TxRecord::categoryId),
                   bookedAccount(&TxRecord::accountId, "流水"),
                   arrivingAccount(&TxRecord::toAccountId),
                   col(&TxRecord::toAmountMinor, "to_amount_minor")
                       .amount(kPositive, "转入金额必须大于 0", "转入金额超出范围（单笔最多 10,000,000,000,000.00）")
                       .words("转入金额"),
                   col(&TxRecord::occurredAt, "occurred_at").words("发生时间"),
                   col(&TxRecord::note, "note").words("备注"),
                   col(&TxRecord::counterparty, "counterparty").words("交易对方"),
                   // Deleting a rule leaves its number on what it booked.
                   col(&TxRecord::recurringRuleId, "recurring_rule_id").refersToRowOf("recurring_rules").words("周期规则"),
                   col(&TxRecord::createdAt, "created_at").defaultNow().words("创建时间"),
               })
               .withRowRules(bookingRules("转账需要选择转出和转入账户", "转出和转入不能是同一个账户")))

VELLUMAR_TABLE(BalanceRecord, makeTable<BalanceRecord>("balance_history", "月度余额", "BalanceRecord", "BalanceHistoryCompanion",
               {
                   col(&BalanceRecord::accountId, "account_id").references("accounts", "id", kCascade).words("账户"),
                   col(&BalanceRecord::month, "month").length(7, 7).shaped(TextForm::monthKey).words("月份"),
                   col(&BalanceRecord::valueMinor, "value_minor").amount(kAnySign).words("余额"),
               },
               {"account_id", "month"}))

// Totals of a day: sums of many accounts, not bounded as one amount is.
VELLUMAR_TABLE(AssetDay, makeTable<AssetDay>("asset_daily", "每日资产", "AssetDay", "AssetDailyCompanion",
               {
                   ledgerColumn(&AssetDay::ledgerId),
                   col(&AssetDay::day, "day").length(10, 10).shaped(TextForm::dayKey).words("日期"),
                   col(&AssetDay::baseCurrency, "base_currency").currencyCode().words("本位币"),
                   col(&AssetDay::assetsMinor, "assets_minor").words("资产合计"),
                   col(&AssetDay::liabilitiesMinor, "liabilities_minor").words("负债合计"),
                   col(&AssetDay::netMinor, "net_minor").words("净资产"),
                   col(&AssetDay::accountsJson, "accounts_json").words("账户明细"),
                   col(&AssetDay::missingFx, "missing_fx").defaultText("").words("缺少汇率的币种"),
                   col(&AssetDay::updatedAt, "updated_at").defaultNow().words("更新时间"),
               },
               {"ledger_id", "day"}))

VELLUMAR_TABLE(AssetRecord, makeTable<AssetRecord>("asset_records", "资产记录", "AssetRecord", "AssetRecordsCompanion",
               {
                   ledgerColumn(&AssetRecord::ledgerId),
                   col(&AssetRecord::period, "period").length(4, 7).shaped(TextForm::yearOrMonth).words("期间"),
                   col(&AssetRecord::netWorthMinor, "net_worth_minor").amount(kAnySign).words("净资产"),
                   col(&AssetRecord::incomeMinor, "income_minor").amount(kNotNegative).words("收入"),
                   col(&AssetRecord::expenseMinor, "expense_minor").amount(kNotNegative).words("支出"),
                   col(&AssetRecord::surplusMinor, "surplus_minor").amount(kAnySign).words("结余"),
                   col(&AssetRecord::note, "note").words("备注"),
                   col(&AssetRecord::updatedAt, "updated_at").defaultNow().words("更新时间"),
               },
               {"ledger_id", "period"}))

VELLUMAR_TABLE(InvestmentPnl, makeTable<InvestmentPnl>("investment_pnls", "投资盈亏", "InvestmentPnl", "InvestmentPnlsCompanion",
               {
                   col(&InvestmentPnl::id, "id").autoIncrement().words("id"),
                   ledgerColumn(&InvestmentPnl::ledgerId),
                   col(&InvestmentPnl::year, "year").within(1000, 9999).words("年份"),
                   col(&InvestmentPnl::channel, "channel").nonBlank("请填写渠道").words("渠道"),
                   col(&InvestmentPnl::assetClass, "asset_class").nonBlank("请填写资产类别").words("资产类别"),
                   col(&InvestmentPnl::principalMinor, "principal_minor").amount(kNotNegative).words("本金"),
                   col(&InvestmentPnl::pnlMinor, "pnl_minor").amount(kAnySign).words("盈亏"),
                   col(&InvestmentPnl::note, "note").words("备注"),
                   col(&InvestmentPnl::updatedAt, "updated_at").defaultNow().words("更新时间"),
               }))

// ledger_id refers to nothing: a snapshot outlives its ledger.
VELLUMAR_TABLE(FinanceSnapshot, makeTable<FinanceSnapshot>("snapshots", "快照", "FinanceSnapshot", "SnapshotsCompanion",
               {
                   col(&FinanceSnapshot::id, "id").autoIncrement().words("id"),
                   col(&FinanceSnapshot::ledgerId, "ledger_id").words("账本"),
                   col(&FinanceSnapshot::formatVersion, "format_version").words("格式版本"),
                   col(&FinanceSnapshot::maskLevel, "mask_level").words("遮蔽级别"),
                   col(&FinanceSnapshot::rangeStart, "range_start").words("起始时间"),
                   col(&FinanceSnapshot::rangeEnd, "range_end").words("结束时间"),
                   col(&FinanceSnapshot::templateKey, "template_key").words("模板"),
                   col(&FinanceSnapshot::question, "question").words("问题"),
                   col(&FinanceSnapshot::contentMd, "content_md").words("内容"),
                   col(&FinanceSnapshot::sha256, "sha256").words("摘要"),
                   col(&FinanceSnapshot::createdAt, "created_at").defaultNow().words("创建时间"),
               }))

VELLUMAR_TABLE(AdviceSession, makeTable<AdviceSession>("advice_sessions", "建议存档", "AdviceSession", "AdviceSessionsCompanion",
               {
                   col(&AdviceSession::id, "id").autoIncrement().words("id"),
                   ledgerColumn(&AdviceSession::ledgerId),
                   col(&AdviceSession::snapshotId, "snapshot_id")
                       .references("snapshots", "id", kSetNull)
                       .emptiedByUpgradeWithout("ledger_id")
                       .words("快照"),
                   col(&AdviceSession::providerName, "provider_name").words("服务商"),
                   col(&AdviceSession::model, "model").words("模型"),
                   col(&AdviceSession::title, "title").nonBlankWhenMade("标题不能为空").words("标题"),
                   col(&AdviceSession::state, "state").words("状态"),
                   col(&AdviceSession::decision, "decision").defaultText("watching").words("决定"),
                   col(&AdviceSession::rating, "rating").within(1, 5).words("评分"),
                   col(&AdviceSession::summary, "summary").words("摘要"),
                   col(&AdviceSession::errorText, "error_text").words("错误信息"),
                   col(&AdviceSession::createdAt, "created_at").defaultNow().words("创建时间"),
               }))

VELLUMAR_TABLE(AdviceAction, makeTable<AdviceAction>("advice_actions", "行动项", "AdviceAction", "AdviceActionsCompanion",
               {
                   col(&AdviceAction::id, "id").autoIncrement().words("id"),
                   col(&AdviceAction::sessionId, "session_id").references("advice_sessions", "id", kCascade).words("建议存档"),
                   col(&AdviceAction::content, "content").nonBlank("行动项内容不能为空").words("内容"),
                   col(&AdviceAction::done, "done").defaultBool(false).words("完成标记"),
                   col(&AdviceAction::dueDate, "due_date").words("截止日期"),
                   col(&AdviceAction::createdAt, "created_at").defaultNow().words("创建时间"),
               }))

// A trade by amount only has neither quantity nor price.
VELLUMAR_TABLE(TradeRecord, makeTable<TradeRecord>("trades", "交易", "TradeRecord", "TradesCompanion",
               {
                   col(&TradeRecord::id, "id").autoIncrement().words("id"),
                   ledgerColumn(&TradeRecord::ledgerId),
                   col(&TradeRecord::tradeDate, "trade_date").words("交易时间"),
                   col(&TradeRecord::channel, "channel").nonBlank("请填写渠道").words("渠道"),
                   col(&TradeRecord::market, "market").words("市场"),
                   col(&TradeRecord::symbol, "symbol").nonBlank("请填写代码").words("代码"),
                   col(&TradeRecord::name, "name").nonBlank("请填写名称").words("名称"),
                   col(&TradeRecord::side, "side").words("方向"),
                   col(&TradeRecord::quantity, "quantity").shaped(TextForm::positiveDecimal, "数量必须大于 0").keptShape(TextForm::decimal).words("数量"),
                   col(&TradeRecord::price, "price").shaped(TextForm::positiveDecimal, "单价必须大于 0").keptShape(TextForm::decimal).words("单价"),
                   col(&TradeRecord::currency, "currency").defaultText("CNY").currencyCode().keptWhenBlank().words("币种"),
                   col(&TradeRecord::feeMinor, "fee_minor").defaultInt(0).amount(kNotNegative, "手续费不能为负数").words("手续费"),
                   col(&TradeRecord::amountMinor, "amount_minor").amount(kNotNegative, "成交额不能为负数").words("金额"),
                   col(&TradeRecord::reason, "reason").words("理由"),
                   col(&TradeRecord::stopLoss, "stop_loss").shaped(TextForm::positiveDecimal, "止损价必须是大于 0 的数字").keptShape(TextForm::any).words("止损价"),
                   col(&TradeRecord::takeProfit, "take_profit").shaped(TextForm::positiveDecimal, "止盈价必须是大于 0 的数字").keptShape(TextForm::any).words("止盈价"),
                   col(&TradeRecord::plannedHoldDays, "planned_hold_days")
                       .within(1, std::numeric_limits<int64_t>::max(), {}, "计划持有天数必须是正整数")
                       .words("计划持有天数"),
                   col(&TradeRecord::watch, "watch").defaultBool(true).words("关注标记"),
                   col(&TradeRecord::followedPlan, "followed_plan").words("按计划标记"),
                   col(&TradeRecord::emotion, "emotion").words("情绪"),
                   col(&TradeRecord::realizedPnlMinor, "realized_pnl_minor").amount(kAnySign).words("已实现盈亏"),
                   col(&TradeRecord::review, "review").words("复盘"),
                   col(&TradeRecord::adviceActionId, "advice_action_id")
                       .references("advice_actions", "id", kSetNull)
                       .refusedAs("行动项不存在或不属于该账本", "行动项不存在或不属于该账本")
                       .words("行动项"),
                   col(&TradeRecord::updatedAt, "updated_at").defaultNow().words("更新时间"),
               })
               .withRowRules({{RowRule::Kind::blankTogether, {"quantity", "price"}, {}, {}, "数量和单价要同时填写，或都留空只填成交额"}}))

// No category: the budget of the whole ledger.
VELLUMAR_TABLE(Budget, makeTable<Budget>("budgets", "预算", "Budget", "BudgetsCompanion",
               {
                   col(&Budget::id, "id").autoIncrement().words("id"),
                   ledgerColumn(&Budget::ledgerId),
                   col(&Budget::categoryId, "category_id")
                       .references("categories")
                       .refusedAs("分类不存在或不属于该账本", "分类不存在或不属于该账本")
                       .ofType("expense", "预算只能设在支出分类上")
                       .words("分类"),
                   // An earlier version stored budgets of 0, which read as no budget: kept.
                   col(&Budget::amountMinor, "amount_minor").amount(kPositive, "金额必须大于 0").keptSign(kNotNegative).words("金额"),
               }))

// Earlier versions let a rule fall on the 29th to the 31st; it books on the month's last day: kept.
VELLUMAR_TABLE(RecurringRule, makeTable<RecurringRule>("recurring_rules", "周期规则", "RecurringRule", "RecurringRulesCompanion",
               {
                   col(&RecurringRule::id, "id").autoIncrement().words("id"),
                   ledgerColumn(&RecurringRule::ledgerId),
                   col(&RecurringRule::name, "name").length(1, 50).nonBlank(kNameMissing).tooLong("名称最多 50 个字").words("名称"),
                   col(&RecurringRule::type, "type").words("类型"),
                   col(&RecurringRule::amountMinor, "amount_minor").amount(kPositive, "金额必须大于 0").words("金额"),
                   col(&RecurringRule::currency, "currency").defaultText("CNY").currencyCode().words("币种"),
                   bookedCategory(&RecurringRule::categoryId),
                   bookedAccount(&RecurringRule::accountId, "周期规则"),
                   arrivingAccount(&RecurringRule::toAccountId),
                   col(&RecurringRule::dayOfMonth, "day_of_month")
                       .within(1, 28, "日", "每月执行日须在 1 到 28 日之间")
                       .keptWithin(1, 31)
                       .words("执行日"),
                   col(&RecurringRule::note, "note").words("备注"),
                   col(&RecurringRule::active, "active").defaultBool(true).words("启用标记"),
                   col(&RecurringRule::startMonth, "start_month").shaped(TextForm::monthKey, "请选择开始月份").words("开始月份"),
                   col(&RecurringRule::lastRunMonth, "last_run_month").shaped(TextForm::monthKey).words("最近执行月份"),
               })
               .withRowRules(bookingRules("转账需要两个不同的账户", "转账需要两个不同的账户")))

VELLUMAR_TABLE(FxRate, makeTable<FxRate>("fx_rates", "汇率", "FxRate", "FxRatesCompanion",
               {
                   col(&FxRate::currency, "currency").currencyCode().words("币种"),
                   // A rate outside the rule (an earlier build's 0, "1,000.5") counts as no rate when it
                   // is read, shown as stored and replaced by the next: kept.
                   col(&FxRate::cnyPerUnit, "cny_per_unit").shaped(TextForm::fxRate).keptShape(TextForm::any).words("汇率"),
                   col(&FxRate::updatedAt, "updated_at").defaultNow().words("更新时间"),
               },
               {"currency"}))

VELLUMAR_TABLE(AppSetting, makeTable<AppSetting>("app_settings", "设置", "AppSetting", "AppSettingsCompanion",
               {
                   col(&AppSetting::key, "key").words("名称"),
                   col(&AppSetting::value, "value").words("值"),
               },
               {"key"})
               .withKeyedValues(settingRules()))

VELLUMAR_TABLE(PreferenceRecord, makeTable<PreferenceRecord>("preference_profiles", "理财偏好", "PreferenceRecord", "PreferenceProfilesCompanion",
               {
                   col(&PreferenceRecord::id, "id").notRequired().words("id"),
                   col(&PreferenceRecord::answersJson, "answers_json").words("答卷"),
                   col(&PreferenceRecord::version, "version").defaultInt(1).words("版本"),
                   col(&PreferenceRecord::updatedAt, "updated_at").defaultNow().words("更新时间"),
               },
               {"id"}))

VELLUMAR_TABLE(AiProviderConfig, makeTable<AiProviderConfig>("ai_providers", "模型服务", "AiProviderConfig", "AiProvidersCompanion",
               {
                   col(&AiProviderConfig::id, "id").autoIncrement().words("id"),
                   col(&AiProviderConfig::name, "name").length(1, 40).nonBlank("请填写").tooLong("名称最多 40 个字").words("名称"),
                   col(&AiProviderConfig::protocol, "protocol").words("协议"),
                   col(&AiProviderConfig::baseUrl, "base_url").words("地址"),
                   col(&AiProviderConfig::models, "models").words("模型"),
                   col(&AiProviderConfig::needsKey, "needs_key").defaultBool(true).words("需要密钥标记"),
                   col(&AiProviderConfig::enabled, "enabled").defaultBool(true).words("启用标记"),
                   col(&AiProviderConfig::sortOrder, "sort_order").defaultInt(0).words("排序"),
               }))

VELLUMAR_TABLE(AdviceMessage, makeTable<AdviceMessage>("advice_messages", "建议消息", "AdviceMessage", "AdviceMessagesCompanion",
               {
                   col(&AdviceMessage::id, "id").autoIncrement().words("id"),
                   col(&AdviceMessage::sessionId, "session_id").references("advice_sessions", "id", kCascade).words("建议存档"),
                   col(&AdviceMessage::role, "role").oneOf({"user", "assistant"}).words("角色"),
                   col(&AdviceMessage::content, "content").words("内容"),
                   col(&AdviceMessage::tokensIn, "tokens_in").words("输入用量"),
                   col(&AdviceMessage::tokensOut, "tokens_out").words("输出用量"),
                   col(&AdviceMessage::editedAt, "edited_at").words("编辑时间"),
                   col(&AdviceMessage::createdAt, "created_at").defaultNow().words("创建时间"),
               }))

VELLUMAR_TABLE(InvestmentMemo, makeTable<InvestmentMemo>("investment_memos", "投资日记", "InvestmentMemo", "InvestmentMemosCompanion",
               {
                   col(&InvestmentMemo::id, "id").autoIncrement().words("id"),
                   ledgerColumn(&InvestmentMemo::ledgerId),
                   col(&InvestmentMemo::occurredAt, "occurred_at").words("发生时间"),
                   col(&InvestmentMemo::kind, "kind").words("类型"),
                   col(&InvestmentMemo::title, "title").atMostUnits(80, "标题不能超过 80 字").words("标题"),
                   col(&InvestmentMemo::body, "body").nonBlank("正文不能为空").words("正文"),
                   col(&InvestmentMemo::accountId, "account_id")
                       .references("accounts", "id", kSetNull)
                       .refusedAs("账户不存在或不属于该账本", "账户不存在或不属于该账本")
                       .words("账户"),
                   col(&InvestmentMemo::symbol, "symbol").words("代码"),
                   col(&InvestmentMemo::archived, "archived").defaultBool(false).words("归档标记"),
                   col(&InvestmentMemo::createdAt, "created_at").defaultNow().words("创建时间"),
                   col(&InvestmentMemo::updatedAt, "updated_at").defaultNow().words("更新时间"),
               }))

#undef VELLUMAR_TABLE

}  // namespace vellumar::db
