/*
 * Checks how the snapshot repository gathers one ledger into a SnapshotInput and how it stores a
 * rendered snapshot. Each test seeds rows through the repositories, or with raw SQL where a
 * repository would refuse them, then calls the fixture's gather() with SnapshotOptions and
 * compares fields of the input: the month window, counted accounts and their net worth series,
 * exchange rates, flows and budgets, fixed items, question text, records, trades and the last
 * advice. Everything is measured against the fixture's fixed clock, so month keys and the window's
 * start follow from its current month. The last test saves texts and reads the rows back by id.
 */
#include "features/snapshot/data/snapshot_repository.h"

#include <gtest/gtest.h>

#include "core/utils/month.h"
#include "core/utils/sha256.h"
#include "features/budget/data/budget_repository.h"
#include "features/preference/data/preference_repository.h"
#include "features/preference/domain/prompt_templates.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/settings/data/fx_repository.h"
#include "features/snapshot/domain/snapshot_rows.h"
#include "features/snapshot/snapshot_fixture.h"

namespace vellumar {
namespace {

// The shared snapshot ledger fixture supplies db, ledger, the fixed clock and the seeding helpers;
// nothing is added here.
class SnapshotRepositoryTest : public testing::SnapshotLedgerTest {};

// Account names in the order gather() returns them.
std::vector<std::string> names(const SnapshotInput& input) {
  std::vector<std::string> out;
  for (const auto& a : input.accounts) out.push_back(a.name);
  return out;
}

TEST_F(SnapshotRepositoryTest, MonthsEndWithTheCurrentMonth) {
  struct Case {
    int months;
    std::vector<std::string> keys;
  };
  // Each case pairs a requested month count with the keys the window must hold, oldest first.
  const Case cases[] = {
      {1, {"2025-03"}},
      {3, {"2025-01", "2025-02", "2025-03"}},
      {6, {"2024-10", "2024-11", "2024-12", "2025-01", "2025-02", "2025-03"}},
      {0, {"2025-03"}},  // below 1 counts as 1
  };
  // There is one flow entry per month key, so the flows are checked alongside the keys.
  for (const auto& c : cases) {
    SnapshotOptions o;
    o.months = c.months;
    const SnapshotInput input = gather(o);
    EXPECT_EQ(input.months, c.keys) << c.months;
    EXPECT_EQ(input.monthlyFlows.size(), c.keys.size());
  }
  // Twelve months end with the current month and begin eleven months earlier, in the previous
  // year.
  SnapshotOptions twelve;
  twelve.months = 12;
  const SnapshotInput input = gather(twelve);
  EXPECT_EQ(input.months.front(), "2024-04");
  // The time of the gather is the fixture's clock.
  EXPECT_EQ(input.generatedAt, DateTime::local(2025, 3, 15, 10, 0));
  EXPECT_EQ(input.netWorthSeries.size(), 12u);
  EXPECT_EQ(input.netWorthSeries.front().month, "2024-04");
  EXPECT_EQ(input.netWorthSeries.back().month, "2025-03");
}

TEST_F(SnapshotRepositoryTest, CountedAccountsAndTheNetWorthSeries) {
  AccountGroupRepository groups(*db);
  // The first group of the ledger, which gives sort order 0 below.
  const int64_t daily = groups.add(AccountKind::cash, ledger, "日常");
  // A group of another ledger: accounts may point at it, but it names no group of this ledger.
  SettingsRepository settings(*db);
  LedgerRepository ledgers(*db, settings);
  // A second ledger with a group of its own, for this ledger's account to point at.
  const int64_t travel = ledgers.create("旅行", "CNY");
  const int64_t foreignGroup = groups.add(AccountKind::cash, travel, "旅费");

  // The arguments after the balance are the group, counted in statistics, hidden, kind label and
  // institution.
  addAccount("工资卡", AccountKind::cash, 100000, daily, true, false, "储蓄卡", "招商银行");
  addAccount("私房钱", AccountKind::cash, 50000, std::nullopt, /*includeInStats=*/true, /*hidden=*/true);
  addAccount("代管", AccountKind::cash, 30000, std::nullopt, /*includeInStats=*/false);
  // Stored by an older version (the repository now refuses such a group): set on the row itself.
  const int64_t travelCard = addAccount("旅行卡", AccountKind::cash, 20000);
  // Raw SQL puts the other ledger's group on the row.
  db->run("UPDATE accounts SET group_id = ? WHERE id = ?", foreignGroup, travelCard);
  addAccount("信用卡", AccountKind::liability, 8000);

  const SnapshotInput input = gather();
  // Only three accounts are listed: the hidden one and the one out of statistics are left out, and
  // the rest keep the order they were added in.
  EXPECT_EQ(names(input), (std::vector<std::string>{"工资卡", "旅行卡", "信用卡"}));
  const SnapshotAccount& salary = input.accounts[0];
  EXPECT_EQ(salary.groupName, "日常");
  EXPECT_EQ(salary.groupSortOrder, 0);
  EXPECT_EQ(salary.kindLabel, "储蓄卡");
  EXPECT_EQ(salary.institution, "招商银行");
  EXPECT_EQ(salary.baseMinor, 100000);
  const SnapshotAccount& orphan = input.accounts[1];
  // The other ledger's group names nothing here, so the account gets no group name and sort order
  // -1, as an account with no group would.
  EXPECT_EQ(orphan.groupName, std::nullopt);
  EXPECT_EQ(orphan.groupSortOrder, -1);
  // The hidden counted account is in the series, the one out of statistics is not.
  EXPECT_EQ(input.netWorthSeries.back(), (NetWorthPoint{"2025-03", 100000 + 50000 + 20000, 8000}));
  // The window's first month comes before any of these accounts' rows, so both sides are 0.
  EXPECT_EQ(input.netWorthSeries.front(), (NetWorthPoint{"2024-04", 0, 0}));
}

TEST_F(SnapshotRepositoryTest, ForeignAccountsAreConvertedWithTheStoredRates) {
  FxRepository(*db).upsert("USD", "7.2", false, DateTime::local(2025, 3, 14, 8, 0));
  // The last argument gives the account USD as its currency.
  const int64_t id = addAccount("美元户", AccountKind::equity, 10000, std::nullopt, true, false, std::nullopt,
                                std::nullopt, "USD");
  // The third argument is the current price, 12, used in the holding profit below.
  AccountRepository(*db).setBalance(id, 10000, "12");
  db->run("UPDATE accounts SET quantity = '10', cost_price = '10.5' WHERE id = ?", id);
  const SnapshotInput input = gather();
  ASSERT_EQ(input.accounts.size(), 1u);
  EXPECT_EQ(input.accounts[0].currency, "USD");
  EXPECT_EQ(input.accounts[0].balanceMinor, 10000);
  // 10000 minor units of USD at 7.2 give 72000 in the base currency; balanceMinor stays in the
  // account's own currency.
  EXPECT_EQ(input.accounts[0].baseMinor, 72000);
  // (12 − 10.5) × 10 = 15.00 USD of holding profit, 108.00 in the base currency.
  EXPECT_EQ(input.accounts[0].holdingProfitMinor, 10800);
}

TEST_F(SnapshotRepositoryTest, ExchangeRateMetaData) {
  SnapshotInput input = gather();
  // With no rate rows there is no list, no update time and no source.
  EXPECT_TRUE(input.fxRates.empty());
  EXPECT_EQ(input.fxUpdatedAt, std::nullopt);
  EXPECT_EQ(input.fxSource, std::nullopt);

  FxRepository fx(*db);
  fx.upsert("CNY", "1", false, DateTime::local(2020, 1, 1));
  input = gather();
  // A lone CNY row is listed but gives no update time.
  EXPECT_EQ(input.fxRates, (std::vector<std::pair<std::string, std::string>>{{"CNY", "1"}}));
  EXPECT_EQ(input.fxUpdatedAt, std::nullopt);

  fx.upsert("USD", "7.10", false, DateTime::local(2025, 3, 14, 9, 0));
  fx.upsert("EUR", "7.8", false, DateTime::local(2025, 3, 10, 9, 0));
  SettingsRepository(*db).set(kFxSourceKey, "open.er-api.com 2025-03-14");
  input = gather();
  // In the order the rows are read (as they were stored), not sorted by code.
  EXPECT_EQ(input.fxRates, (std::vector<std::pair<std::string, std::string>>{
                               {"CNY", "1"}, {"USD", "7.10"}, {"EUR", "7.8"}}));
  // The update time is the oldest of the other rows, the tenth rather than the fourteenth; CNY's
  // far older time does not count.
  EXPECT_EQ(input.fxUpdatedAt, DateTime::local(2025, 3, 10, 9, 0));
  // The source setting is passed through unchanged.
  EXPECT_EQ(input.fxSource, "open.er-api.com 2025-03-14");
}

TEST_F(SnapshotRepositoryTest, FlowsBudgetsAndFixedItems) {
  const int64_t wallet = addAccount("钱包", AccountKind::cash, 0);
  (void)wallet;
  addTx(TxType::income, 2000000, DateTime::local(2025, 1, 10, 9, 0), "工资");
  addTx(TxType::expense, 300000, DateTime::local(2025, 1, 12, 9, 0), "餐饮");
  // Falls in the month before the window's first month, so it is in no flow and no share.
  addTx(TxType::expense, 5000, DateTime::local(2024, 9, 30, 23, 0), "餐饮");   // before the range
  // Later than the clock's day but still in the current month, so it counts in that month's flow
  // and in the budget.
  addTx(TxType::expense, 12000, DateTime::local(2025, 3, 20, 9, 0), "餐饮");   // later this month
  // A budget with no category for this ledger; its spending below is only the current month's
  // 12000.
  BudgetRepository(*db).upsert(ledger, std::nullopt, 100000);

  TransactionRepository txs(*db);
  RecurringRepository rules(*db, txs);
  // Both rules start in the month after the current one, yet they are still listed as fixed items.
  RecurringDraft rent{.name = "房租", .type = TxType::expense, .amountMinor = 350000, .dayOfMonth = 5,
                      .startMonth = "2025-04", .currency = "CNY", .categoryId = categoryId("居住"), .accountId = {}, .toAccountId = {}};
  rules.add(ledger, rent);
  RecurringDraft pay{.name = "美元外快", .type = TxType::income, .amountMinor = 10000, .dayOfMonth = 5,
                     .startMonth = "2025-04", .currency = "USD", .categoryId = categoryId("工资"), .accountId = {}, .toAccountId = {}};
  const int64_t payId = rules.add(ledger, pay);
  RecurringDraft off = rent;
  off.name = "停了的";
  // This rule is made inactive, so it is left out of the fixed items.
  rules.setActive(rules.add(ledger, off), false);
  // The USD rate of 7 is stored after the rules are added.
  FxRepository(*db).upsert("USD", "7", false);
  (void)payId;

  const SnapshotInput input = gather();
  EXPECT_EQ(input.monthlyFlows.front(), (MonthFlow{"2024-10", 0, 0}));
  // Index 3 of the six months is January: income 2000000, expense 300000.
  EXPECT_EQ(input.monthlyFlows[3], (MonthFlow{"2025-01", 2000000, 300000}));
  EXPECT_EQ(input.monthlyFlows.back(), (MonthFlow{"2025-03", 0, 12000}));
  ASSERT_EQ(input.expenseShares.size(), 1u);
  // 300000 + 12000 = 312000 in the one category; the 5000 before the window is not in it.
  EXPECT_EQ(input.expenseShares[0].amountMinor, 312000);
  ASSERT_EQ(input.incomeShares.size(), 1u);
  ASSERT_EQ(input.budgets.size(), 1u);
  EXPECT_EQ(input.budgets[0].spentMinor, 12000);
  // The USD income is converted, 10000 × 7 = 70000, while the rent stays 350000.
  EXPECT_EQ(input.fixedItems, (std::vector<SnapshotFixedItem>{{"房租", TxType::expense, 350000},
                                                               {"美元外快", TxType::income, 70000}}));
}

TEST_F(SnapshotRepositoryTest, QuestionTemplateAndRecords) {
  struct Case {
    std::string templateKey;
    std::optional<std::string> question;
    std::string expected;
  };
  const std::string health(templateByKey("health").question);
  // With no question the template's is used, and a blank one, ideographic space included, does the
  // same; a given question is trimmed; custom without a question is empty; an unknown key falls
  // back to health.
  const Case cases[] = {
      {"health", std::nullopt, health},
      {"health", "  \u3000 ", health},
      {"debt", "  该不该提前还贷？ ", "该不该提前还贷？"},
      {"custom", std::nullopt, ""},
      {"no-such", std::nullopt, health},
  };
  for (const auto& c : cases) {
    SnapshotOptions o;
    o.templateKey = c.templateKey;
    o.question = c.question;
    const SnapshotInput input = gather(o);
    EXPECT_EQ(input.question, c.expected) << c.templateKey;
    // Output requirements are compared with those of templateByKey for the key as given.
    EXPECT_EQ(input.outputRequirements, outputRequirementsFor(templateByKey(c.templateKey)));
  }

  // Expense 1, income 3 and net worth 9 come back below in the order net worth, income, expense:
  // 9, 3, 1.
  AssetRecordRepository(*db).save(ledger, "2024", {.expenseMinor = 1, .incomeMinor = 3, .netWorthMinor = 9});
  InvestmentPnlRepository(*db).save({.assetClass = "指数基金", .channel = "银行", .ledgerId = ledger,
                                     .note = "定投", .pnlMinor = -500, .year = 2024});
  Preference p;
  p.riskLevel = "R3 平衡型";
  PreferenceRepository(*db).save(p);
  const SnapshotInput input = gather();
  EXPECT_EQ(input.assetRecords, (std::vector<SnapshotAssetRecord>{{"2024", 9, 3, 1, std::nullopt, std::nullopt}}));
  // The record comes back in the order year, channel, asset class, an unset field, profit, note.
  EXPECT_EQ(input.pnlRecords, (std::vector<SnapshotPnlRecord>{{2024, "银行", "指数基金", std::nullopt, -500, "定投"}}));
  EXPECT_EQ(input.preference.riskLevel, "R3 平衡型");
}

TEST_F(SnapshotRepositoryTest, TradesOldestFirstWithTheirAdviceLink) {
  // A done session whose text holds one action item; that action is linked to a trade below.
  const int64_t session = adviceSession(DateTime::local(2025, 3, 1), AdviceState::done, "- [ ] 买入");
  const int64_t action = AdviceRepository(*db).actions(session).at(0).id;
  const int64_t late = addTrade(TradeSide::buy, DateTime::local(2025, 3, 2), "600000", "10");
  const int64_t early = addTrade(TradeSide::buy, DateTime::local(2025, 1, 2), "600000", "9");
  // Same day as the late buy but added after it; trades with the same time come out in the order
  // they were added.
  const int64_t sameDay = addTrade(TradeSide::sell, DateTime::local(2025, 3, 2), "600000", "11");
  // Raw SQL links only this sell to the advice action.
  db->run("UPDATE trades SET advice_action_id = ? WHERE id = ?", action, sameDay);
  const SnapshotInput input = gather();
  ASSERT_EQ(input.trades.size(), 3u);
  EXPECT_EQ(input.trades[0].id, early);
  EXPECT_EQ(input.trades[1].id, late);
  EXPECT_EQ(input.trades[2].id, sameDay);
  // Links go by the stored action id, so the same-day buy stays unlinked.
  EXPECT_FALSE(input.trades[1].linkedToAdvice);
  EXPECT_TRUE(input.trades[2].linkedToAdvice);
  EXPECT_EQ(input.trades[2].price, "11");
}

TEST_F(SnapshotRepositoryTest, TheLastAdviceIsTheNewestDoneSessionNotDismissed) {
  addAccount("钱包", AccountKind::cash, 500000);
  addAccount("私房钱", AccountKind::cash, 100000, std::nullopt, /*includeInStats=*/true, /*hidden=*/true);
  addAccount("代管", AccountKind::cash, 7000, std::nullopt, /*includeInStats=*/false);
  // created 2025-01-20: the balance history has nothing before March, so no net worth then.
  const int64_t older = adviceSession(DateTime::local(2025, 1, 20, 8, 0), AdviceState::done,
                                      "先建应急金\n- [ ] 提高应急金\n- [ ] 定投指数");
  // Newer than the first session but dismissed, so it is passed over.
  const int64_t dismissed = adviceSession(DateTime::local(2025, 2, 1, 8, 0), AdviceState::done, "- [ ] 全仓",
                                          AdviceDecision::dismissed);
  const int64_t failed = adviceSession(DateTime::local(2025, 3, 1, 8, 0), AdviceState::failed);
  const int64_t streaming = adviceSession(DateTime::local(2025, 3, 2, 8, 0), AdviceState::streaming);
  (void)dismissed;
  (void)failed;
  (void)streaming;
  AdviceRepository archive(*db);
  const auto items = archive.actions(older);
  // The second action is marked done, which shows as true below.
  archive.setActionDone(items.at(1).id, true);

  SnapshotInput input = gather();
  ASSERT_TRUE(input.lastAdvice);
  EXPECT_EQ(input.lastAdvice->createdAt, DateTime::local(2025, 1, 20, 8, 0));
  // Provider and model are as the fixture's session stores them.
  EXPECT_EQ(input.lastAdvice->providerModel, "OpenAI · gpt-4o");
  // No summary: the first assistant reply.
  EXPECT_EQ(input.lastAdvice->summary, "先建应急金\n- [ ] 提高应急金\n- [ ] 定投指数");
  EXPECT_EQ(input.lastAdvice->actions,
            (std::vector<LastAdviceAction>{{"提高应急金", false}, {"定投指数", true}}));
  EXPECT_EQ(input.lastAdvice->netWorthMinor, std::nullopt);

  SnapshotOptions without;
  // With includeLast off no advice is gathered, even though one qualifies.
  without.includeLast = false;
  EXPECT_EQ(gather(without).lastAdvice, std::nullopt);

  // Two sessions of the same second: the later one (higher id) is the last advice; its summary,
  // untrimmed, wins over its reply, and this month's net worth counts (the hidden account too,
  // not the one outside statistics).
  const int64_t first = adviceSession(DateTime::local(2025, 3, 10, 8, 0), AdviceState::done, "回复一");
  const int64_t second = adviceSession(DateTime::local(2025, 3, 10, 8, 0), AdviceState::done, "回复二");
  ASSERT_LT(first, second);
  // The later session gets a summary with spaces around it.
  db->run("UPDATE advice_sessions SET summary = ? WHERE id = ?", " 摘要 ", second);
  input = gather();
  ASSERT_TRUE(input.lastAdvice);
  // The summary is kept untrimmed and replaces the reply.
  EXPECT_EQ(input.lastAdvice->summary, " 摘要 ");
  // The actions come from the reply, and these replies have none.
  EXPECT_TRUE(input.lastAdvice->actions.empty());
  // 500000 + 100000 = 600000: the hidden account counts, the 7000 outside statistics does not.
  EXPECT_EQ(input.lastAdvice->netWorthMinor, 600000);

  // A blank summary and no reply at all: empty text.
  db->run("UPDATE advice_sessions SET summary = ' ' WHERE id = ?", second);
  // The summary is blank and every message of the session is gone.
  db->run("DELETE FROM advice_messages WHERE session_id = ?", second);
  EXPECT_EQ(gather().lastAdvice->summary, "");
}

// Balances entered long before the twelve months are carried into them and into an old advice's
// month; rows after a month do not count for it. Trades before the trade log's window are not read.
TEST_F(SnapshotRepositoryTest, HistoryBeforeTheWindowCarriesOnTradesBeforeItAreLeftOut) {
  const int64_t cash = addAccount("钱包", AccountKind::cash, 0);
  const int64_t card = addAccount("信用卡", AccountKind::liability, 0);
  // Writes one balance history row straight to the table, for one account and month.
  auto balanceRow = [&](int64_t account, const std::string& month, int64_t value) {
    db::upsert(*db, BalanceHistoryCompanion()
                        .set(&BalanceRecord::accountId, account)
                        .set(&BalanceRecord::month, month)
                        .set(&BalanceRecord::valueMinor, value));
  };
  balanceRow(cash, "2022-05", 1000);
  balanceRow(cash, "2023-01", 2000);
  balanceRow(cash, "2024-02", 3000);  // the latest before April 2024
  balanceRow(cash, "2024-09", 4000);
  balanceRow(card, "2023-06", 500);
  adviceSession(DateTime::local(2023, 3, 1, 8, 0), AdviceState::done, "老建议");
  // One minute before the window's first month, so the trade log leaves it out.
  const int64_t before = addTrade(TradeSide::buy, DateTime::local(2024, 3, 31, 23, 59), "600000", "9");
  const int64_t first = addTrade(TradeSide::buy, DateTime::local(2024, 4, 1), "600000", "10");
  (void)before;

  const SnapshotInput input = gather();
  ASSERT_EQ(input.netWorthSeries.size(), 12u);
  // The window's first month carries each account's latest earlier row: 3000 for cash and 500 for
  // the card.
  EXPECT_EQ(input.netWorthSeries.front(), (NetWorthPoint{"2024-04", 3000, 500}));
  // Index 5 of the window is the month of the 4000 row.
  EXPECT_EQ(input.netWorthSeries[5], (NetWorthPoint{"2024-09", 4000, 500}));
  // Index 10 has no newer row, so 4000 carries on.
  EXPECT_EQ(input.netWorthSeries[10], (NetWorthPoint{"2025-02", 4000, 500}));
  EXPECT_EQ(input.netWorthSeries.back(), (NetWorthPoint{"2025-03", 0, 0}));  // the rows the accounts opened with
  ASSERT_TRUE(input.lastAdvice);
  EXPECT_EQ(input.lastAdvice->netWorthMinor, 2000);  // March 2023: the card had no row yet
  ASSERT_EQ(input.trades.size(), 1u);
  EXPECT_EQ(input.trades[0].id, first);
}

TEST_F(SnapshotRepositoryTest, NoQualifyingSessionGivesNone) {
  // Failed and streaming sessions don't count, and neither does a done one that was dismissed.
  adviceSession(DateTime::local(2025, 3, 1), AdviceState::failed);
  adviceSession(DateTime::local(2025, 3, 2), AdviceState::streaming);
  adviceSession(DateTime::local(2025, 3, 3), AdviceState::done, "好", AdviceDecision::dismissed);
  EXPECT_EQ(gather().lastAdvice, std::nullopt);
}

TEST_F(SnapshotRepositoryTest, SaveStoresTheTextWithItsDigest) {
  SnapshotOptions o;
  // Level l2 is stored with the row.
  o.mask = MaskLevel::l2;
  o.templateKey = "no-such";  // stored as given, though gathering fell back to health
  const SnapshotInput input = gather(o);
  SnapshotRepository repo(*db);
  const std::string md = "# 个人财务快照\n\n- 格式版本：18\n";
  const int64_t a = repo.save(md, input, ledger, o.templateKey);
  const int64_t b = repo.save(md, input, ledger, o.templateKey);
  // Saving the same text twice makes two rows, each with its own id.
  EXPECT_NE(a, b);
  const auto row = repo.byId(a);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->ledgerId, ledger);
  EXPECT_EQ(row->formatVersion, 18);
  EXPECT_EQ(row->maskLevel, MaskLevel::l2);
  EXPECT_EQ(row->templateKey, "no-such");
  // The stored question is the gathered one, the health template's, while the key stays as given.
  EXPECT_EQ(row->question, std::string(templateByKey("health").question));
  // The range runs from the first day of the window's first month to the first day of the month
  // after its last, with the end excluded.
  EXPECT_EQ(row->rangeStart, DateTime::local(2024, 10, 1));
  EXPECT_EQ(row->rangeEnd, DateTime::local(2025, 4, 1));
  EXPECT_EQ(row->contentMd, md);
  // The digest is the hex SHA-256 of the markdown, 64 characters long, so the same text gives the
  // same digest.
  EXPECT_EQ(row->sha256, sha256Hex(md));
  EXPECT_EQ(row->sha256.size(), 64u);
  EXPECT_EQ(repo.byId(b)->sha256, row->sha256);
  EXPECT_EQ(count("snapshots"), 2);
  // An id past the saved rows gives nullopt.
  EXPECT_EQ(repo.byId(b + 100), std::nullopt);

  SnapshotInput one = input;
  // With only the current month in the input the stored range spans that one month, so the range
  // comes from the input's month keys.
  one.months = {"2025-03"};
  const auto single = repo.byId(repo.save("x", one, ledger, "health"));
  EXPECT_EQ(single->rangeStart, DateTime::local(2025, 3, 1));
  EXPECT_EQ(single->rangeEnd, DateTime::local(2025, 4, 1));
  EXPECT_EQ(single->sha256, sha256Hex("x"));
}

}  // namespace
}  // namespace vellumar
