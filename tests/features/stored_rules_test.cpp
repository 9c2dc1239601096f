// The rules a row obeys when it is stored, in the repository every writer passes: recurring rules,
// budgets, accounts of the same name and trades. Each refusal names what is wrong and writes
// nothing; the same rules seen through the agent's process and the window's editors are in
// tests/mcp/stored_rules_process_test.cpp and stored_rules_ui_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/db/settings_repository.h"
#include "core/db/stored_rows.h"
#include "core/storage/backup_files.h"
#include "core/money/currency_code.h"
#include "core/money/minor_units.h"
#include "core/utils/clock.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/data/provider_repository.h"
#include "features/ai_advisor/memory_key_store.h"
#include "features/budget/data/budget_repository.h"
#include "features/category/data/category_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/memo/data/memo_repository.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/recurring/recurring_test_support.h"
#include "features/settings/data/fx_repository.h"
#include "features/trade/data/trade_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/ledger_fixture.h"
#include "support/refusal.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::refusalOf;

// Builds on the ledger fixture and adds a second ledger with its own 现金 account and 三餐 category,
// so every case can point a row at ids that exist but belong elsewhere. The zone and clock are
// pinned, so dates and "what is due now" come out the same on any machine.
class StoredRulesTest : public testing::LedgerTest {
 protected:
  // The base SetUp runs first because it provides `db`, `ledger` and the helpers used below; the
  // ids are only valid after this body has run.
  void SetUp() override {
    LedgerTest::SetUp();
    // Created in CNY like the main ledger, so a refusal here is always about ownership and never
    // about a currency mismatch.
    other = LedgerRepository(*db).create("另一个", "CNY");
    dining = categoryId("三餐");
    salary = categoryId("副业兼职");
    // The other ledger's 三餐 is looked up with an explicit ledger id; it has the same name as
    // `dining`, so only ownership tells the two apart.
    otherDining = testing::categoryIdByName(*db, other, "三餐");
    cash = account("现金", AccountKind::cash, 0);
    card = account("工资卡", AccountKind::cash, 0);
    // Same name as `cash`, which the store accepts because account names are unique only within
    // one ledger; the fifth argument places it in `other`.
    otherCash = account("现金", AccountKind::cash, 0, "CNY", other);
  }

  // One write refused with `message`; every table it could touch holds what it held before.
  void expectRefused(const std::string& what, const std::function<void()>& write, const std::string& message) {
    // The whole database content is compared, not one table, so a refused call that still wrote a
    // partial row, a log line or a setting is caught too.
    const std::string before = testing::databaseContent(path());
    // `refusalOf` runs the write and yields the text it was refused with; a write that succeeds
    // fails this line.
    EXPECT_EQ(refusalOf(write), message) << what;
    EXPECT_EQ(testing::databaseContent(path()), before) << what << ": something was written";
  }

  // A valid expense rule: 房租, 300000 minor units, booked on day 5 from 2026-01, on `dining` and
  // `cash`. Each case changes one field of a fresh copy, so exactly one rule is broken at a time.
  RecurringDraft rule() { return testing::expenseRule("房租", 300000, 5, "2026-01", dining, cash); }
  // A valid fund purchase dated 2026-03-03 10:00 local time in the main ledger, used in the same
  // way as `rule()`.
  TradeValues trade() { return testing::fundBuy(ledger, DateTime::local(2026, 3, 3, 10)); }

  // Pinned to Asia/Shanghai so that `DateTime::local` turns the same wall-clock values into the
  // same instants on any host.
  testing::ScopedTz tz{"Asia/Shanghai"};
  // Fixed at 2026-12-14, so a rule starting 2026-01 is due for twelve months and one starting
  // 2026-12 for one; the booking test counts on both.
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  // All zero until SetUp fills them; no test body reads them earlier.
  int64_t other = 0, dining = 0, salary = 0, otherDining = 0, cash = 0, card = 0, otherCash = 0;
};

// Builds the suffix that refusals append to name the offending row, e.g. id(9999) gives
// "：id=9999", so "账户不存在" + id(9999) reads "账户不存在：id=9999".
std::string id(int64_t v) { return "：id=" + std::to_string(v); }

// Each broken draft is checked three ways that must agree: the side-effect-free `refusalOf`, a
// refused add and a refused update of a stored rule. Then the ledger id itself, and the editor's
// merge path, are checked.
TEST_F(StoredRulesTest, ARecurringRuleIsCheckedWhenItIsStoredNotWhenItBooks) {
  struct Case {
    const char* what;
    std::function<void(RecurringDraft&)> change;
    std::string message;
  };
  // Some ids here exist (`otherCash`, `salary`) and some do not (9999); the expected messages tell
  // "no such row" apart from "not this ledger's row".
  const std::vector<Case> cases = {
      {"another ledger's account", [&](RecurringDraft& d) { d.accountId = otherCash; }, "账户不属于该账本" + id(otherCash)},
      {"no such account", [&](RecurringDraft& d) { d.accountId = 9999; }, "账户不存在" + id(9999)},
      {"another ledger's category", [&](RecurringDraft& d) { d.categoryId = otherDining; },
       "分类不存在或不属于该账本" + id(otherDining)},
      {"an income category for an expense", [&](RecurringDraft& d) { d.categoryId = salary; },
       "分类类型与流水类型不一致" + id(salary)},
      {"no category", [&](RecurringDraft& d) { d.categoryId.reset(); }, "请选择分类"},
      {"amount 0", [&](RecurringDraft& d) { d.amountMinor = 0; }, "金额必须大于 0"},
      {"amount past the bound", [&](RecurringDraft& d) { d.amountMinor = kMaxAmountMinor + 1; }, kAmountOutOfRange},
      {"day 29", [&](RecurringDraft& d) { d.dayOfMonth = 29; }, "每月执行日须在 1 到 28 日之间"},
      {"no month", [&](RecurringDraft& d) { d.startMonth = "十二月"; }, "请选择开始月份"},
      {"month 13", [&](RecurringDraft& d) { d.startMonth = "2026-13"; }, "请选择开始月份"},
      {"no currency code", [&](RecurringDraft& d) { d.currency = "人民币"; }, kCurrencyCodeMessage},
      {"blank name", [&](RecurringDraft& d) { d.name = ""; }, "请输入名称"},
      {"a transfer to the same account",
       [&](RecurringDraft& d) {
         // Switching to a transfer also drops the category, so the only rule left broken is the
         // one about the pair of accounts.
         d.type = TxType::transfer;
         d.categoryId.reset();
         // Source and target are both `cash`, which must be refused even though each account is
         // valid on its own.
         d.toAccountId = cash;
       },
       "转账需要两个不同的账户"},
      {"a transfer to another ledger's account",
       [&](RecurringDraft& d) {
         // Same shape as the previous case, but the target is a real account of the other ledger,
         // so the ownership check has to cover `toAccountId` as well as `accountId`.
         d.type = TxType::transfer;
         d.categoryId.reset();
         d.toAccountId = otherCash;
       },
       "账户不属于该账本" + id(otherCash)},
  };
  RecurringRepository repo(*db);
  // A stored, valid rule that the update cases overwrite; because every update is refused, it
  // stays untouched for the next case.
  const int64_t stored = repo.add(ledger, rule());
  for (const auto& c : cases) {
    RecurringDraft d = rule();
    c.change(d);
    // The check on its own must return exactly the text that add and update then throw, so an
    // editor that asks first shows the same words the store would use.
    EXPECT_EQ(repo.refusalOf(ledger, d), std::optional(c.message)) << c.what;
    expectRefused(std::string("add: ") + c.what, [&] { repo.add(ledger, d); }, c.message);
    expectRefused(std::string("update: ") + c.what, [&] { repo.update(stored, ledger, d); }, c.message);
  }
  // An unknown ledger is refused before any field is looked at, with the ledger id in the text.
  expectRefused("an unknown ledger", [&] { repo.add(9999, rule()); }, "账本不存在" + id(9999));
  // The editor's save merges over the stored rule and passes the same door.
  const RecurringRule opened = *repo.byId(stored);
  RecurringDraft moved = rule();
  moved.accountId = otherCash;
  expectRefused("saveEdit", [&] { repo.saveEdit(opened, rule(), moved); }, "账户不属于该账本" + id(otherCash));
}

// A rule stored before the checks existed must not stop the run: it is reported once with its
// name, and the healthy rule still books.
TEST_F(StoredRulesTest, ARuleThatCannotBookSaysSoOnceAndTheOthersBook) {
  // Stored before its rules were kept (or its category deleted since): it names another
  // ledger's account, and is due for twelve months.
  db::insert(*db, rule().toCompanion(ledger));
  db->run("UPDATE \"recurring_rules\" SET \"account_id\" = ? WHERE \"name\" = '房租'", otherCash);
  RecurringRepository repo(*db);
  // Starts 2026-12, so under the fixed clock it is due for exactly one month, and that single
  // booking is the `booked == 1` below.
  repo.add(ledger, testing::expenseRule("话费", 5000, 5, "2026-12", dining, card));

  // The run books what it can and collects each refused rule with its reason instead of stopping
  // at the first one.
  const auto run = repo.runDueReport();
  EXPECT_EQ(run.booked, 1);
  ASSERT_EQ(run.refused.size(), 1u);  // once, not once per month
  EXPECT_EQ(refusedRuleMessage(run.refused[0]), "周期规则「房租」未能补记：账户不属于该账本" + id(otherCash));
  // The notices shown to the user are exactly the refused rule's message, with nothing added for
  // the rule that booked.
  EXPECT_EQ(dueRunNotices(run), std::vector<std::string>{refusedRuleMessage(run.refused[0])});
  // Only 话费's December booking was written; none of 房租's twelve months produced a transaction.
  EXPECT_EQ(count("transactions"), 1);
  // The first rule listed, 房租, has no last run month, so the refused rule is not marked as run.
  EXPECT_FALSE(repo.listAll(ledger)[0].lastRunMonth);
}

// A budget needs a positive, in-range amount and, when it names a category, one of this ledger's
// expense categories; `std::nullopt` means no category.
TEST_F(StoredRulesTest, ABudgetIsAPositiveAmountOfOneOfTheLedgersExpenseCategories) {
  BudgetRepository repo(*db);
  struct Case {
    const char* what;
    int64_t ledgerId;
    std::optional<int64_t> category;
    int64_t amount;
    std::string message;
  };
  // "No such category" and "another ledger's category" give the same words, while an income
  // category has its own text, `kNotExpense`.
  const std::vector<Case> cases = {
      {"amount 0", ledger, std::nullopt, 0, "金额必须大于 0"},
      {"a negative amount", ledger, dining, -100, "金额必须大于 0"},
      {"past the bound", ledger, std::nullopt, kMaxAmountMinor + 1, kAmountOutOfRange},
      {"another ledger's category", ledger, otherDining, 100, "分类不存在或不属于该账本" + id(otherDining)},
      {"no such category", ledger, 9999, 100, "分类不存在或不属于该账本" + id(9999)},
      {"an income category", ledger, salary, 100, std::string(BudgetRepository::kNotExpense) + id(salary)},
      {"an unknown ledger", 9999, std::nullopt, 100, "账本不存在" + id(9999)},
  };
  // Every case goes through `upsert`, so the same checks hold whether a budget is new or replaces
  // one.
  for (const auto& c : cases)
    expectRefused(c.what, [&] { repo.upsert(c.ledgerId, c.category, c.amount); }, c.message);
  repo.upsert(ledger, dining, 80000);
  // The opened budget is passed to `saveEdit` with its old amount of 80000 and the new one; a
  // change to 0 is refused with the same words as a new budget of 0.
  const Budget stored = repo.list(ledger).at(0);
  expectRefused("saveEdit to 0", [&] { repo.saveEdit(stored, 80000, 0); }, "金额必须大于 0");
  // An upsert onto an existing budget is still bound by the maximum; replacing a row does not skip
  // the check.
  expectRefused("upsert over it past the bound", [&] { repo.upsert(ledger, dining, kMaxAmountMinor + 1); },
                kAmountOutOfRange);
}

// Account names are unique per ledger for each institution: the same name at another institution,
// or in another ledger, is a different account.
TEST_F(StoredRulesTest, ALedgerKnowsAnAccountByInstitutionAndName) {
  AccountRepository repo(*db);
  AccountDraft a = testing::accountDraft("现金A");
  const int64_t first = repo.add(ledger, a);
  // The duplicate check compares name and institution together, here both with no institution.
  expectRefused("a second 现金A", [&] { repo.add(ledger, a); }, "同名账户已存在：现金A");
  a.institution = "招商银行";
  // Same name with an institution set is accepted; the next line shows that a second 现金A at the
  // same institution is refused.
  const int64_t atBank = repo.add(ledger, a);  // another institution: another account
  expectRefused("a second 现金A at 招商银行", [&] { repo.add(ledger, a); }, "同名账户已存在：现金A");
  // Another ledger may hold its own 现金A; uniqueness is never checked across ledgers.
  repo.add(other, testing::accountDraft("现金A"));  // another ledger
  // Renaming onto a name in use is refused; keeping one's own name is not.
  AccountDraft renamed = AccountDraft::fromAccount(*repo.byId(cash));
  renamed.name = "现金A";
  // Renaming `cash` to 现金A collides with `first`, which has the same name and no institution.
  expectRefused("a rename onto 现金A", [&] { repo.update(cash, renamed); }, "同名账户已存在：现金A");
  AccountDraft moved = AccountDraft::fromAccount(*repo.byId(atBank));
  moved.institution.reset();
  // Removing the institution turns the 招商银行 account into a plain 现金A, which collides with `first`
  // just as a rename would.
  expectRefused("clearing the institution onto 现金A", [&] { repo.update(atBank, moved); }, "同名账户已存在：现金A");
  // Updating `first` without changing its name must succeed: the duplicate check leaves out the
  // row being updated.
  AccountDraft same = AccountDraft::fromAccount(*repo.byId(first));
  same.note = "零钱";
  repo.update(first, same);
  EXPECT_EQ(repo.byId(first)->note, "零钱");
  // The editor's save goes through update.
  const Account opened = *repo.byId(cash);
  // The editor's merge ends in `update`, so the collision is reported with the same text.
  expectRefused("the editor's save", [&] { repo.saveEdit(opened, AccountDraft::fromAccount(opened), renamed); },
                "同名账户已存在：现金A");
}

// The same cases run once as a new trade and once as an update of a stored trade; `save` picks
// between the two by whether `v.id` is set.
TEST_F(StoredRulesTest, ATradeObeysTheSameRulesWhoeverWritesIt) {
  struct Case {
    const char* what;
    std::function<void(TradeValues&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"blank channel", [](TradeValues& v) { v.channel = "  "; }, "请填写渠道"},
      {"blank symbol", [](TradeValues& v) { v.symbol = ""; }, "请填写代码"},
      {"blank name", [](TradeValues& v) { v.name = "\u3000"; }, "请填写名称"},
      {"quantity without price", [](TradeValues& v) { v.price = ""; }, "数量和单价要同时填写，或都留空只填成交额"},
      {"quantity 0", [](TradeValues& v) { v.quantity = "0"; }, "数量必须大于 0"},
      {"quantity not a number", [](TradeValues& v) { v.quantity = "abc"; }, "数量必须大于 0"},
      {"price without quantity", [](TradeValues& v) { v.quantity = ""; }, "数量和单价要同时填写，或都留空只填成交额"},
      {"a negative price", [](TradeValues& v) { v.price = "-1"; }, "单价必须大于 0"},
      {"price 0", [](TradeValues& v) { v.price = "0"; }, "单价必须大于 0"},
      {"a negative fee", [](TradeValues& v) { v.feeMinor = -1; }, "手续费不能为负数"},
      {"a fee past the bound", [](TradeValues& v) { v.feeMinor = kMaxAmountMinor + 1; }, kAmountOutOfRange},
      {"hold days 0", [](TradeValues& v) { v.plannedHoldDays = 0; }, "计划持有天数必须是正整数"},
      {"a stop-loss that is no number", [](TradeValues& v) { v.stopLoss = "三块"; }, "止损价必须是大于 0 的数字"},
      {"a negative stop-loss", [](TradeValues& v) { v.stopLoss = "-5"; }, "止损价必须是大于 0 的数字"},
      {"a take-profit of 0", [](TradeValues& v) { v.takeProfit = "0"; }, "止盈价必须是大于 0 的数字"},
      {"a negative amount", [](TradeValues& v) { v.amountMinor = -1; }, "成交额不能为负数"},
      {"an amount past the bound", [](TradeValues& v) { v.amountMinor = kMaxAmountMinor + 1; }, kAmountOutOfRange},
      {"a result past the bound", [](TradeValues& v) { v.realizedPnlMinor = -kMaxAmountMinor - 1; }, kAmountOutOfRange},
      {"no currency code", [](TradeValues& v) { v.currency = "美元"; }, kCurrencyCodeMessage},
      {"an unknown ledger", [](TradeValues& v) { v.ledgerId = 9999; }, "账本不存在" + id(9999)},
  };
  TradeRepository repo(*db);
  // The stored, valid trade whose id the update half of each case borrows.
  const int64_t stored = repo.save(trade());
  for (const auto& c : cases) {
    TradeValues v = trade();
    c.change(v);
    expectRefused(std::string("new: ") + c.what, [&] { repo.save(v); }, c.message);
    // With the id set, `save` targets the stored trade; the refusal must be the same and the
    // stored row unchanged.
    v.id = stored;
    expectRefused(std::string("over a stored one: ") + c.what, [&] { repo.save(v); }, c.message);
  }
  // What both writers accept: a trade by amount only, of amount 0, with no reason.
  TradeValues byAmount = trade();
  // Clearing both quantity and price together is the accepted "amount only" form, unlike clearing
  // just one of them, which the cases refuse.
  byAmount.quantity = byAmount.price = "";
  byAmount.amountMinor = 0;
  byAmount.reason.reset();
  repo.save(byAmount);
  // The first trade plus this one; none of the refused saves added a row.
  EXPECT_EQ(count("trades"), 2);
}

// The same rules read back: for each refusal a writer makes, a stored row that breaks the rule
// (in a backup made elsewhere) is refused by the check of a restore, in words naming the row.
// The rows stand in for what the writer refused ({L} the ledger, {O} another one, {cash} and
// {card} its accounts, {otherCash} the other's, {dining} and {salary} its categories, {otherDining}
// the other's).
TEST_F(StoredRulesTest, EveryRefusalOfAWriterIsARefusalOfTheBackupCheck) {
  // Each case pairs a write the repository must refuse with SQL that stores the same fault
  // directly. `fault` is the text the backup check must give, or empty when that check must accept
  // the row.
  struct Case {
    const char* what;
    std::function<void()> write;  // refused
    std::string stored;           // the row that breaks the same rule
    std::string fault;            // how the check names it; none for a row the writers keep
  };
  TransactionRepository txs(*db);
  RecurringRepository rules(*db);
  BudgetRepository budgets(*db);
  AccountRepository accounts(*db);
  TradeRepository trades(*db);
  MemoRepository memos(*db);
  FxRepository fx(*db);
  testing::MemoryKeyStore keys;
  ProviderRepository providers(*db, keys);
  AdviceRepository advice(*db);
  // A session, an action item and an account group owned by the other ledger, so trades, actions
  // and accounts can point at ids that exist but are not this ledger's.
  const int64_t otherSession = advice.createSession(other, "m", "P");
  const int64_t otherAction = advice.addAction(otherSession, "别的");
  const int64_t otherGroup = AccountGroupRepository(*db).add(AccountKind::equity, other, "别的归类");

  // A valid draft dated now: an expense on `dining`, or for a transfer `cash` to `card` with no
  // category. Cases change one field of it.
  auto tx = [&](TxType type, int64_t amount) {
    TxDraft d;
    d.type = type;
    d.amountMinor = amount;
    d.occurredAt = clock::now();
    d.accountId = cash;
    if (type == TxType::transfer) d.toAccountId = card;
    else d.categoryId = dining;
    return d;
  };
  // Returns a closure, not a result, because it is called later from the loop; `change` and `type`
  // are copied into it since the arguments are gone by then, while the repositories and ids are
  // captured by reference and live for the whole test.
  auto addTx = [&](std::function<void(TxDraft&)> change, TxType type = TxType::expense) {
    return [&, change, type] {
      // 1250 is a valid amount, so the only fault is the one that `change` adds.
      TxDraft d = tx(type, 1250);
      change(d);
      txs.add(ledger, d);
    };
  };
  // The shared start of a transaction row with id 7000; each case appends the remaining values
  // from `type` through `occurred_at`.
  const std::string txRow =
      "INSERT INTO transactions (id, ledger_id, type, amount_minor, currency, category_id, account_id, to_account_id, "
      "to_amount_minor, occurred_at) VALUES (7000, {L}, ";
  auto addRule = [&](std::function<void(RecurringDraft&)> change) {
    return [&, change] {
      RecurringDraft d = rule();
      change(d);
      rules.add(ledger, d);
    };
  };
  // The same for a recurring rule; each case supplies the columns from `name` through
  // `start_month`.
  const std::string ruleRow =
      "INSERT INTO recurring_rules (id, ledger_id, name, type, amount_minor, currency, category_id, account_id, "
      "to_account_id, day_of_month, start_month) VALUES (7000, {L}, ";
  auto saveTrade = [&](std::function<void(TradeValues&)> change) {
    return [&, change] {
      TradeValues v = trade();
      change(v);
      trades.save(v);
    };
  };
  // Inserts a valid trade with id 7000 and then changes only the named columns, so the row differs
  // from a valid one in exactly the fault under test.
  auto tradeRow = [](const std::string& changed) {
    return "INSERT INTO trades (id, ledger_id, trade_date, channel, market, symbol, name, side, quantity, price, "
           "currency, fee_minor, amount_minor) VALUES (7000, {L}, 0, '券商', 'cnFund', '510300', '沪深300', 'buy', '100', "
           "'3.5', 'CNY', 5, 35000); UPDATE trades SET " + changed + " WHERE id = 7000;";
  };
  auto addAccount = [&](std::function<void(AccountDraft&)> change) {
    return [&, change] {
      AccountDraft d = testing::accountDraft("新账户", AccountKind::equity);
      change(d);
      accounts.add(ledger, d);
    };
  };
  // Works like `tradeRow`: a minimal equity account 新账户, then an UPDATE that breaks one column.
  auto accountRow = [](const std::string& changed) {
    return "INSERT INTO accounts (id, ledger_id, kind, name) VALUES (7000, {L}, 'equity', '新账户'); UPDATE accounts SET " +
           changed + " WHERE id = 7000;";
  };
  // 51 characters, one past the 50 that account and ledger names allow.
  const std::string longName(51, 'x');
  // An empty `fault` marks faults that only the writers refuse, such as a budget of 0 or a trade
  // price of 0, which the backup check must let through.
  const std::vector<Case> cases = {
      // Transactions, whoever writes them (the editor, an import, a rule's booking, an agent).
      {"an amount of 0", addTx([](TxDraft& d) { d.amountMinor = 0; }),
       txRow + "'expense', 0, 'CNY', {dining}, {cash}, NULL, NULL, 0)", "流水 id=7000（金额必须大于 0）"},
      {"a negative amount", addTx([](TxDraft& d) { d.amountMinor = -5; }),
       txRow + "'expense', -5, 'CNY', {dining}, {cash}, NULL, NULL, 0)", "流水 id=7000（金额必须大于 0）"},
      {"an amount past the bound", addTx([](TxDraft& d) { d.amountMinor = kMaxAmountMinor + 1; }),
       txRow + "'expense', 1000000000000001, 'CNY', {dining}, {cash}, NULL, NULL, 0)",
       "流水 id=7000（金额超出范围（单笔最多 10,000,000,000,000.00））"},
      {"a transfer without its target", addTx([](TxDraft& d) { d.toAccountId.reset(); }, TxType::transfer),
       txRow + "'transfer', 100, 'CNY', NULL, {cash}, NULL, NULL, 0)", "流水 id=7000（转账需要选择转出和转入账户）"},
      {"a transfer to its own account", addTx([&](TxDraft& d) { d.toAccountId = cash; }, TxType::transfer),
       txRow + "'transfer', 100, 'CNY', NULL, {cash}, {cash}, NULL, 0)", "流水 id=7000（转出和转入不能是同一个账户）"},
      {"an arriving amount of 0", addTx([](TxDraft& d) { d.toAmountMinor = 0; }, TxType::transfer),
       txRow + "'transfer', 100, 'CNY', NULL, {cash}, {card}, 0, 0)", "流水 id=7000（转入金额必须大于 0）"},
      {"an expense without a category", addTx([](TxDraft& d) { d.categoryId.reset(); }),
       txRow + "'expense', 100, 'CNY', NULL, {cash}, NULL, NULL, 0)", "流水 id=7000（请选择分类）"},
      {"no currency code", addTx([](TxDraft& d) { d.currency = "人民币"; }),
       txRow + "'expense', 100, '人民币', {dining}, {cash}, NULL, NULL, 0)", "流水 id=7000（币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC）"},
      {"no such account", addTx([](TxDraft& d) { d.accountId = 99999; }),
       txRow + "'expense', 100, 'CNY', {dining}, 99999, NULL, NULL, 0)", "流水 id=7000（账户不存在）"},
      {"another ledger's account", addTx([&](TxDraft& d) { d.accountId = otherCash; }),
       txRow + "'expense', 100, 'CNY', {dining}, {otherCash}, NULL, NULL, 0)", "流水 id=7000（账户不属于该账本）"},
      {"a transfer into another ledger's account", addTx([&](TxDraft& d) { d.toAccountId = otherCash; }, TxType::transfer),
       txRow + "'transfer', 100, 'CNY', NULL, {cash}, {otherCash}, NULL, 0)", "流水 id=7000（账户不属于该账本）"},
      {"no such category", addTx([](TxDraft& d) { d.categoryId = 99999; }),
       txRow + "'expense', 100, 'CNY', 99999, {cash}, NULL, NULL, 0)", "流水 id=7000（分类不存在或不属于该账本）"},
      {"another ledger's category", addTx([&](TxDraft& d) { d.categoryId = otherDining; }),
       txRow + "'expense', 100, 'CNY', {otherDining}, {cash}, NULL, NULL, 0)", "流水 id=7000（分类不存在或不属于该账本）"},
      {"an income category on an expense", addTx([&](TxDraft& d) { d.categoryId = salary; }),
       txRow + "'expense', 100, 'CNY', {salary}, {cash}, NULL, NULL, 0)", "流水 id=7000（分类类型与流水类型不一致）"},
      // Recurring rules, when they are stored.
      {"a rule's amount of 0", addRule([](RecurringDraft& d) { d.amountMinor = 0; }),
       ruleRow + "'房租', 'expense', 0, 'CNY', {dining}, {cash}, NULL, 5, '2026-01')",
       "周期规则 id=7000（金额必须大于 0）"},
      {"a rule past the bound", addRule([](RecurringDraft& d) { d.amountMinor = kMaxAmountMinor + 1; }),
       ruleRow + "'房租', 'expense', 1000000000000001, 'CNY', {dining}, {cash}, NULL, 5, '2026-01')",
       "周期规则 id=7000（金额超出范围）"},
      {"a rule's blank name", addRule([](RecurringDraft& d) { d.name = " "; }),
       ruleRow + "' ', 'expense', 100, 'CNY', {dining}, {cash}, NULL, 5, '2026-01')", "周期规则 id=7000（请输入名称）"},
      {"a rule in month 13", addRule([](RecurringDraft& d) { d.startMonth = "2026-13"; }),
       ruleRow + "'房租', 'expense', 100, 'CNY', {dining}, {cash}, NULL, 5, '2026-13')",
       "周期规则 id=7000（请选择开始月份）"},
      {"a rule without a month", addRule([](RecurringDraft& d) { d.startMonth = "十二月"; }),
       ruleRow + "'房租', 'expense', 100, 'CNY', {dining}, {cash}, NULL, 5, '十二月')",
       "周期规则 id=7000（请选择开始月份）"},
      {"a rule without a currency code", addRule([](RecurringDraft& d) { d.currency = "人民币"; }),
       ruleRow + "'房租', 'expense', 100, '人民币', {dining}, {cash}, NULL, 5, '2026-01')",
       "周期规则 id=7000（币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC）"},
      {"a rule without a category", addRule([](RecurringDraft& d) { d.categoryId.reset(); }),
       ruleRow + "'房租', 'expense', 100, 'CNY', NULL, {cash}, NULL, 5, '2026-01')", "周期规则 id=7000（请选择分类）"},
      {"a rule with no such account", addRule([](RecurringDraft& d) { d.accountId = 9999; }),
       ruleRow + "'房租', 'expense', 100, 'CNY', {dining}, 9999, NULL, 5, '2026-01')", "周期规则 id=7000（账户不存在）"},
      {"a rule with another ledger's account", addRule([&](RecurringDraft& d) { d.accountId = otherCash; }),
       ruleRow + "'房租', 'expense', 100, 'CNY', {dining}, {otherCash}, NULL, 5, '2026-01')",
       "周期规则 id=7000（账户不属于该账本）"},
      {"a rule with another ledger's category", addRule([&](RecurringDraft& d) { d.categoryId = otherDining; }),
       ruleRow + "'房租', 'expense', 100, 'CNY', {otherDining}, {cash}, NULL, 5, '2026-01')",
       "周期规则 id=7000（分类不存在或不属于该账本）"},
      {"a rule with an income category", addRule([&](RecurringDraft& d) { d.categoryId = salary; }),
       ruleRow + "'房租', 'expense', 100, 'CNY', {salary}, {cash}, NULL, 5, '2026-01')",
       "周期规则 id=7000（分类类型与流水类型不一致）"},
      {"a rule's transfer to its own account",
       addRule([&](RecurringDraft& d) {
         d.type = TxType::transfer;
         d.categoryId.reset();
         d.toAccountId = cash;
       }),
       ruleRow + "'存钱', 'transfer', 100, 'CNY', NULL, {cash}, {cash}, 5, '2026-01')",
       "周期规则 id=7000（转账需要两个不同的账户）"},
      {"a rule's transfer without its target",
       addRule([&](RecurringDraft& d) {
         d.type = TxType::transfer;
         d.categoryId.reset();
       }),
       ruleRow + "'存钱', 'transfer', 100, 'CNY', NULL, {cash}, NULL, 5, '2026-01')",
       "周期规则 id=7000（转账需要两个不同的账户）"},
      {"a rule of an unknown ledger", [&] { rules.add(9999, rule()); },
       "INSERT INTO recurring_rules (id, ledger_id, name, type, amount_minor, category_id, day_of_month, start_month) "
       "VALUES (7000, 9999, '房租', 'expense', 100, NULL, 5, '2026-01')",
       "周期规则 id=7000（账本不存在）"},
      // Budgets.
      {"a budget of 0", [&] { budgets.upsert(ledger, dining, 0); },
       "INSERT INTO budgets (id, ledger_id, category_id, amount_minor) VALUES (7000, {L}, {dining}, 0)",
       ""},
      {"a negative budget", [&] { budgets.upsert(ledger, dining, -100); },
       "INSERT INTO budgets (id, ledger_id, category_id, amount_minor) VALUES (7000, {L}, {dining}, -100)",
       "预算 id=7000（金额必须大于 0）"},
      {"a budget past the bound", [&] { budgets.upsert(ledger, std::nullopt, kMaxAmountMinor + 1); },
       "INSERT INTO budgets (id, ledger_id, category_id, amount_minor) VALUES (7000, {L}, NULL, 1000000000000001)",
       "预算 id=7000（金额超出范围）"},
      {"a budget on another ledger's category", [&] { budgets.upsert(ledger, otherDining, 100); },
       "INSERT INTO budgets (id, ledger_id, category_id, amount_minor) VALUES (7000, {L}, {otherDining}, 100)",
       "预算 id=7000（分类不存在或不属于该账本）"},
      {"a budget on no such category", [&] { budgets.upsert(ledger, 99999, 100); },
       "INSERT INTO budgets (id, ledger_id, category_id, amount_minor) VALUES (7000, {L}, 99999, 100)",
       "预算 id=7000（分类不存在或不属于该账本）"},
      {"a budget on an income category", [&] { budgets.upsert(ledger, salary, 100); },
       "INSERT INTO budgets (id, ledger_id, category_id, amount_minor) VALUES (7000, {L}, {salary}, 100)",
       "预算 id=7000（预算只能设在支出分类上）"},
      {"a budget of an unknown ledger", [&] { budgets.upsert(9999, std::nullopt, 100); },
       "INSERT INTO budgets (id, ledger_id, category_id, amount_minor) VALUES (7000, 9999, NULL, 100)",
       "预算 id=7000（账本不存在）"},
      // Accounts.
      {"an account's blank name", addAccount([](AccountDraft& d) { d.name = "　"; }), accountRow("name = '　'"),
       "账户 id=7000（请输入名称）"},
      {"an account's name past 50", addAccount([&](AccountDraft& d) { d.name = longName; }),
       accountRow("name = '" + longName + "'"), "账户 id=7000（账户名最多 50 个字）"},
      {"a balance past the bound", addAccount([](AccountDraft& d) { d.balanceMinor = kMaxAmountMinor + 1; }),
       accountRow("balance_minor = 1000000000000001"), "账户 id=7000（金额超出范围）"},
      {"a negative quantity",
       addAccount([](AccountDraft& d) {
         d.quantity = " -5 ";
         d.latestPrice = "3";
       }),
       accountRow("quantity = ' -5 ', latest_price = '3'"), ""},
      {"a negative cost price", addAccount([](AccountDraft& d) { d.costPrice = "-0.01"; }),
       accountRow("cost_price = '-0.01'"), ""},
      {"a negative latest price", addAccount([](AccountDraft& d) { d.latestPrice = "-3"; }),
       accountRow("latest_price = '-3'"), ""},
      {"a negative latest price with a stock-take", [&] { accounts.setBalance(cash, 0, " -3 "); },
       accountRow("latest_price = ' -3 '"), ""},
      {"a market value past the bound",
       addAccount([](AccountDraft& d) {
         d.quantity = "1000000000000";
         d.latestPrice = "100000";
       }),
       accountRow("quantity = '1000000000000', latest_price = '100000'"), "账户 id=7000（市值超出金额范围）"},
      {"a bill day of 32",
       addAccount([](AccountDraft& d) {
         d.kind = AccountKind::liability;
         d.billDay = 32;
       }),
       accountRow("kind = 'liability', bill_day = 32"), "账户 id=7000（日期须在每月 1 到 31 日之间）"},
      {"a repayment day of 0",
       addAccount([](AccountDraft& d) {
         d.kind = AccountKind::liability;
         d.repayDay = 0;
       }),
       accountRow("kind = 'liability', repay_day = 0"), "账户 id=7000（日期须在每月 1 到 31 日之间）"},
      {"an account without a currency code", addAccount([](AccountDraft& d) { d.currency = "€"; }),
       accountRow("currency = '€'"), "账户 id=7000（币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC）"},
      {"an account in another ledger's group", addAccount([&](AccountDraft& d) { d.groupId = otherGroup; }),
       accountRow("group_id = {otherGroup}"),
       "账户 id=7000（归类不存在或不属于该账本）"},
      // Ledgers, categories and account groups: names and codes.
      {"a ledger's blank name", [&] { LedgerRepository(*db).create(" ", "CNY"); },
       "INSERT INTO ledgers (id, name) VALUES (7000, ' ')", "账本 id=7000（请输入名称）"},
      {"a ledger's name past 50", [&] { LedgerRepository(*db).create(longName, "CNY"); },
       "INSERT INTO ledgers (id, name) VALUES (7000, '" + longName + "')", "账本 id=7000（账本名最多 50 个字）"},
      {"a ledger without a currency code", [&] { LedgerRepository(*db).create("外币", "RMB1"); },
       "INSERT INTO ledgers (id, name, base_currency) VALUES (7000, '外币', 'RMB1')", "账本 id=7000（币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC）"},
      {"a category's blank name", [&] { CategoryRepository(*db).add(ledger, "  ", std::nullopt, CategoryType::expense); },
       "INSERT INTO categories (id, ledger_id, type, name) VALUES (7000, {L}, 'expense', '  ')", "分类 id=7000（请输入名称）"},
      {"a group's blank name", [&] { AccountGroupRepository(*db).add(AccountKind::cash, ledger, " "); },
       "INSERT INTO account_groups (id, ledger_id, name, base_kind) VALUES (7000, {L}, ' ', 'cash')",
       "归类 id=7000（归类名不能为空）"},
      // Trades.
      {"a trade's blank channel", saveTrade([](TradeValues& v) { v.channel = " "; }), tradeRow("channel = ' '"),
       "交易 id=7000（请填写渠道）"},
      {"a trade's blank symbol", saveTrade([](TradeValues& v) { v.symbol = ""; }), tradeRow("symbol = ''"),
       "交易 id=7000（请填写代码）"},
      {"a trade's blank name", saveTrade([](TradeValues& v) { v.name = "　"; }), tradeRow("name = '　'"),
       "交易 id=7000（请填写名称）"},
      {"a quantity without a price", saveTrade([](TradeValues& v) { v.price = ""; }), tradeRow("price = ''"),
       "交易 id=7000（数量和单价要同时填写，或都留空只填成交额）"},
      {"a quantity of 0", saveTrade([](TradeValues& v) { v.quantity = "0"; }), tradeRow("quantity = '0'"),
       ""},
      {"a quantity that is no number", saveTrade([](TradeValues& v) { v.quantity = "abc"; }), tradeRow("quantity = 'abc'"),
       "交易 id=7000（数量必须大于 0）"},
      {"a price of 0", saveTrade([](TradeValues& v) { v.price = "0"; }), tradeRow("price = '0'"),
       ""},
      {"a negative fee", saveTrade([](TradeValues& v) { v.feeMinor = -1; }), tradeRow("fee_minor = -1"),
       "交易 id=7000（手续费不能为负数）"},
      {"a fee past the bound", saveTrade([](TradeValues& v) { v.feeMinor = kMaxAmountMinor + 1; }),
       tradeRow("fee_minor = 1000000000000001"), "交易 id=7000（金额超出范围）"},
      {"hold days of 0", saveTrade([](TradeValues& v) { v.plannedHoldDays = 0; }), tradeRow("planned_hold_days = 0"),
       "交易 id=7000（计划持有天数必须是正整数）"},
      {"a stop-loss that is no number", saveTrade([](TradeValues& v) { v.stopLoss = "三块"; }),
       tradeRow("stop_loss = '三块'"), ""},
      {"a take-profit of 0", saveTrade([](TradeValues& v) { v.takeProfit = "0"; }), tradeRow("take_profit = '0'"),
       ""},
      {"a negative amount", saveTrade([](TradeValues& v) { v.amountMinor = -1; }), tradeRow("amount_minor = -1"),
       "交易 id=7000（成交额不能为负数）"},
      {"a result past the bound", saveTrade([](TradeValues& v) { v.realizedPnlMinor = -kMaxAmountMinor - 1; }),
       tradeRow("realized_pnl_minor = -1000000000000001"), "交易 id=7000（金额超出范围）"},
      {"a trade without a currency code", saveTrade([](TradeValues& v) { v.currency = "美元"; }),
       tradeRow("currency = '美元'"), "交易 id=7000（币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC）"},
      {"a trade of an unknown ledger", saveTrade([](TradeValues& v) { v.ledgerId = 9999; }), tradeRow("ledger_id = 9999"),
       "交易 id=7000（账本不存在）"},
      {"a trade on another ledger's action item", saveTrade([&](TradeValues& v) { v.adviceActionId = otherAction; }),
       tradeRow("advice_action_id = {otherAction}"), "交易 id=7000（行动项不存在或不属于该账本）"},
      // Memos, rates and model services.
      {"a memo's blank body", [&] { memos.add(ledger, MemoValues{.occurredAt = clock::now(), .body = " "}); },
       "INSERT INTO investment_memos (id, ledger_id, occurred_at, kind, body) VALUES (7000, {L}, 0, 'mindset', ' ')",
       "投资日记 id=7000（正文不能为空）"},
      {"a memo's title past 80",
       [&] { memos.add(ledger, MemoValues{.occurredAt = clock::now(), .body = "b", .title = std::string(81, 't')}); },
       "INSERT INTO investment_memos (id, ledger_id, occurred_at, kind, title, body) VALUES (7000, {L}, 0, 'mindset', '" +
           std::string(81, 't') + "', 'b')",
       "投资日记 id=7000（标题不能超过 80 字）"},
      {"a memo on another ledger's account",
       [&] { memos.add(ledger, MemoValues{.occurredAt = clock::now(), .body = "b", .accountId = otherCash}); },
       "INSERT INTO investment_memos (id, ledger_id, occurred_at, kind, body, account_id) VALUES "
       "(7000, {L}, 0, 'mindset', 'b', {otherCash})",
       "投资日记 id=7000（账户不存在或不属于该账本）"},
      {"a rate of 0", [&] { fx.upsert("USD", "0"); }, "INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '0')",
       ""},
      {"a rate past 9000", [&] { fx.upsert("USD", "10000"); },
       "INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '10000')", ""},
      {"a rate that is no number", [&] { fx.upsert("USD", "七"); },
       "INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '七')", ""},
      {"a rate of no currency", [&] { fx.upsert("美元", "7.1"); },
       "INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('美元', '7.1')", "汇率 币种=美元（币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC）"},
      {"a blank action item", [&] { advice.addAction(otherSession, " \u3000"); },
       "INSERT INTO advice_actions (id, session_id, content) VALUES (7000, {otherSession}, ' ')",
       "行动项 id=7000（行动项内容不能为空）"},
      // Refused only as a change: a row that holds it is one the writers keep (an edit of anything
      // else stores it again, earlier versions stored it), so a backup holding it passes.
      {"a transfer within one currency given another arriving amount",
       addTx([&](TxDraft& d) { d.toAmountMinor = 900; }, TxType::transfer),
       txRow + "'transfer', 1250, 'CNY', NULL, {cash}, {card}, 900, 0)", ""},
      {"a new holding on a kind without holdings", addAccount([](AccountDraft& d) {
         d.kind = AccountKind::cash;
         d.quantity = "5";
       }),
       accountRow("kind = 'cash', quantity = '5'"), ""},
      {"a blank title given to an archive", [&] { advice.rename(otherSession, "  "); },
       "INSERT INTO advice_sessions (id, ledger_id, provider_name, model, title, state) VALUES "
       "(7000, {L}, 'AI Agent', 'm', '  ', 'done')",
       ""},
      {"a model service's blank name",
       [&] { providers.add(ProviderDraft{.name = " ", .baseUrl = "https://a.example", .models = "m"}); },
       "INSERT INTO ai_providers (id, name, protocol, base_url, models) VALUES (7000, ' ', 'openai', 'https://a', 'm')",
       "模型服务 id=7000（请填写）"},
  };
  // Placeholders used in the SQL, each replaced with the id this run created. Every key is wrapped
  // in braces, so no key occurs inside another: "{O}" does not match "{otherCash}".
  const std::map<std::string, int64_t> ids = {{"{L}", ledger},       {"{O}", other},         {"{cash}", cash},
                                              {"{card}", card},       {"{otherCash}", otherCash}, {"{dining}", dining},
                                              {"{salary}", salary},   {"{otherDining}", otherDining},
                                              {"{otherAction}", otherAction}, {"{otherSession}", otherSession},
                                              {"{otherGroup}", otherGroup}};
  // Each case first proves the writer refuses the change without writing, then stores the same
  // fault by hand and asks the backup check about it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The writer refuses it, whatever its words ...
    const std::string before = testing::databaseContent(path());
    // Any exception counts as a refusal here; the exact words were already checked in the earlier
    // tests, and this loop checks only that nothing is stored.
    try {
      c.write();
      ADD_FAILURE() << "written";
    } catch (const std::exception&) {
    }
    EXPECT_EQ(testing::databaseContent(path()), before) << "something was written";
    // ... and the check of a backup refuses the row stored anyway.
    std::string sql = c.stored;
    // Each search starts again from the front; this ends because the digits put in contain no
    // brace, so a replaced key cannot appear again.
    for (const auto& [key, value] : ids)
      for (std::size_t at; (at = sql.find(key)) != std::string::npos;) sql.replace(at, key.size(), std::to_string(value));
    // A separate connection to the same file, so the hand-written row never goes through the
    // repositories.
    db::Database raw(path());
    // Foreign keys are off so rows naming ids like 9999 or 99999 can be inserted; BEGIN lets the
    // ROLLBACK below undo them, so each case starts from the fixture's state.
    raw.exec("PRAGMA foreign_keys = OFF; BEGIN");
    raw.exec(sql);
    // The check runs on the raw handle inside the open transaction, so it sees the uncommitted row
    // and no other case's.
    EXPECT_EQ(storedRowFault(raw.handle()), c.fault.empty() ? std::nullopt : std::optional(c.fault));
    // Without this rollback the row with id 7000 would stay, and the next case's insert with the
    // same id would fail.
    raw.exec("ROLLBACK");
  }
}

// A name or body of nothing but U+FEFF (with blanks or without) is blank to every writer: the door
// refuses it in the declaration's words, and the ledger's backups stay restorable.
TEST_F(StoredRulesTest, ANameOfAByteOrderMarkIsBlankAtEveryDoorAndTheBackupsStayWhole) {
  // Each write uses U+FEFF alone or with a blank, and must be refused with that table's own
  // "blank" text.
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an account's name", [&] { AccountRepository(*db).add(ledger, testing::accountDraft("\uFEFF")); }, "请输入名称"},
      {"an account group's name", [&] { AccountGroupRepository(*db).add(AccountKind::cash, ledger, " \uFEFF"); },
       "归类名不能为空"},
      {"a diary body", [&] { MemoRepository(*db).add(ledger, MemoValues{.occurredAt = clock::now(), .body = "\uFEFF"}); },
       "正文不能为空"},
      {"a recurring rule's name",
       [&] {
         RecurringDraft d = rule();
         d.name = "\uFEFF";
         RecurringRepository(*db).add(ledger, d);
       },
       "请输入名称"},
      {"a P&L channel",
       [&] {
         InvestmentPnlRepository(*db).save(
             {.assetClass = "股票", .channel = "\uFEFF", .ledgerId = ledger, .pnlMinor = 100, .year = 2026});
       },
       "请填写渠道"},
      {"a category's name", [&] { CategoryRepository(*db).add(ledger, "\uFEFF", std::nullopt, CategoryType::expense); },
       "请输入名称"},
      {"a ledger's name", [&] { LedgerRepository(*db).create("\uFEFF", "CNY"); }, "请输入名称"},
  };
  // Each case also checks that nothing was written, so no half-stored row is left for the backup
  // check to see.
  for (const Case& c : cases) expectRefused(c.what, c.write, c.message);
  // A TRUNCATE checkpoint copies the write-ahead log into the main file and empties the log, so a
  // check that reads the file at `path()` sees every committed row.
  db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // `std::nullopt` means the file passed, so these refusals left nothing in the ledger that would
  // make it fail.
  EXPECT_EQ(validateBackupFile(path()), std::nullopt);
}

// What an earlier build stored that this one reads correctly is kept but never made: a backup of a
// ledger holding it restores, an edit of anything else keeps it (at every door), and a new one is
// refused in the declaration's words.
TEST_F(StoredRulesTest, WhatAnEarlierBuildStoredIsKeptAndNeverLocksItsRow) {
  // `fund` is the equity account that gets a negative quantity and price below; `usd` is only
  // created.
  const int64_t fund = account("基金", AccountKind::equity, 0);
  const int64_t usd = account("美元卡", AccountKind::cash, 0, "USD");
  TradeRepository trades(*db);
  // `this->` is needed because the local `trade` declared on this line hides the fixture's
  // `trade()` method.
  const int64_t trade = trades.save(this->trade());
  RecurringRepository rules(*db);
  const int64_t monthly = rules.add(ledger, rule());
  TransactionRepository txs(*db);
  TxDraft lunch;
  lunch.amountMinor = 1250;
  lunch.occurredAt = clock::now();
  lunch.categoryId = dining;
  lunch.accountId = cash;
  // A valid 1250 expense on `cash` in CNY, which the raw SQL below moves to USD and gives a note
  // with U+0000.
  const int64_t paid = txs.add(ledger, lunch);
  // As earlier builds stored them (an agent's position, a trade at price 0, a rate of 0 and one
  // past the bound, a rule on the 31st, a transaction in another currency than its account's, a
  // note holding U+0000, settings no writer stores).
  db->exec("UPDATE accounts SET quantity = '-1' WHERE id = " + std::to_string(cash) + ";" +
           "UPDATE accounts SET quantity = '-5', latest_price = '-3' WHERE id = " + std::to_string(fund) + ";" +
           "UPDATE trades SET price = '0' WHERE id = " + std::to_string(trade) + ";" +
           "INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '0'), ('EUR', '20000');" +
           "UPDATE recurring_rules SET day_of_month = 31 WHERE id = " + std::to_string(monthly) + ";" +
           "UPDATE transactions SET currency = 'USD', note = 'a' || char(0) || 'b' WHERE id = " + std::to_string(paid) + ";" +
           "INSERT INTO app_settings (key, value) VALUES ('update_api_base', 'http://127.0.0.1:9'), ('fx_service_url', 'x');" +
           "PRAGMA wal_checkpoint(TRUNCATE);");
  // All of these rows must still pass the backup check, or a ledger that holds them could not be
  // restored.
  EXPECT_EQ(validateBackupFile(path()), std::nullopt);

  // An edit of anything else keeps each of them.
  AccountRepository accounts(*db);
  // A note change on each account must not re-check the stored negative quantity or price, which
  // the edit leaves untouched.
  for (const int64_t id : {cash, fund}) {
    AccountDraft d = AccountDraft::fromAccount(*accounts.byId(id));
    d.note = "改了备注";
    EXPECT_NO_THROW(accounts.update(id, d)) << id;
  }
  // The update wrote the old quantity back unchanged rather than clearing it.
  EXPECT_EQ(accounts.byId(cash)->quantity, "-1");
  {
    // The editor's merge path must also accept the rename while the account holds the stored
    // quantity of -1.
    const Account opened = *accounts.byId(cash);
    AccountDraft renamed = AccountDraft::fromAccount(opened);
    renamed.name = "零钱";
    EXPECT_NO_THROW(accounts.saveEdit(opened, AccountDraft::fromAccount(opened), renamed));
  }
  TradeValues v = TradeRepository::valuesOf(*trades.byId(trade));
  v.reason = "补记理由";
  // Only the reason changed, so the stored price of 0 is carried over and the trade saves.
  EXPECT_NO_THROW(trades.save(v));
  RecurringDraft renamed = RecurringDraft::fromRule(*rules.byId(monthly));
  renamed.name = "房租（旧）";
  // Day 31 is kept because only the name changed; a new day past 28 is refused further down.
  EXPECT_NO_THROW(rules.update(monthly, ledger, renamed));
  TxDraft noted = TxDraft::fromRecord(*txs.byId(paid));
  noted.counterparty = "食堂";
  EXPECT_NO_THROW(txs.update(paid, noted));
  // The currency that differs from the account's survives an edit of the counterparty.
  EXPECT_EQ(txs.byId(paid)->currency, "USD");
  // A stock-take on `fund`, whose stored latest price is -3, must still go through.
  EXPECT_NO_THROW(accounts.setBalance(fund, 100));  // the stock-take of a stored price below 0

  // A new one of each is refused, in the declaration's words; clearing is always allowed.
  AccountDraft lower = AccountDraft::fromAccount(*accounts.byId(cash));
  // A new negative value is refused even though the stored -1 was kept; only a change is checked.
  lower.quantity = "-2";
  expectRefused("a new quantity below 0", [&] { accounts.update(cash, lower); }, "数量不能为负");
  // Clearing the quantity is accepted even from a stored value that breaks the rule, so a user can
  // always get out of it.
  lower.quantity.reset();
  EXPECT_NO_THROW(accounts.update(cash, lower));
  // "0.0" is a different string from the stored "0" but the same number, so it counts as a new
  // price of 0; the check compares numbers, not text.
  v.price = "0.0";
  expectRefused("a new price of 0", [&] { trades.save(v); }, "单价必须大于 0");
  renamed.dayOfMonth = 30;
  expectRefused("a new day past 28", [&] { rules.update(monthly, ledger, renamed); }, "每月执行日须在 1 到 28 日之间");
  noted.currency = "EUR";
  // The text names both currencies and the account's id, here `cash`, whose currency is CNY.
  expectRefused("another currency", [&] { txs.update(paid, noted); }, "流水的币种 EUR 与账户的币种 CNY 不一致：id=" +
                                                                           std::to_string(cash));
  noted.currency = "CNY";
  // The length 3 is needed: built from the literal alone, the string would stop at the NUL and
  // hold only "c".
  noted.note = std::string("c\0d", 3);
  expectRefused("a new U+0000", [&] { txs.update(paid, noted); }, "备注不能含有空字符（U+0000）");
  // EUR is already stored at 20000 by the raw SQL, yet writing the same value again is refused.
  expectRefused("a rate past the bound", [&] { FxRepository(*db).upsert("EUR", "20000"); },
                "汇率不能大于 9000（1 单位外币折合的人民币）");
  // The backup check accepted the stored `fx_service_url`, but setting it through the repository
  // is refused as unknown.
  expectRefused("a setting no writer stores", [&] { SettingsRepository(*db).set("fx_service_url", "x"); },
                "没有这个设置项");
  // A rate outside the bounds is no rate when read: the currency counts as missing.
  FxTable rates = FxRepository(*db).loadTable();
  rates.rateOf("EUR");
  rates.rateOf("USD");
  EXPECT_EQ(rates.missing().items(), (std::vector<std::string>{"EUR", "USD"}));
  (void)usd;
}

// What no writer stores, the check refuses in words naming the row (and the door refuses it as
// a change): a tree of categories of more than two levels or mixed types, an account in a group of
// another kind, a rate that is no number, a year no calendar has, a setting out of its range.
TEST_F(StoredRulesTest, WhatNoWriterStoresIsRefusedInABackup) {
  // `meals` (餐饮) is a top-level category; `dining` is a sub-category, as the "parent that is a
  // sub-category" refusal below confirms.
  const int64_t meals = categoryId("餐饮");
  // A liability group in this ledger, so the mismatch comes from the group's kind and not from its
  // owner.
  const int64_t debts = AccountGroupRepository(*db).add(AccountKind::liability, ledger, "房贷");
  struct Case {
    const char* what;
    std::string sql;
    std::string fault;
  };
  // Kept as strings because the ids are pasted into both the SQL and the expected texts.
  const std::string m = std::to_string(meals), d = std::to_string(dining);
  // Each case breaks the stored row with one raw statement; no writer could store any of them.
  const std::vector<Case> cases = {
      {"a category that is its own parent", "UPDATE categories SET parent_id = " + m + " WHERE id = " + m,
       "分类 id=" + m + "（上级分类须是一级分类）"},
      {"a cycle", "UPDATE categories SET parent_id = " + d + " WHERE id = " + m, "分类 id=" + m + "（上级分类须是一级分类）"},
      {"a parent of the other type",
       "UPDATE categories SET parent_id = " + std::to_string(salary) + " WHERE id = " + d,
       "分类 id=" + d + "（上级分类的类型与分类类型不一致）"},
      {"a third level", "INSERT INTO categories (id, ledger_id, type, parent_id, name) VALUES (7000, {L}, 'expense', " + d + ", '早餐')",
       "分类 id=7000（上级分类须是一级分类）"},
      {"a cash account in a liability group",
       "UPDATE accounts SET group_id = " + std::to_string(debts) + " WHERE id = " + std::to_string(cash),
       "账户 id=" + std::to_string(cash) + "（账户类型与归类的类型不一致）"},
      {"a rate that is no number", "UPDATE accounts SET rate = 'abc' WHERE id = " + std::to_string(cash),
       "账户 id=" + std::to_string(cash) + "（利率请输入数字）"},
      {"a year -5", "INSERT INTO investment_pnls (id, ledger_id, year, channel, asset_class, pnl_minor) VALUES (7000, {L}, -5, 'a', 'b', 1)",
       "投资盈亏 id=7000（年份须在 1000 到 9999 之间）"},
      {"a year 99999", "INSERT INTO investment_pnls (id, ledger_id, year, channel, asset_class, pnl_minor) VALUES (7000, {L}, 99999, 'a', 'b', 1)",
       "投资盈亏 id=7000（年份须在 1000 到 9999 之间）"},
      {"a review day 99", "INSERT INTO app_settings (key, value) VALUES ('watchlist_monthly_review_day', '99')",
       "设置 名称=watchlist_monthly_review_day（每月复盘日请填 1 到 31）"},
      {"a move of -5 %", "INSERT INTO app_settings (key, value) VALUES ('watchlist_daily_move_pct', '-5')",
       "设置 名称=watchlist_daily_move_pct（单日波动阈值请填正整数）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sql = c.sql;
    // Only {L} is replaced here, and 3 is its length; the other ids are already built into each
    // statement.
    for (std::size_t at; (at = sql.find("{L}")) != std::string::npos;) sql.replace(at, 3, std::to_string(ledger));
    db::Database raw(path());
    // As in the earlier loop, foreign keys are off and the change is made inside a transaction
    // that is rolled back after the check.
    raw.exec("PRAGMA foreign_keys = OFF; BEGIN");
    raw.exec(sql);
    // Named first (a tree's broken row takes its sub-categories along).
    const auto fault = storedRowFault(raw.handle());
    // Only the start of the text is compared, because the check may go on to name further rows; a
    // cycle or a misplaced parent also makes its sub-categories faulty.
    EXPECT_EQ(fault.value_or("").substr(0, c.fault.size()), c.fault) << fault.value_or("");
    raw.exec("ROLLBACK");
  }
  // The writers refuse them in the same words.
  expectRefused("a parent that is a sub-category",
                [&] { CategoryRepository(*db).add(ledger, "早餐", dining, CategoryType::expense); },
                "上级分类须是一级分类：id=" + d);
  // An income category under the expense `meals` is refused with the parent's id in the text.
  expectRefused("a parent of the other type",
                [&] { CategoryRepository(*db).add(ledger, "奖金", meals, CategoryType::income); },
                "上级分类的类型与分类类型不一致：id=" + m);
  AccountDraft inDebt = AccountDraft::fromAccount(*AccountRepository(*db).byId(cash));
  inDebt.rate = "abc";
  // The account editor parses the rate and refuses text that is no number, as the backup check did
  // for the stored row.
  expectRefused("a rate that is no number", [&] { AccountRepository(*db).update(cash, inDebt); }, "利率请输入数字");
  // The P&L writer enforces the same four-digit year range as the backup check.
  expectRefused("a year 99999", [&] {
    InvestmentPnlRepository(*db).save({.assetClass = "股票", .channel = "券商", .ledgerId = ledger, .pnlMinor = 1, .year = 99999});
  }, "年份须在 1000 到 9999 之间");
  // Settings are checked against their own ranges as they are stored, here the monthly review day
  // of 1 to 31.
  expectRefused("a review day 99", [&] { SettingsRepository(*db).set("watchlist_monthly_review_day", "99"); },
                "每月复盘日请填 1 到 31");
}

}  // namespace
}  // namespace vellumar
