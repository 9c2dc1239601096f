/*
 * These tests run RecurringRepository against a real ledger database. They cover adding, editing,
 * pausing and deleting rules, watching one ledger's rules, and runDue and runDueReport. A run
 * books each due month of every active, valid rule as a transaction tagged with the rule's id and
 * records that month in last_run_month. The fixture fixes the clock at 2026-12-14 10:00 Shanghai
 * time, so 2026-12 is the current month. A run refuses and names invalid rules and holds transfers
 * that lack an exchange rate. Each month's booking and marking commit together, so concurrent runs
 * book every month once.
 */
#include "features/recurring/data/recurring_repository.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/settings/data/fx_repository.h"
#include "features/recurring/recurring_test_support.h"
#include "support/ledger_fixture.h"

namespace vellumar {
namespace {

using testing::ScopedTz;

// This gives a month key relative to the fixed clock, for example -29 gives 2024-07.
std::string addMonthsKey(int64_t months) { return monthKey(addMonths(clock::now(), months)); }

class RecurringRepositoryTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // The two seeded categories serve as the expense category and the income category of the rules
    // below.
    rent = categoryId("三餐");
    salary = categoryId("副业兼职");
    txRepo = std::make_unique<TransactionRepository>(*db);
    repo = std::make_unique<RecurringRepository>(*db, *txRepo);
  }
  void TearDown() override {
    // repo is released before txRepo, the repository it was built on, and both go before the
    // ledger fixture tears down.
    repo.reset();
    txRepo.reset();
    LedgerTest::TearDown();
  }

  RecurringRule rule(int64_t id) { return db::selectOne<RecurringRule>(*db, "WHERE \"id\" = ?", id).value(); }
  std::vector<TxRecord> booked() { return db::select<TxRecord>(*db, "ORDER BY \"occurred_at\", \"id\""); }

  RecurringDraft expense(const std::string& name, int64_t amount, int day, const std::string& start,
                         std::optional<int64_t> from = std::nullopt) {
    // `from` is the paying account; without it the rule has no account.
    return testing::expenseRule(name, amount, day, start, rent, from);
  }

  // Both members are set up before SetUp runs, so every rule and run reads dates in Shanghai time
  // at the fixed instant.
  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  std::unique_ptr<TransactionRepository> txRepo;
  std::unique_ptr<RecurringRepository> repo;
  int64_t rent = 0, salary = 0;
};

// A new rule starts active, with no last run and no note. update keeps the active switch and the
// last booked month, clears the account when the draft has none, and returns 0 for an unknown id.
// setActive on an unknown id has no visible effect. remove returns 1 the first time and 0 after
// that.
TEST_F(RecurringRepositoryTest, AddUpdateDeleteAndSetActive) {
  const int64_t cash = account("现金", AccountKind::cash, 0);
  const int64_t id = repo->add(ledger, expense("房租", 300000, 5, "2026-01", cash));
  RecurringRule r = rule(id);
  EXPECT_TRUE(r.active);
  EXPECT_FALSE(r.lastRunMonth);
  EXPECT_FALSE(r.note);
  EXPECT_EQ(r.name, "房租");
  EXPECT_EQ(r.accountId, cash);

  // An edit keeps the switch and the last booked month and writes the note as NULL.
  db->run("UPDATE \"recurring_rules\" SET \"active\" = 0, \"last_run_month\" = '2026-03', \"note\" = 'x'");
  const RecurringDraft changed = expense("房租（新）", 310000, 6, "2026-02");
  EXPECT_EQ(repo->update(id, ledger, changed), 1);
  r = rule(id);
  EXPECT_EQ(r.name, "房租（新）");
  EXPECT_EQ(r.amountMinor, 310000);
  EXPECT_EQ(r.dayOfMonth, 6);
  EXPECT_EQ(r.startMonth, "2026-02");
  EXPECT_FALSE(r.accountId);
  EXPECT_FALSE(r.active);
  EXPECT_EQ(r.lastRunMonth, "2026-03");
  EXPECT_FALSE(r.note);
  EXPECT_EQ(repo->update(9999, ledger, changed), 0);

  // Paused: nothing; switched on again: the missed months after the last booked one.
  EXPECT_EQ(repo->runDue(), 0);
  repo->setActive(id, true);
  repo->setActive(9999, false);
  EXPECT_TRUE(rule(id).active);
  EXPECT_EQ(repo->runDue(), 9);  // 2026-04 .. 2026-12
  EXPECT_EQ(rule(id).lastRunMonth, "2026-12");

  // Deleting the rule keeps what it booked, still carrying its id.
  EXPECT_EQ(repo->remove(id), 1);
  EXPECT_EQ(repo->remove(id), 0);
  EXPECT_EQ(count("transactions"), 9);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM \"transactions\" WHERE \"recurring_rule_id\" = ?", id), 9);
}

// The watcher first reports the empty list, then reports again after the writes. Only this
// ledger's rules appear, paused ones tagged (停). The other ledger's rule is written directly with
// db::insert and still never shows up here.
TEST_F(RecurringRepositoryTest, WatchListsEveryRuleOfTheLedgerAndFollowsWrites) {
  const int64_t other = db::insert(*db, LedgersCompanion().set(&Ledger::name, "旅行"));
  std::vector<std::vector<std::string>> seen;
  auto watcher = repo->watch(ledger);
  auto sub = watcher->listen([&](const auto& result) {
    ASSERT_TRUE(result.ok());
    std::vector<std::string> names;
    for (const auto& r : *result.value) names.push_back(r.name + (r.active ? "" : "(停)"));
    seen.push_back(names);
  });
  const int64_t a = repo->add(ledger, expense("房租", 100, 1, "2026-01"));
  // Another ledger's rule, under that ledger's own category.
  RecurringDraft elsewhere = expense("别的账本", 100, 1, "2026-01");
  elsewhere.categoryId = db::insert(*db, CategoriesCompanion()
                                             .set(&LedgerCategory::ledgerId, other)
                                             .set(&LedgerCategory::type, CategoryType::expense)
                                             .set(&LedgerCategory::name, std::string("房租")));
  db::insert(*db, elsewhere.toCompanion(other));
  repo->add(ledger, expense("话费", 100, 1, "2026-01"));
  repo->setActive(a, false);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.front().empty());
  EXPECT_EQ(seen.back(), (std::vector<std::string>{"房租(停)", "话费"}));
}

// Being due depends on the date, not the hour. On the 14th at 23:59 nothing books; on the 15th at
// 08:00 the entry books, dated 09:00 that day. With no rule note, the name becomes the
// transaction's note. The income adds 1500000 to the cash balance, and the second run books
// nothing because last_run_month is already 2026-12.
TEST_F(RecurringRepositoryTest, DayFifteenBooksOnTheFifteenthAtNineWithTheNameAsNote) {
  const int64_t cash = account("工资卡", AccountKind::cash, 0);
  RecurringDraft d = expense("月薪", 1500000, 15, "2026-12", cash);
  d.type = TxType::income;
  d.categoryId = salary;
  const int64_t id = repo->add(ledger, d);

  fixed.set(DateTime::local(2026, 12, 14, 23, 59).ms);
  EXPECT_EQ(repo->runDue(), 0);
  EXPECT_FALSE(rule(id).lastRunMonth);

  fixed.set(DateTime::local(2026, 12, 15, 8, 0).ms);
  EXPECT_EQ(repo->runDue(), 1);
  const auto rows = booked();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, TxType::income);
  EXPECT_EQ(rows[0].occurredAt, DateTime::local(2026, 12, 15, 9, 0));
  EXPECT_EQ(rows[0].note, "月薪");
  EXPECT_EQ(rows[0].recurringRuleId, id);
  EXPECT_EQ(rows[0].categoryId, salary);
  EXPECT_EQ(rows[0].accountId, cash);
  EXPECT_EQ(balance(cash), 1500000);
  EXPECT_EQ(rule(id).lastRunMonth, "2026-12");

  EXPECT_EQ(repo->runDue(), 0);  // a second run the same day
  EXPECT_EQ(count("transactions"), 1);
}

// From 2024-07 to 2026-12 is 30 months, but only the latest 24 are booked, 2025-01 to 2026-12.
// They are inserted oldest first, so ids rise with the date.
TEST_F(RecurringRepositoryTest, ThirtyMonthsBackBooksTheLatestTwentyFourOldestFirst) {
  const int64_t id = repo->add(ledger, expense("房租", 100, 1, addMonthsKey(-29)));
  EXPECT_EQ(repo->runDue(), 24);
  const auto rows = booked();
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(monthKey(rows.front().occurredAt), "2025-01");
  EXPECT_EQ(monthKey(rows.back().occurredAt), "2026-12");
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].id, rows[i].id);  // booked oldest first
  EXPECT_EQ(rule(id).lastRunMonth, "2026-12");
  EXPECT_EQ(repo->runDue(), 0);  // the six oldest months are never booked
}

// The stored rule note wins over the name. The expense rule's stored target account is not copied.
// The same-currency transfer books no category and no arriving amount, and it moves 2000 from a to
// b, so a ends at 10000 - 5000 - 2000 = 3000.
TEST_F(RecurringRepositoryTest, NoteWinsOverNameAndUnusedFieldsStayOut) {
  const int64_t a = account("甲", AccountKind::cash, 10000);
  const int64_t b = account("乙", AccountKind::cash, 0);
  // A rule note (only written outside the editor) is used as is.
  const int64_t withNote = repo->add(ledger, expense("话费", 5000, 1, "2026-12", a));
  db->run("UPDATE \"recurring_rules\" SET \"note\" = '手机话费', \"to_account_id\" = ? WHERE \"id\" = ?", b, withNote);
  RecurringDraft t = expense("定投", 2000, 1, "2026-12", a);
  t.type = TxType::transfer;
  t.toAccountId = b;  // the stored category of a transfer rule is not used
  repo->add(ledger, t);
  EXPECT_EQ(repo->runDue(), 2);
  const auto rows = booked();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].note, "手机话费");
  EXPECT_FALSE(rows[0].toAccountId);  // an expense rule's stored target is not used
  EXPECT_EQ(rows[1].type, TxType::transfer);
  EXPECT_FALSE(rows[1].categoryId);
  EXPECT_FALSE(rows[1].toAmountMinor);
  EXPECT_EQ(balance(a), 10000 - 5000 - 2000);
  EXPECT_EQ(balance(b), 2000);
}

TEST_F(RecurringRepositoryTest, InvalidAndInactiveRulesBookNothingOthersStillBook) {
  const int64_t a = account("甲", AccountKind::cash, 0);
  // Rules the repository refuses now, stored before (or by another program) as they are.
  auto storedAsIs = [&](const RecurringDraft& d) { return testing::insertAsFound(*db, d.toCompanion(ledger)); };
  RecurringDraft noTarget = expense("缺转入", 100, 1, "2026-11", a);
  noTarget.type = TxType::transfer;
  const int64_t bad1 = storedAsIs(noTarget);
  RecurringDraft noCategory = expense("缺分类", 100, 1, "2026-11", a);
  noCategory.categoryId.reset();
  const int64_t bad2 = storedAsIs(noCategory);
  RecurringDraft same = noTarget;
  same.name = "同一账户";
  same.toAccountId = a;
  storedAsIs(same);
  const int64_t zero = repo->add(ledger, expense("零元", 100, 1, "2026-11", a));
  db->run("UPDATE \"recurring_rules\" SET \"amount_minor\" = 0 WHERE \"id\" = ?", zero);
  const int64_t paused = repo->add(ledger, expense("暂停", 100, 1, "2026-11", a));
  repo->setActive(paused, false);
  const int64_t good = repo->add(ledger, expense("正常", 100, 1, "2026-11", a));

  // Only 正常 books, for 2026-11 and 2026-12, which leaves a at -200. The refused and paused rules
  // get no last_run_month.
  EXPECT_EQ(repo->runDue(), 2);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM \"transactions\" WHERE \"recurring_rule_id\" = ?", good), 2);
  EXPECT_EQ(count("transactions"), 2);
  EXPECT_FALSE(rule(bad1).lastRunMonth);
  EXPECT_FALSE(rule(bad2).lastRunMonth);
  EXPECT_FALSE(rule(paused).lastRunMonth);
  EXPECT_EQ(balance(a), -200);
  // Each rule that cannot book is named once per run, with its reason.
  const auto again = repo->runDueReport();
  std::vector<std::string> refused;
  for (const auto& r : again.refused) refused.push_back(r.name + "：" + r.reason);
  // The rule's own words, as its editor and the store say them.
  EXPECT_EQ(refused, (std::vector<std::string>{"缺转入：转账需要两个不同的账户", "缺分类：请选择分类",
                                               "同一账户：转账需要两个不同的账户", "零元：金额必须大于 0"}));
}

// Rules an earlier build (or another program) stored that the store refuses today: day 31 would
// book November's entry on 2026-12-01, day 0 December's on 2026-11-30, and a start month "2026-13"
// (read as January 2027) was never booked and never named. Each books nothing and is named with
// the store's words at every run, due or not; a good rule beside them still books.
TEST_F(RecurringRepositoryTest, RulesTheStoreWouldRefuseBookNothingAndAreNamed) {
  const int64_t a = account("甲", AccountKind::cash, 0);
  // A raw INSERT skips the repository's checks. The newest id is taken as the inserted rule's id.
  auto stored = [&](const std::string& name, int day, const std::string& start) {
    db->run("INSERT INTO \"recurring_rules\" (\"ledger_id\", \"name\", \"type\", \"amount_minor\", "
            "\"currency\", \"category_id\", \"account_id\", \"day_of_month\", \"start_month\") "
            "VALUES (?, ?, 'expense', 10000, 'CNY', ?, ?, ?, ?)",
            ledger, name, rent, a, day, start);
    return *db->queryInt("SELECT max(\"id\") FROM \"recurring_rules\"");
  };
  const int64_t day31 = stored("三十一日", 31, "2026-11");
  const int64_t day0 = stored("零日", 0, "2026-12");
  const int64_t month13 = stored("十三月", 1, "2026-13");
  const int64_t good = repo->add(ledger, expense("正常", 100, 1, "2026-12", a));
  // The first run books the good rule's December and the second run books nothing. Both runs name
  // the same three rules through refusedRuleMessage.
  for (int run = 0; run < 2; ++run) {
    const auto report = repo->runDueReport();
    EXPECT_EQ(report.booked, run == 0 ? 1 : 0);
    std::vector<std::string> refused;
    for (const auto& r : report.refused) refused.push_back(std::to_string(r.id) + " " + refusedRuleMessage(r));
    EXPECT_EQ(refused, (std::vector<std::string>{
                           std::to_string(day31) + " 周期规则「三十一日」未能补记：每月执行日须在 1 到 28 日之间",
                           std::to_string(day0) + " 周期规则「零日」未能补记：每月执行日须在 1 到 28 日之间",
                           std::to_string(month13) + " 周期规则「十三月」未能补记：请选择开始月份"}))
        << "run " << run;
  }
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM \"transactions\" WHERE \"recurring_rule_id\" <> ?", good), 0);
  EXPECT_EQ(count("transactions"), 1);
  for (const int64_t id : {day31, day0, month13}) EXPECT_FALSE(rule(id).lastRunMonth) << id;
  EXPECT_EQ(balance(a), -100);
}

TEST_F(RecurringRepositoryTest, RulesOfEveryLedgerAreBookedIntoTheirOwnLedger) {
  const int64_t other = db::insert(*db, LedgersCompanion().set(&Ledger::name, "家庭"));
  const int64_t otherCategory = db::insert(*db, CategoriesCompanion()
                                                    .set(&LedgerCategory::ledgerId, other)
                                                    .set(&LedgerCategory::type, CategoryType::expense)
                                                    .set(&LedgerCategory::name, "物业"));
  const int64_t otherAccount = account("家庭卡", AccountKind::cash, 0, "CNY", other);
  RecurringDraft d = expense("物业费", 30000, 1, "2026-12", otherAccount);
  d.categoryId = otherCategory;
  repo->add(other, d);
  repo->add(ledger, expense("房租", 100, 1, "2026-12"));
  // runDue takes no ledger, so one run books the rules of both ledgers, each into its own ledger.
  EXPECT_EQ(repo->runDue(), 2);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM \"transactions\" WHERE \"ledger_id\" = ?", other), 1);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM \"transactions\" WHERE \"ledger_id\" = ?", ledger), 1);
  EXPECT_EQ(balance(otherAccount), -30000);
}

// The rate 7.2 is upserted for USD. The sent side stays 72000 in CNY, and only the arriving amount
// is converted.
TEST_F(RecurringRepositoryTest, TransferAcrossCurrenciesConvertsTheArrivingAmount) {
  FxRepository(*db).upsert("USD", "7.2");
  const int64_t cny = account("人民币卡", AccountKind::cash, 100000);
  const int64_t usd = account("美元卡", AccountKind::cash, 0, "USD");
  RecurringDraft t = expense("换汇", 72000, 1, "2026-12", cny);
  t.type = TxType::transfer;
  t.toAccountId = usd;
  repo->add(ledger, t);
  EXPECT_EQ(repo->runDue(), 1);
  const auto rows = booked();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].amountMinor, 72000);
  EXPECT_EQ(rows[0].currency, "CNY");
  EXPECT_EQ(rows[0].toAmountMinor, 10000);  // 720.00 CNY = 100.00 USD
  EXPECT_EQ(balance(cny), 100000 - 72000);
  EXPECT_EQ(balance(usd), 10000);
}

// Without a rate the arriving amount would be booked one to one: the month is not booked, stays
// due, and the run names the rule and the currency; once the rate is there, the month is booked.
TEST_F(RecurringRepositoryTest, TransferWithoutARateWaitsAndIsNamed) {
  const int64_t cny = account("人民币卡", AccountKind::cash, 100000);
  const int64_t usd = account("美元卡", AccountKind::cash, 0, "USD");
  RecurringDraft t = expense("换汇", 72000, 1, "2026-11", cny);
  t.type = TxType::transfer;
  t.toAccountId = usd;
  const int64_t id = repo->add(ledger, t);
  repo->add(ledger, expense("房租", 100, 1, "2026-12"));

  // A missing rate holds the rule instead of refusing it, and the hold lists every missing
  // currency. last_run_month stays null, so November stays due.
  const auto run = repo->runDueReport();
  EXPECT_EQ(run.booked, 1);  // the other rule is booked as usual
  ASSERT_EQ(run.held.size(), 1u);
  EXPECT_EQ(run.held[0].id, id);
  EXPECT_EQ(run.held[0].missingCurrencies, (std::vector<std::string>{"USD"}));
  EXPECT_EQ(heldRuleMessage(run.held[0]), "周期规则「换汇」缺少 USD 的汇率，到期的月份暂未补记；补上汇率后会补记");
  EXPECT_EQ(count("transactions"), 1);
  EXPECT_EQ(rule(id).lastRunMonth, std::nullopt);
  EXPECT_EQ(balance(cny), 100000);
  EXPECT_EQ(balance(usd), 0);

  FxRepository(*db).upsert("USD", "7.2");
  // Once the rate exists, November and December each bring 10000 USD, 20000 in all, and nothing is
  // held.
  const auto later = repo->runDueReport();
  EXPECT_EQ(later.booked, 2);  // November and December
  EXPECT_TRUE(later.held.empty());
  EXPECT_EQ(rule(id).lastRunMonth, "2026-12");
  EXPECT_EQ(balance(usd), 20000);
}

// Each month's insert and its last_run_month mark form one unit. Months finished before the
// failure stay committed, and the failed month's insert is undone.
TEST_F(RecurringRepositoryTest, BookingAndMarkingAMonthAreOneStep) {
  const int64_t id = repo->add(ledger, expense("房租", 100, 1, "2026-09"));
  // Marking November fails after its transaction was inserted: that month's booking rolls back too.
  db->exec("CREATE TEMP TRIGGER fail_mark BEFORE UPDATE OF last_run_month ON recurring_rules "
           "WHEN NEW.last_run_month = '2026-11' BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  EXPECT_THROW(repo->runDue(), db::SqliteError);
  EXPECT_EQ(count("transactions"), 2);  // September and October
  EXPECT_EQ(rule(id).lastRunMonth, "2026-10");

  db->exec("DROP TRIGGER fail_mark");
  EXPECT_EQ(repo->runDue(), 2);  // November and December, once each
  const auto rows = booked();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(monthKey(rows[2].occurredAt), "2026-11");
  EXPECT_EQ(monthKey(rows[3].occurredAt), "2026-12");
}

TEST_F(RecurringRepositoryTest, RunsAtTheSameTimeBookEachMonthOnce) {
  // Four rules starting 23 months back each have 24 due months, 2025-01 to 2026-12, 96 in total.
  for (int i = 0; i < 4; ++i) repo->add(ledger, expense("规则" + std::to_string(i), 100, 1, addMonthsKey(-23)));
  // Separate connections, as the window and agent processes (or a second run) would have, all
  // starting together.
  constexpr int kRunners = 3;
  std::vector<std::unique_ptr<AppDatabase>> dbs;
  for (int i = 0; i < kRunners; ++i) dbs.push_back(AppDatabase::open(path()));
  std::vector<int> counts(kRunners, 0);
  // The latch releases all three runners at once, each on its own connection to the same file.
  std::latch start(kRunners);
  std::vector<std::thread> threads;
  const int64_t nowMs = clock::nowMs();
  for (int i = 0; i < kRunners; ++i) {
    threads.emplace_back([&, i] {
      TransactionRepository t(*dbs[i]);
      RecurringRepository r(*dbs[i], t);
      start.arrive_and_wait();
      counts[i] = r.runDue();
    });
  }
  for (auto& t : threads) t.join();
  // The fixed clock has not moved, so every runner worked out the same due months.
  EXPECT_EQ(clock::nowMs(), nowMs);
  // The runners' counts add up to exactly 96, and no rule has two rows for the same time, so no
  // month was booked twice.
  EXPECT_EQ(counts[0] + counts[1] + counts[2], 4 * 24);
  EXPECT_EQ(count("transactions"), 4 * 24);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM (SELECT 1 FROM \"transactions\" "
                         "GROUP BY \"recurring_rule_id\", \"occurred_at\" HAVING count(*) > 1)"),
            0);
}

}  // namespace
}  // namespace vellumar
