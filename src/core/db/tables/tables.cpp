// The descriptions of the 21 tables. Column order here is the order of CREATE TABLE, of the row
// struct's fields and of the JSON keys.
#include "core/db/tables/all.h"
#include "core/db/table.h"

namespace vellumar::db {

namespace {

template <class Row>
Table<Row> makeTable(std::string name, std::string rowClass, std::string companionClass,
                     std::vector<Column<Row>> columns, std::vector<std::string> primaryKey = {},
                     std::vector<std::vector<std::string>> uniqueKeys = {}) {
  Table<Row> t;
  t.name = std::move(name);
  t.rowClass = std::move(rowClass);
  t.companionClass = std::move(companionClass);
  t.columns = std::move(columns);
  t.primaryKey = std::move(primaryKey);
  t.uniqueKeys = std::move(uniqueKeys);
  return t;
}

constexpr auto kCascade = OnDelete::Cascade;
constexpr auto kSetNull = OnDelete::SetNull;

}  // namespace

#define VELLUMAR_TABLE(Row, ...)                    \
  template <>                                       \
  const Table<Row>& tableOf<Row>() {                \
    static const Table<Row> t = makeTable<Row>(__VA_ARGS__); \
    return t;                                       \
  }

VELLUMAR_TABLE(Ledger, "ledgers", "Ledger", "LedgersCompanion",
               {
                   col(&Ledger::id, "id").autoIncrement(),
                   col(&Ledger::name, "name").length(1, 50),
                   col(&Ledger::baseCurrency, "base_currency").defaultText("CNY"),
                   col(&Ledger::isDefault, "is_default").defaultBool(false),
                   col(&Ledger::createdAt, "created_at").defaultNow(),
               })

VELLUMAR_TABLE(LedgerCategory, "categories", "LedgerCategory", "CategoriesCompanion",
               {
                   col(&LedgerCategory::id, "id").autoIncrement(),
                   col(&LedgerCategory::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&LedgerCategory::type, "type"),
                   col(&LedgerCategory::parentId, "parent_id").references("categories"),
                   col(&LedgerCategory::name, "name").length(1, 30),
                   col(&LedgerCategory::sortOrder, "sort_order").defaultInt(0),
                   col(&LedgerCategory::archived, "archived").defaultBool(false),
               })

VELLUMAR_TABLE(AccountGroup, "account_groups", "AccountGroup", "AccountGroupsCompanion",
               {
                   col(&AccountGroup::id, "id").autoIncrement(),
                   col(&AccountGroup::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&AccountGroup::name, "name").length(1, 30),
                   col(&AccountGroup::baseKind, "base_kind"),
                   col(&AccountGroup::sortOrder, "sort_order").defaultInt(0),
                   col(&AccountGroup::createdAt, "created_at").defaultNow(),
               },
               {}, {{"ledger_id", "name"}})

VELLUMAR_TABLE(Account, "accounts", "Account", "AccountsCompanion",
               {
                   col(&Account::id, "id").autoIncrement(),
                   col(&Account::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&Account::kind, "kind"),
                   col(&Account::kindLabel, "kind_label"),
                   col(&Account::groupId, "group_id").references("account_groups", "id", kSetNull),
                   col(&Account::institution, "institution"),
                   col(&Account::name, "name").length(1, 50),
                   col(&Account::currency, "currency").defaultText("CNY"),
                   col(&Account::balanceMinor, "balance_minor").defaultInt(0),
                   col(&Account::quantity, "quantity"),
                   col(&Account::costPrice, "cost_price"),
                   col(&Account::latestPrice, "latest_price"),
                   col(&Account::billDay, "bill_day"),
                   col(&Account::repayDay, "repay_day"),
                   col(&Account::maturityDate, "maturity_date"),
                   col(&Account::rate, "rate"),
                   col(&Account::includeInStats, "include_in_stats").defaultBool(true),
                   col(&Account::hidden, "hidden").defaultBool(false),
                   col(&Account::note, "note"),
                   col(&Account::sortOrder, "sort_order").defaultInt(0),
                   col(&Account::createdAt, "created_at").defaultNow(),
                   col(&Account::updatedAt, "updated_at").defaultNow(),
               })

VELLUMAR_TABLE(TxRecord, "transactions", "TxRecord", "TransactionsCompanion",
               {
                   col(&TxRecord::id, "id").autoIncrement(),
                   col(&TxRecord::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&TxRecord::type, "type"),
                   col(&TxRecord::amountMinor, "amount_minor"),
                   col(&TxRecord::currency, "currency").defaultText("CNY"),
                   col(&TxRecord::categoryId, "category_id").references("categories"),
                   col(&TxRecord::accountId, "account_id").references("accounts"),
                   col(&TxRecord::toAccountId, "to_account_id").references("accounts"),
                   col(&TxRecord::toAmountMinor, "to_amount_minor"),
                   col(&TxRecord::occurredAt, "occurred_at"),
                   col(&TxRecord::note, "note"),
                   col(&TxRecord::counterparty, "counterparty"),
                   col(&TxRecord::recurringRuleId, "recurring_rule_id"),
                   col(&TxRecord::createdAt, "created_at").defaultNow(),
               })

VELLUMAR_TABLE(BalanceRecord, "balance_history", "BalanceRecord", "BalanceHistoryCompanion",
               {
                   col(&BalanceRecord::accountId, "account_id").references("accounts", "id", kCascade),
                   col(&BalanceRecord::month, "month").length(7, 7),
                   col(&BalanceRecord::valueMinor, "value_minor"),
               },
               {"account_id", "month"})

VELLUMAR_TABLE(AssetDay, "asset_daily", "AssetDay", "AssetDailyCompanion",
               {
                   col(&AssetDay::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&AssetDay::day, "day").length(10, 10),
                   col(&AssetDay::baseCurrency, "base_currency"),
                   col(&AssetDay::assetsMinor, "assets_minor"),
                   col(&AssetDay::liabilitiesMinor, "liabilities_minor"),
                   col(&AssetDay::netMinor, "net_minor"),
                   col(&AssetDay::accountsJson, "accounts_json"),
                   col(&AssetDay::missingFx, "missing_fx").defaultText(""),
                   col(&AssetDay::updatedAt, "updated_at").defaultNow(),
               },
               {"ledger_id", "day"})

VELLUMAR_TABLE(AssetRecord, "asset_records", "AssetRecord", "AssetRecordsCompanion",
               {
                   col(&AssetRecord::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&AssetRecord::period, "period").length(4, 7),
                   col(&AssetRecord::netWorthMinor, "net_worth_minor"),
                   col(&AssetRecord::incomeMinor, "income_minor"),
                   col(&AssetRecord::expenseMinor, "expense_minor"),
                   col(&AssetRecord::surplusMinor, "surplus_minor"),
                   col(&AssetRecord::note, "note"),
                   col(&AssetRecord::updatedAt, "updated_at").defaultNow(),
               },
               {"ledger_id", "period"})

VELLUMAR_TABLE(InvestmentPnl, "investment_pnls", "InvestmentPnl", "InvestmentPnlsCompanion",
               {
                   col(&InvestmentPnl::id, "id").autoIncrement(),
                   col(&InvestmentPnl::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&InvestmentPnl::year, "year"),
                   col(&InvestmentPnl::channel, "channel"),
                   col(&InvestmentPnl::assetClass, "asset_class"),
                   col(&InvestmentPnl::principalMinor, "principal_minor"),
                   col(&InvestmentPnl::pnlMinor, "pnl_minor"),
                   col(&InvestmentPnl::note, "note"),
                   col(&InvestmentPnl::updatedAt, "updated_at").defaultNow(),
               })

VELLUMAR_TABLE(FinanceSnapshot, "snapshots", "FinanceSnapshot", "SnapshotsCompanion",
               {
                   col(&FinanceSnapshot::id, "id").autoIncrement(),
                   col(&FinanceSnapshot::ledgerId, "ledger_id"),
                   col(&FinanceSnapshot::formatVersion, "format_version"),
                   col(&FinanceSnapshot::maskLevel, "mask_level"),
                   col(&FinanceSnapshot::rangeStart, "range_start"),
                   col(&FinanceSnapshot::rangeEnd, "range_end"),
                   col(&FinanceSnapshot::templateKey, "template_key"),
                   col(&FinanceSnapshot::question, "question"),
                   col(&FinanceSnapshot::contentMd, "content_md"),
                   col(&FinanceSnapshot::sha256, "sha256"),
                   col(&FinanceSnapshot::createdAt, "created_at").defaultNow(),
               })

VELLUMAR_TABLE(AdviceSession, "advice_sessions", "AdviceSession", "AdviceSessionsCompanion",
               {
                   col(&AdviceSession::id, "id").autoIncrement(),
                   col(&AdviceSession::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&AdviceSession::snapshotId, "snapshot_id").references("snapshots", "id", kSetNull),
                   col(&AdviceSession::providerName, "provider_name"),
                   col(&AdviceSession::model, "model"),
                   col(&AdviceSession::title, "title"),
                   col(&AdviceSession::state, "state"),
                   col(&AdviceSession::decision, "decision").defaultText("watching"),
                   col(&AdviceSession::rating, "rating"),
                   col(&AdviceSession::summary, "summary"),
                   col(&AdviceSession::errorText, "error_text"),
                   col(&AdviceSession::createdAt, "created_at").defaultNow(),
               })

VELLUMAR_TABLE(AdviceAction, "advice_actions", "AdviceAction", "AdviceActionsCompanion",
               {
                   col(&AdviceAction::id, "id").autoIncrement(),
                   col(&AdviceAction::sessionId, "session_id").references("advice_sessions", "id", kCascade),
                   col(&AdviceAction::content, "content"),
                   col(&AdviceAction::done, "done").defaultBool(false),
                   col(&AdviceAction::dueDate, "due_date"),
                   col(&AdviceAction::createdAt, "created_at").defaultNow(),
               })

VELLUMAR_TABLE(TradeRecord, "trades", "TradeRecord", "TradesCompanion",
               {
                   col(&TradeRecord::id, "id").autoIncrement(),
                   col(&TradeRecord::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&TradeRecord::tradeDate, "trade_date"),
                   col(&TradeRecord::channel, "channel"),
                   col(&TradeRecord::market, "market"),
                   col(&TradeRecord::symbol, "symbol"),
                   col(&TradeRecord::name, "name"),
                   col(&TradeRecord::side, "side"),
                   col(&TradeRecord::quantity, "quantity"),
                   col(&TradeRecord::price, "price"),
                   col(&TradeRecord::currency, "currency").defaultText("CNY"),
                   col(&TradeRecord::feeMinor, "fee_minor").defaultInt(0),
                   col(&TradeRecord::amountMinor, "amount_minor"),
                   col(&TradeRecord::reason, "reason"),
                   col(&TradeRecord::stopLoss, "stop_loss"),
                   col(&TradeRecord::takeProfit, "take_profit"),
                   col(&TradeRecord::plannedHoldDays, "planned_hold_days"),
                   col(&TradeRecord::watch, "watch").defaultBool(true),
                   col(&TradeRecord::followedPlan, "followed_plan"),
                   col(&TradeRecord::emotion, "emotion"),
                   col(&TradeRecord::realizedPnlMinor, "realized_pnl_minor"),
                   col(&TradeRecord::review, "review"),
                   col(&TradeRecord::adviceActionId, "advice_action_id").references("advice_actions", "id", kSetNull),
                   col(&TradeRecord::updatedAt, "updated_at").defaultNow(),
               })

VELLUMAR_TABLE(Budget, "budgets", "Budget", "BudgetsCompanion",
               {
                   col(&Budget::id, "id").autoIncrement(),
                   col(&Budget::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&Budget::categoryId, "category_id").references("categories"),
                   col(&Budget::amountMinor, "amount_minor"),
               })

VELLUMAR_TABLE(RecurringRule, "recurring_rules", "RecurringRule", "RecurringRulesCompanion",
               {
                   col(&RecurringRule::id, "id").autoIncrement(),
                   col(&RecurringRule::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&RecurringRule::name, "name").length(1, 50),
                   col(&RecurringRule::type, "type"),
                   col(&RecurringRule::amountMinor, "amount_minor"),
                   col(&RecurringRule::currency, "currency").defaultText("CNY"),
                   col(&RecurringRule::categoryId, "category_id").references("categories"),
                   col(&RecurringRule::accountId, "account_id").references("accounts"),
                   col(&RecurringRule::toAccountId, "to_account_id").references("accounts"),
                   col(&RecurringRule::dayOfMonth, "day_of_month"),
                   col(&RecurringRule::note, "note"),
                   col(&RecurringRule::active, "active").defaultBool(true),
                   col(&RecurringRule::startMonth, "start_month"),
                   col(&RecurringRule::lastRunMonth, "last_run_month"),
               })

VELLUMAR_TABLE(FxRate, "fx_rates", "FxRate", "FxRatesCompanion",
               {
                   col(&FxRate::currency, "currency"),
                   col(&FxRate::cnyPerUnit, "cny_per_unit"),
                   col(&FxRate::updatedAt, "updated_at").defaultNow(),
               },
               {"currency"})

VELLUMAR_TABLE(AppSetting, "app_settings", "AppSetting", "AppSettingsCompanion",
               {
                   col(&AppSetting::key, "key"),
                   col(&AppSetting::value, "value"),
               },
               {"key"})

VELLUMAR_TABLE(PreferenceRecord, "preference_profiles", "PreferenceRecord", "PreferenceProfilesCompanion",
               {
                   col(&PreferenceRecord::id, "id").notRequired(),
                   col(&PreferenceRecord::answersJson, "answers_json"),
                   col(&PreferenceRecord::version, "version").defaultInt(1),
                   col(&PreferenceRecord::updatedAt, "updated_at").defaultNow(),
               },
               {"id"})

VELLUMAR_TABLE(AiProviderConfig, "ai_providers", "AiProviderConfig", "AiProvidersCompanion",
               {
                   col(&AiProviderConfig::id, "id").autoIncrement(),
                   col(&AiProviderConfig::name, "name").length(1, 40),
                   col(&AiProviderConfig::protocol, "protocol"),
                   col(&AiProviderConfig::baseUrl, "base_url"),
                   col(&AiProviderConfig::models, "models"),
                   col(&AiProviderConfig::needsKey, "needs_key").defaultBool(true),
                   col(&AiProviderConfig::enabled, "enabled").defaultBool(true),
                   col(&AiProviderConfig::sortOrder, "sort_order").defaultInt(0),
               })

VELLUMAR_TABLE(AdviceMessage, "advice_messages", "AdviceMessage", "AdviceMessagesCompanion",
               {
                   col(&AdviceMessage::id, "id").autoIncrement(),
                   col(&AdviceMessage::sessionId, "session_id").references("advice_sessions", "id", kCascade),
                   col(&AdviceMessage::role, "role"),
                   col(&AdviceMessage::content, "content"),
                   col(&AdviceMessage::tokensIn, "tokens_in"),
                   col(&AdviceMessage::tokensOut, "tokens_out"),
                   col(&AdviceMessage::editedAt, "edited_at"),
                   col(&AdviceMessage::createdAt, "created_at").defaultNow(),
               })

VELLUMAR_TABLE(InvestmentMemo, "investment_memos", "InvestmentMemo", "InvestmentMemosCompanion",
               {
                   col(&InvestmentMemo::id, "id").autoIncrement(),
                   col(&InvestmentMemo::ledgerId, "ledger_id").references("ledgers", "id", kCascade),
                   col(&InvestmentMemo::occurredAt, "occurred_at"),
                   col(&InvestmentMemo::kind, "kind"),
                   col(&InvestmentMemo::title, "title"),
                   col(&InvestmentMemo::body, "body"),
                   col(&InvestmentMemo::accountId, "account_id").references("accounts", "id", kSetNull),
                   col(&InvestmentMemo::symbol, "symbol"),
                   col(&InvestmentMemo::archived, "archived").defaultBool(false),
                   col(&InvestmentMemo::createdAt, "created_at").defaultNow(),
                   col(&InvestmentMemo::updatedAt, "updated_at").defaultNow(),
               })

#undef VELLUMAR_TABLE

}  // namespace vellumar::db
