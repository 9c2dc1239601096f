// Every backup the program makes, in every way it makes one, of a ledger its writers filled, passes
// the check a restore makes (and is staged): the check refuses only what no writer stores. Files of
// every earlier version, as they are and copied through SQL text, pass too.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/db/settings_repository.h"
#include "core/db/stored_rows.h"
#include "core/storage/backup_files.h"
#include "core/storage/database_copy.h"
#include "core/utils/clock.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/data/provider_repository.h"
#include "features/ai_advisor/memory_key_store.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/budget/data/budget_repository.h"
#include "features/ledger/data/demo_ledger.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/memo/data/memo_repository.h"
#include "features/preference/data/preference_repository.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/recurring/recurring_test_support.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/settings/data/backup_repository.h"
#include "features/settings/data/fx_repository.h"
#include "features/snapshot/data/snapshot_repository.h"
#include "features/trade/data/trade_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "mcp/data/agent_write_files.h"
#include "support/ledger_fixture.h"
#include "support/old_ledgers.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::TempDir;

class OwnBackupsTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    // fill() writes through db and into ledger, which the base fixture provides, so the base
    // set-up has to run before it.
    LedgerTest::SetUp();
    // Filling runs once per test, before any test body, so each test sees the same full ledger.
    fill();
  }

  // What the window's editors, the start-up tasks and the agents' repositories store, of every
  // table: two ledgers in two currencies, accounts of every kind in groups, transactions of every
  // type (a transfer across currencies), rules that booked, budgets, trades (one by amount only),
  // a memo, records, the daily history, a snapshot answered with advice, rates, a profile and the
  // demo ledger.
  void fill() {
    LedgerRepository ledgers(*db);
    // A second ledger gives the file rows that belong to a ledger other than the fixture's own.
    const int64_t usd = ledgers.create("美元账本", "usd");
    AccountGroupRepository groups(*db);
    // The group is made before the fund so the fund's draft can carry its id.
    const int64_t group = groups.add(AccountKind::equity, ledger, "股票基金");
    AccountRepository accounts(*db);
    AccountDraft fund = testing::accountDraft("沪深300", AccountKind::equity, 35000);
    fund.groupId = group;
    // Quantity and prices go in as decimal text, so the stored row holds these text fields filled.
    fund.quantity = "100";
    fund.costPrice = "3.2";
    fund.latestPrice = "3.5";
    const int64_t fundId = accounts.add(ledger, fund);
    AccountDraft card = testing::accountDraft("信用卡", AccountKind::liability, 120000);
    // Bill and repayment days fill the card-only columns of the account row.
    card.billDay = 5;
    card.repayDay = 25;
    const int64_t cardId = accounts.add(ledger, card);
    AccountDraft deposit = testing::accountDraft("定期", AccountKind::fixedIncome, 1000000);
    deposit.maturityDate = DateTime::local(2027, 6, 1);
    deposit.rate = "2.5";
    accounts.add(ledger, deposit);
    const int64_t cash = accounts.add(ledger, testing::accountDraft("钱包", AccountKind::cash, 50000));
    // A USD account inside the first ledger, alongside one inside the usd ledger, so foreign
    // amounts appear in both ledgers.
    const int64_t dollars = accounts.add(ledger, testing::accountDraft("美元卡", AccountKind::cash, 10000, "USD"));
    const int64_t usdCash = accounts.add(usd, testing::accountDraft("Cash", AccountKind::cash, 2000, "USD"));

    TransactionRepository txs(*db);
    const int64_t dining = categoryId("三餐"), salary = categoryId("副业兼职");
    // Every draft takes its time from the fixed clock, so all these rows share 2026-12-14 10:00;
    // the two trailing arguments are left empty except for transfers.
    auto draft = [](TxType type, int64_t amount, std::optional<int64_t> category, int64_t account,
                    std::optional<int64_t> to = std::nullopt, std::optional<int64_t> arriving = std::nullopt) {
      TxDraft d;
      d.type = type;
      d.amountMinor = amount;
      d.occurredAt = clock::now();
      d.categoryId = category;
      d.accountId = account;
      d.toAccountId = to;
      d.toAmountMinor = arriving;
      return d;
    };
    TxDraft lunch = draft(TxType::expense, 2500, dining, cash);
    lunch.note = "午饭";
    lunch.counterparty = "食堂";
    txs.add(ledger, lunch);
    txs.add(ledger, draft(TxType::income, 800000, salary, cash));
    txs.add(ledger, draft(TxType::expense, 9900, dining, cardId));
    txs.add(ledger, draft(TxType::transfer, 50000, std::nullopt, cash, cardId));
    // The transfer across currencies: 7100 leaves the cash account and 1000 arrives in the USD
    // account, a ratio of 7.1, the same as the USD rate stored further down.
    txs.add(ledger, draft(TxType::transfer, 7100, std::nullopt, cash, dollars, 1000));
    // The second ledger's expense uses that ledger's own category named 三餐, looked up by its
    // ledger id.
    TxDraft abroad = draft(TxType::expense, 300, testing::categoryIdByName(*db, usd, "三餐"), usdCash);
    abroad.currency = "usd";
    txs.add(usd, abroad);

    RecurringRepository rules(*db);
    rules.add(ledger, testing::expenseRule("房租", 300000, 5, "2026-10", dining, cash));
    RecurringDraft saving = testing::expenseRule("存钱", 10000, 28, "2026-11", std::nullopt, cash);
    saving.type = TxType::transfer;
    saving.toAccountId = fundId;
    rules.add(ledger, saving);
    // Both rules start before the fixed date (rent on the 5th from 2026-10, saving on the 28th
    // from 2026-11), so running the due report leaves transactions made by rules in the file.
    rules.runDueReport();

    BudgetRepository budgets(*db);
    // One budget without a category and one for 三餐, so both forms of the budget row are stored.
    budgets.upsert(ledger, std::nullopt, 500000);
    budgets.upsert(ledger, dining, 150000);

    AdviceRepository advice(*db);
    SnapshotRepository snapshots(*db);
    const int64_t snapshot =
        snapshots.save("# 快照", snapshots.buildInput(*ledgers.byId(ledger), {}), ledger, "general");
    const int64_t session = advice.createSession(ledger, "deepseek-chat", "DeepSeek", snapshot);
    // The reply holds two '- [ ]' lines; taking the first action below relies on at least one of
    // them becoming an action, since at(0) fails the set-up when none exists.
    advice.finishReply(session, "建议：\n- [ ] 定投沪深300\n- [ ] 还清信用卡", AdviceState::done, std::nullopt, 100, 200);
    advice.setRating(session, 5);
    advice.setDecision(session, AdviceDecision::adopted);
    // A standalone answer, tied to no session or snapshot, adds the other kind of advice row.
    advice.createStandalone(ledger, "gpt", "别的回答", "标题");
    const int64_t action = advice.actions(session).at(0).id;

    TradeRepository trades(*db);
    TradeValues buy = testing::fundBuy(ledger, clock::now());
    // Linking the trade to the advice action stores that reference in the trade row.
    buy.adviceActionId = action;
    buy.stopLoss = "3";
    buy.plannedHoldDays = 30;
    trades.save(buy);
    TradeValues byAmount = testing::fundBuy(ledger, clock::now());
    // Quantity and price emptied and the amount zeroed, so a trade row with these fields blank is
    // stored as well.
    byAmount.quantity = byAmount.price = "";
    byAmount.amountMinor = 0;
    trades.save(byAmount);

    MemoRepository(*db).add(ledger, MemoValues{.occurredAt = clock::now(), .body = "不追高", .title = "耐心",
                                              .accountId = fundId, .symbol = "510300"});
    InvestmentPnlRepository(*db).save({.assetClass = "股票", .channel = "券商", .ledgerId = ledger, .pnlMinor = -500,
                                       .principalMinor = 100000, .year = 2025});
    AssetRecordRepository(*db).save(ledger, "2025", {.expenseMinor = 2000, .incomeMinor = 10000, .netWorthMinor = 25000});
    // Negative net worth and surplus keep negative figures in the records.
    AssetRecordRepository(*db).save(ledger, "2026-11", {.netWorthMinor = -100, .surplusMinor = -5});

    FxRepository fx(*db);
    fx.upsert("USD", "7.1", true);
    fx.upsert("hkd", "0.91", true);
    // The history is captured after the accounts and rates exist, so it has those to take in.
    AssetHistoryRepository(*db).captureAll();

    testing::MemoryKeyStore keys;
    // ensurePresets writes the preset provider rows; the key store handed to it is the test one
    // from testing.
    ProviderRepository(*db, keys).ensurePresets();
    PreferenceRepository(*db).save(Preference{});
    // The demo ledger comes last, on top of everything stored above.
    createDemoLedger(*db);
  }

  // Passes the check of a backup, and is staged as the restore of another ledger.
  void expectAccepted(const std::string& what, const std::string& file) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(fs::exists(file));
    // No value back from the check means it found nothing to refuse.
    EXPECT_EQ(validateBackupFile(file), std::nullopt);
    // A fresh directory per call, so each restore is staged beside its own target and earlier
    // calls leave nothing behind.
    TempDir elsewhere;
    const std::string target = (elsewhere / "ledger.sqlite").string();
    // Opening and at once releasing the database gives the target as a ledger file that is not
    // held open while the restore is staged.
    AppDatabase::open(target).reset();
    EXPECT_NO_THROW(stageRestore(file, target));
    // Staging is judged by the pending file it leaves beside the target.
    EXPECT_TRUE(fs::exists(pendingRestorePath(target)));
  }

  // Fields are built before SetUp runs, so fill() and every backup already see this time zone and
  // the fixed time of 2026-12-14 10:00:00.
  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10, 0, 0)};
  // Holds the backup folders; it is new for each test.
  TempDir out;
};

TEST_F(OwnBackupsTest, EveryWayTheProgramBacksUpMakesAFileItRestores) {
  {
    // The ledger as it is: the check finds nothing the writers stored.
    db::Database raw(path(), SQLITE_OPEN_READONLY);
    // Opened read-only, so the row check cannot change the ledger it looks at.
    EXPECT_EQ(storedRowFault(raw.handle()), std::nullopt);
  }
  SettingsRepository settings(*db);
  // Scheduled backups go into a folder under the test's own directory.
  BackupRepository backups(*db, settings, [this] { return (out / "backups").string(); });
  // Each way pairs a name with a maker; a maker runs only when the loop reaches it, in this order.
  const std::vector<std::pair<std::string, std::function<std::string()>>> ways = {
      {"备份到文件夹", [&] { return backups.backupTo((out / "chosen").string()); }},
      {"立即备份", [&] { return backups.backupNow(DateTime::local(2026, 12, 14, 10, 0, 1)); }},
      {"the weekly backup of the start", [&] { return backups.autoBackupIfDue().value_or(""); }},
      {"the write guard's backup before an agent's write",
       [&] { return mcp::backupBeforeWrite(*db, dir.path().string()); }},
      {"VACUUM INTO",
       [&] {
         const std::string p = (out / "vacuumed.sqlite").string();
         // VACUUM INTO writes a compacted copy of the open database to the bound path.
         db->run("VACUUM INTO ?", p);
         return p;
       }},
      {"the ledger file itself", [&] { return path(); }},
  };
  // The makers capture backups and settings by reference; both live to the end of the test.
  for (const auto& [what, make] : ways) expectAccepted(what, make());
}

// Earlier versions are rebuilt here rather than made by the fixture, so the filled ledger plays no
// part.
TEST_F(OwnBackupsTest, LedgersOfEveryEarlierVersionAndTheirCopiesThroughSqlPass) {
  for (int version = 1; version <= 10; ++version) {
    // A fresh directory per version, so each file and its copy are new.
    TempDir here;
    const std::string file = (here / "old.sqlite").string(), copy = (here / "dumped.sqlite").string();
    testing::buildVersion(file, version);
    // The copy is made from the old file's SQL text, and both files must pass.
    testing::copyThroughSql(file, copy);
    expectAccepted("version " + std::to_string(version), file);
    expectAccepted("version " + std::to_string(version) + " through SQL text", copy);
  }
}

}  // namespace
}  // namespace vellumar
