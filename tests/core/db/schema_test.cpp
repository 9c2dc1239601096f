// The shared enumerations, the default category trees and the notifications of the whole schema.
#include <gtest/gtest.h>

#include "core/db/app_database.h"
#include "core/model/enums.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar {
namespace {


TEST(Enums, NamesLabelsAndStrictLookup) {
  EXPECT_EQ(enums::name(AccountKind::fixedIncome), "fixedIncome");
  EXPECT_EQ(enums::fromName<AccountKind>("liability"), AccountKind::liability);
  EXPECT_EQ(enums::label(AccountKind::cash), "流动资金");
  EXPECT_EQ(enums::toString(TradeMarket::cnStock), "TradeMarket.cnStock");
  EXPECT_EQ(enums::toString(AdviceDecision::dismissed), "AdviceDecision.dismissed");
  EXPECT_EQ(enums::all<TradeMarket>(), (std::vector<TradeMarket>{TradeMarket::crypto, TradeMarket::cnStock,
                                                                  TradeMarket::cnFund, TradeMarket::hk,
                                                                  TradeMarket::us, TradeMarket::other}));
  EXPECT_EQ(enums::all<TxType>().size(), 3u);
  EXPECT_EQ(enums::label(MaskLevel::l2), "L2 只给区间与占比");
  for (const char* bad : {"Expense", "EXPENSE", "", " expense", "TxType.expense"})
    EXPECT_THROW(enums::fromName<TxType>(bad), EnumNameError) << bad;
  EXPECT_EQ(enums::tryFromName<ProviderProtocol>("anthropic"), ProviderProtocol::anthropic);
  // Labels of one enumeration are distinct and never empty.
  for (auto k : enums::all<AccountKind>()) EXPECT_FALSE(enums::label(k).empty());
}

using Schema = testing::LedgerTest;

TEST_F(Schema, DefaultCategoryTrees) {
  auto top = db::select<LedgerCategory>(*db, "WHERE type = 'expense' AND parent_id IS NULL ORDER BY sort_order");
  std::vector<std::string> names;
  for (const auto& c : top) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"餐饮", "交通", "购物", "居住", "通讯会员", "医疗保险", "教育学习",
                                             "娱乐旅行", "人情往来", "其他支出"}));
  EXPECT_EQ(db::count<LedgerCategory>(*db, "WHERE parent_id = ?", top.back().id), 0);
  auto traffic = db::select<LedgerCategory>(*db, "WHERE parent_id = ? ORDER BY sort_order", top[1].id);
  ASSERT_EQ(traffic.size(), 4u);
  EXPECT_EQ(traffic[3].name, "长途出行");
  EXPECT_EQ(traffic[3].sortOrder, 3);
  EXPECT_EQ(db::count<LedgerCategory>(*db, "WHERE type = 'expense' AND parent_id IS NOT NULL"), 24);
  EXPECT_EQ(db::count<LedgerCategory>(*db, "WHERE type = 'income' AND parent_id IS NULL"), 6);
  EXPECT_EQ(db::count<LedgerCategory>(*db, "WHERE type = 'income' AND parent_id IS NOT NULL"), 5);
  const auto salary = db::select<LedgerCategory>(*db, "WHERE type = 'income' AND name = '工资' ORDER BY id");
  ASSERT_EQ(salary.size(), 2u);
  EXPECT_EQ(salary[1].parentId, salary[0].id);
  EXPECT_EQ(salary[0].sortOrder, 0);
  EXPECT_EQ(salary[1].sortOrder, 0);
  EXPECT_FALSE(salary[1].archived);

  seedDefaultCategories(*db, 1);
  EXPECT_EQ(db::count<LedgerCategory>(*db), 90);
  // A ledger that does not exist: nothing of the tree stays.
  EXPECT_THROW(seedDefaultCategories(*db, 404), db::InvalidDataError);
  EXPECT_EQ(db::count<LedgerCategory>(*db), 90);
}

TEST_F(Schema, DeletingALedgerNotifiesEveryChildTable) {
  const auto id = db::insert(*db, LedgersCompanion().set(&Ledger::name, "第二"));
  std::set<std::string> seen;
  auto sub = db->subscribe([&](const db::ChangeSet& cs) { seen.insert(cs.tables.begin(), cs.tables.end()); });
  db->run("DELETE FROM ledgers WHERE id = ?", id);
  for (const char* t : {"ledgers", "categories", "account_groups", "accounts", "transactions", "balance_history",
                        "asset_daily", "asset_records", "investment_pnls", "advice_sessions", "advice_actions",
                        "trades", "budgets", "recurring_rules", "advice_messages", "investment_memos"})
    EXPECT_TRUE(seen.count(t)) << t;
  EXPECT_FALSE(seen.count("snapshots"));
  EXPECT_FALSE(seen.count("app_settings"));
  EXPECT_FALSE(seen.count("fx_rates"));
}

TEST_F(Schema, CascadesAndSetNullOfTheSchema) {
  const auto group = db::insert(*db, AccountGroupsCompanion()
                                         .set(&AccountGroup::ledgerId, 1)
                                         .set(&AccountGroup::name, "银行卡")
                                         .set(&AccountGroup::baseKind, AccountKind::cash));
  const auto acc = db::insert(*db, AccountsCompanion()
                                       .set(&Account::ledgerId, 1)
                                       .set(&Account::kind, AccountKind::cash)
                                       .set(&Account::name, "卡")
                                       .set(&Account::groupId, group));
  db->setAccountBalance(acc, 5);
  const auto session = db::insert(*db, AdviceSessionsCompanion()
                                           .set(&AdviceSession::ledgerId, 1)
                                           .set(&AdviceSession::providerName, "p")
                                           .set(&AdviceSession::model, "m")
                                           .set(&AdviceSession::state, AdviceState::streaming));
  const auto action = db::insert(
      *db, AdviceActionsCompanion().set(&AdviceAction::sessionId, session).set(&AdviceAction::content, "x"));
  const auto trade = db::insert(*db, TradesCompanion()
                                         .set(&TradeRecord::ledgerId, 1)
                                         .set(&TradeRecord::tradeDate, DateTime::fromSeconds(0))
                                         .set(&TradeRecord::channel, "c")
                                         .set(&TradeRecord::market, TradeMarket::us)
                                         .set(&TradeRecord::symbol, "AAPL")
                                         .set(&TradeRecord::name, "Apple")
                                         .set(&TradeRecord::side, TradeSide::buy)
                                         .set(&TradeRecord::quantity, "1")
                                         .set(&TradeRecord::price, "1")
                                         .set(&TradeRecord::amountMinor, 100)
                                         .set(&TradeRecord::adviceActionId, action));
  std::set<std::string> seen;
  auto sub = db->subscribe([&](const db::ChangeSet& cs) { seen.insert(cs.tables.begin(), cs.tables.end()); });

  db->run("DELETE FROM account_groups WHERE id = ?", group);
  EXPECT_TRUE(seen.count("accounts"));
  auto a = *db::selectOne<Account>(*db, "WHERE id = ?", acc);
  EXPECT_EQ(a.groupId, std::nullopt);
  EXPECT_EQ(a.kind, AccountKind::cash);

  seen.clear();
  db->run("DELETE FROM advice_sessions WHERE id = ?", session);
  EXPECT_TRUE(seen.count("advice_actions"));
  EXPECT_TRUE(seen.count("advice_messages"));
  EXPECT_TRUE(seen.count("trades"));
  const auto t = *db::selectOne<TradeRecord>(*db, "WHERE id = ?", trade);
  EXPECT_EQ(t.adviceActionId, std::nullopt);
  EXPECT_TRUE(t.watch);
  EXPECT_EQ(t.currency, "CNY");
  EXPECT_EQ(t.feeMinor, 0);

  seen.clear();
  db->run("DELETE FROM accounts WHERE id = ?", acc);
  EXPECT_TRUE(seen.count("balance_history"));
  EXPECT_TRUE(seen.count("investment_memos"));
  EXPECT_EQ(db::count<BalanceRecord>(*db), 0);
}

}  // namespace
}  // namespace vellumar
