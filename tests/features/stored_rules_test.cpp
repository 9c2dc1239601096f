// The rules a row obeys when it is stored, in the repository every writer passes: recurring rules,
// budgets, accounts of the same name and trades. Each refusal names what is wrong and writes
// nothing; the same rules seen through the agent's process and the window's editors are in
// tests/mcp/stored_rules_process_test.cpp and stored_rules_ui_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/money/currency_code.h"
#include "core/money/minor_units.h"
#include "core/utils/clock.h"
#include "features/account/data/account_repository.h"
#include "features/budget/data/budget_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/recurring/recurring_test_support.h"
#include "features/trade/data/trade_repository.h"
#include "support/ledger_fixture.h"
#include "support/refusal.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::refusalOf;

class StoredRulesTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    other = LedgerRepository(*db).create("另一个", "CNY");
    dining = categoryId("三餐");
    salary = categoryId("副业兼职");
    otherDining = testing::categoryIdByName(*db, other, "三餐");
    cash = account("现金", AccountKind::cash, 0);
    card = account("工资卡", AccountKind::cash, 0);
    otherCash = account("现金", AccountKind::cash, 0, "CNY", other);
  }

  // One write refused with `message`; every table it could touch holds what it held before.
  void expectRefused(const std::string& what, const std::function<void()>& write, const std::string& message) {
    const std::string before = testing::databaseContent(path());
    EXPECT_EQ(refusalOf(write), message) << what;
    EXPECT_EQ(testing::databaseContent(path()), before) << what << ": something was written";
  }

  RecurringDraft rule() { return testing::expenseRule("房租", 300000, 5, "2026-01", dining, cash); }
  TradeValues trade() { return testing::fundBuy(ledger, DateTime::local(2026, 3, 3, 10)); }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  int64_t other = 0, dining = 0, salary = 0, otherDining = 0, cash = 0, card = 0, otherCash = 0;
};

std::string id(int64_t v) { return "：id=" + std::to_string(v); }

TEST_F(StoredRulesTest, ARecurringRuleIsCheckedWhenItIsStoredNotWhenItBooks) {
  struct Case {
    const char* what;
    std::function<void(RecurringDraft&)> change;
    std::string message;
  };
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
         d.type = TxType::transfer;
         d.categoryId.reset();
         d.toAccountId = cash;
       },
       "转账需要两个不同的账户"},
      {"a transfer to another ledger's account",
       [&](RecurringDraft& d) {
         d.type = TxType::transfer;
         d.categoryId.reset();
         d.toAccountId = otherCash;
       },
       "账户不属于该账本" + id(otherCash)},
  };
  RecurringRepository repo(*db);
  const int64_t stored = repo.add(ledger, rule());
  for (const auto& c : cases) {
    RecurringDraft d = rule();
    c.change(d);
    EXPECT_EQ(repo.refusalOf(ledger, d), std::optional(c.message)) << c.what;
    expectRefused(std::string("add: ") + c.what, [&] { repo.add(ledger, d); }, c.message);
    expectRefused(std::string("update: ") + c.what, [&] { repo.update(stored, ledger, d); }, c.message);
  }
  expectRefused("an unknown ledger", [&] { repo.add(9999, rule()); }, "账本不存在" + id(9999));
  // The editor's save merges over the stored rule and passes the same door.
  const RecurringRule opened = *repo.byId(stored);
  RecurringDraft moved = rule();
  moved.accountId = otherCash;
  expectRefused("saveEdit", [&] { repo.saveEdit(opened, rule(), moved); }, "账户不属于该账本" + id(otherCash));
}

TEST_F(StoredRulesTest, ARuleThatCannotBookSaysSoOnceAndTheOthersBook) {
  // Stored before its rules were kept (or its category deleted since): it names another
  // ledger's account, and is due for twelve months.
  RecurringDraft bad = rule();
  bad.accountId = otherCash;
  db::insert(*db, bad.toCompanion(ledger));
  RecurringRepository repo(*db);
  repo.add(ledger, testing::expenseRule("话费", 5000, 5, "2026-12", dining, card));

  const auto run = repo.runDueReport();
  EXPECT_EQ(run.booked, 1);
  ASSERT_EQ(run.refused.size(), 1u);  // once, not once per month
  EXPECT_EQ(refusedRuleMessage(run.refused[0]), "周期规则「房租」未能补记：账户不属于该账本" + id(otherCash));
  EXPECT_EQ(dueRunNotices(run), std::vector<std::string>{refusedRuleMessage(run.refused[0])});
  EXPECT_EQ(count("transactions"), 1);
  EXPECT_FALSE(repo.listAll(ledger)[0].lastRunMonth);
}

TEST_F(StoredRulesTest, ABudgetIsAPositiveAmountOfOneOfTheLedgersExpenseCategories) {
  BudgetRepository repo(*db);
  struct Case {
    const char* what;
    int64_t ledgerId;
    std::optional<int64_t> category;
    int64_t amount;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"amount 0", ledger, std::nullopt, 0, "金额必须大于 0"},
      {"a negative amount", ledger, dining, -100, "不能为负数"},
      {"past the bound", ledger, std::nullopt, kMaxAmountMinor + 1, kAmountOutOfRange},
      {"another ledger's category", ledger, otherDining, 100, "分类不存在或不属于该账本" + id(otherDining)},
      {"no such category", ledger, 9999, 100, "分类不存在或不属于该账本" + id(9999)},
      {"an income category", ledger, salary, 100, std::string(BudgetRepository::kNotExpense) + id(salary)},
      {"an unknown ledger", 9999, std::nullopt, 100, "账本不存在" + id(9999)},
  };
  for (const auto& c : cases)
    expectRefused(c.what, [&] { repo.upsert(c.ledgerId, c.category, c.amount); }, c.message);
  repo.upsert(ledger, dining, 80000);
  const Budget stored = repo.list(ledger).at(0);
  expectRefused("saveEdit to 0", [&] { repo.saveEdit(stored, 80000, 0); }, "金额必须大于 0");
  expectRefused("upsert over it past the bound", [&] { repo.upsert(ledger, dining, kMaxAmountMinor + 1); },
                kAmountOutOfRange);
}

TEST_F(StoredRulesTest, ALedgerKnowsAnAccountByInstitutionAndName) {
  AccountRepository repo(*db);
  AccountDraft a = testing::accountDraft("现金A");
  const int64_t first = repo.add(ledger, a);
  expectRefused("a second 现金A", [&] { repo.add(ledger, a); }, "同名账户已存在：现金A");
  a.institution = "招商银行";
  const int64_t atBank = repo.add(ledger, a);  // another institution: another account
  expectRefused("a second 现金A at 招商银行", [&] { repo.add(ledger, a); }, "同名账户已存在：现金A");
  repo.add(other, testing::accountDraft("现金A"));  // another ledger
  // Renaming onto a name in use is refused; keeping one's own name is not.
  AccountDraft renamed = AccountDraft::fromAccount(*repo.byId(cash));
  renamed.name = "现金A";
  expectRefused("a rename onto 现金A", [&] { repo.update(cash, renamed); }, "同名账户已存在：现金A");
  AccountDraft moved = AccountDraft::fromAccount(*repo.byId(atBank));
  moved.institution.reset();
  expectRefused("clearing the institution onto 现金A", [&] { repo.update(atBank, moved); }, "同名账户已存在：现金A");
  AccountDraft same = AccountDraft::fromAccount(*repo.byId(first));
  same.note = "零钱";
  repo.update(first, same);
  EXPECT_EQ(repo.byId(first)->note, "零钱");
  // The editor's save goes through update.
  const Account opened = *repo.byId(cash);
  expectRefused("the editor's save", [&] { repo.saveEdit(opened, AccountDraft::fromAccount(opened), renamed); },
                "同名账户已存在：现金A");
}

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
  const int64_t stored = repo.save(trade());
  for (const auto& c : cases) {
    TradeValues v = trade();
    c.change(v);
    expectRefused(std::string("new: ") + c.what, [&] { repo.save(v); }, c.message);
    v.id = stored;
    expectRefused(std::string("over a stored one: ") + c.what, [&] { repo.save(v); }, c.message);
  }
  // What both writers accept: a trade by amount only, of amount 0, with no reason.
  TradeValues byAmount = trade();
  byAmount.quantity = byAmount.price = "";
  byAmount.amountMinor = 0;
  byAmount.reason.reset();
  repo.save(byAmount);
  EXPECT_EQ(count("trades"), 2);
}

}  // namespace
}  // namespace vellumar
