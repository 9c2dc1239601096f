// One rule set for every writer of transactions: the repository (which the window's editor and the
// agents' tools call), the bill import and the booking of recurring rules. Each hostile draft is
// refused by each writer that can express it, and nothing is written.
#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "core/money/currency_code.h"
#include "core/money/minor_units.h"
#include "core/utils/clock.h"
#include "features/import/data/import_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/recurring/recurring_test_support.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/ledger_fixture.h"

namespace vellumar {
namespace {

using testing::ScopedTz;

class TransactionWriters : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    other = LedgerRepository(*db).create("旅行", "CNY");
    // One hundredth below the bound: an income of 2.00 would take it past.
    cash = account("现金", AccountKind::cash, kMaxAmountMinor - 100);
    card = account("信用卡", AccountKind::liability, 5000);
    elsewhere = account("旅行卡", AccountKind::cash, 7000, "CNY", other);
    meals = categoryId("三餐");
    salary = categoryId("工资");
    otherMeals = testing::categoryIdByName(*db, other, "三餐");
  }

  // What a refused write must leave as it was: every transaction, balance and history row.
  std::string state() {
    std::string out;
    for (const auto& t : db::select<TxRecord>(*db, "ORDER BY id")) out += std::to_string(t.id) + "|" + std::to_string(t.amountMinor) + ";";
    for (const auto& a : db::select<Account>(*db, "ORDER BY id")) out += std::to_string(a.balanceMinor) + ",";
    return out + std::to_string(count("balance_history")) + "/" + std::to_string(count("recurring_rules"));
  }

  std::string refusalOf(const std::function<void()>& write) {
    try {
      write();
    } catch (const ArgumentError& e) {
      return e.what();
    }
    return "(written)";
  }

  TxDraft draft(TxType type, int64_t amount, std::optional<int64_t> category, std::optional<int64_t> from,
                std::optional<int64_t> to = std::nullopt) const {
    TxDraft d;
    d.type = type;
    d.amountMinor = amount;
    d.occurredAt = DateTime::local(2026, 3, 10, 12);
    d.categoryId = category;
    d.accountId = from;
    d.toAccountId = to;
    return d;
  }

  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 15, 10)};
  int64_t other = 0, cash = 0, card = 0, elsewhere = 0, meals = 0, salary = 0, otherMeals = 0;
};

TEST_F(TransactionWriters, EveryWriterRefusesTheSameHostileDrafts) {
  struct Case {
    std::string what;
    TxDraft draft;
    std::string refusal;
    // The bill import's words name the row (its second, after a good one) or the account.
    std::string importRefusal;
  };
  TxDraft badCurrency = draft(TxType::expense, 100, meals, cash);
  badCurrency.currency = "A B";
  const std::string ledgerName = db->queryText("SELECT name FROM ledgers WHERE id = ?", ledger).value();
  const std::string secondRow = "第 2 笔（2026-03-10 12:00 商户）：";
  const std::string nothing = "，未导入任何流水";
  const std::vector<Case> cases = {
      {"another ledger's account", draft(TxType::expense, 100, meals, elsewhere),
       "账户不属于该账本：id=" + std::to_string(elsewhere), "账户「旅行卡」不属于账本「" + ledgerName + "」" + nothing},
      {"another ledger's target account", draft(TxType::transfer, 100, std::nullopt, cash, elsewhere),
       "账户不属于该账本：id=" + std::to_string(elsewhere), ""},
      {"an account that is no row", draft(TxType::expense, 100, meals, 9999), "账户不存在：id=9999",
       "所选账户已不存在（id=9999）" + nothing},
      {"another ledger's category", draft(TxType::expense, 100, otherMeals, cash),
       "分类不存在或不属于该账本：id=" + std::to_string(otherMeals),
       secondRow + "分类不存在或不属于该账本：id=" + std::to_string(otherMeals)},
      {"a category of the other type", draft(TxType::expense, 100, salary, cash),
       "分类类型与流水类型不一致：id=" + std::to_string(salary),
       secondRow + "分类类型与流水类型不一致：id=" + std::to_string(salary)},
      {"a balance past the amount bound", draft(TxType::income, 200, salary, cash), kAmountOutOfRange,
       "账户「现金」：导入后余额超出范围（最多 10,000,000,000,000.00）" + nothing},
      {"a debt past the amount bound", draft(TxType::expense, kMaxAmountMinor, meals, card), kAmountOutOfRange,
       "账户「信用卡」：导入后余额超出范围（最多 10,000,000,000,000.00）" + nothing},
      {"a currency that is no code", badCurrency, kCurrencyCodeMessage, kCurrencyCodeMessage},
  };
  TransactionRepository transactions(*db);
  const int64_t stored = transactions.add(ledger, draft(TxType::expense, 100, meals, card));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = state();

    // The repository, as the editor and the agents' tools call it.
    EXPECT_EQ(refusalOf([&] { transactions.add(ledger, c.draft); }), c.refusal);
    EXPECT_EQ(refusalOf([&] { transactions.update(stored, c.draft); }), c.refusal);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(transactions.byId(stored)->accountId, card);

    // The bill import books expenses and incomes of one chosen account.
    if (c.draft.type != TxType::transfer) {
      ImportRow row;
      row.bill.time = c.draft.occurredAt;
      row.bill.type = c.draft.type;
      row.bill.amountMinor = c.draft.amountMinor;
      row.bill.counterparty = "商户";
      row.categoryId = c.draft.categoryId;
      ImportRow fine = row;
      fine.bill.type = TxType::expense;
      fine.bill.amountMinor = 1;
      fine.categoryId = meals;
      // A good row before the bad one: the import is all or nothing.
      const std::vector<ImportRow> rows = {fine, row};
      EXPECT_EQ(refusalOf([&] { ImportRepository(*db).importRows(ledger, rows, c.draft.accountId, c.draft.currency); }),
                c.importRefusal);
      EXPECT_EQ(state(), before);
    }

    // A recurring rule: refused when stored wherever its own rules can tell, nothing written;
    // stored anyway (by an older version, another program), it books nothing and the run names
    // it once; the other rules go on. (A rule cannot name an account that is no row: the table
    // refuses it.)
    if (c.draft.accountId == 9999) continue;
    RecurringDraft rule;
    rule.name = c.what;
    rule.type = c.draft.type;
    rule.amountMinor = c.draft.amountMinor;
    rule.dayOfMonth = 1;
    rule.startMonth = "2026-03";
    rule.currency = c.draft.currency;
    rule.categoryId = c.draft.categoryId;
    rule.accountId = c.draft.accountId;
    rule.toAccountId = c.draft.toAccountId;
    RecurringRepository recurring(*db);
    if (const auto refused = recurring.refusalOf(ledger, rule)) {
      EXPECT_EQ(refusalOf([&] { recurring.add(ledger, rule); }), *refused) << c.what;
      EXPECT_EQ(state(), before);
    }
    const int64_t bad = testing::insertAsFound(*db, rule.toCompanion(ledger));
    const int64_t good = recurring.add(ledger, testing::expenseRule("话费", 100, 1, "2026-03", meals));
    const auto run = recurring.runDueReport();
    EXPECT_EQ(run.booked, 1);
    ASSERT_EQ(run.refused.size(), 1u) << c.what;
    EXPECT_EQ(run.refused[0].id, bad);
    EXPECT_EQ(db::count<TxRecord>(*db, "WHERE recurring_rule_id = ?", bad), 0);
    EXPECT_FALSE(db::selectOne<RecurringRule>(*db, "WHERE id = ?", bad)->lastRunMonth);
    EXPECT_TRUE(db::selectOne<RecurringRule>(*db, "WHERE id = ?", good)->lastRunMonth);
    // The good rule's expense names no account: once it and the two rules are gone, the ledger is
    // exactly as the case found it.
    TransactionRepository(*db).remove(*db->queryInt("SELECT id FROM transactions WHERE recurring_rule_id = ?", good));
    recurring.remove(bad);
    recurring.remove(good);
    EXPECT_EQ(state(), before);
  }
}

// What a writer that passes the rules still does: a transfer names no category, and an expense of
// the ledger's own rows is booked by every writer.
TEST_F(TransactionWriters, TheLedgersOwnRowsPass) {
  TransactionRepository transactions(*db);
  const int64_t id = transactions.add(ledger, draft(TxType::transfer, 100, std::nullopt, card, cash));
  transactions.update(id, draft(TxType::expense, 300, meals, card));
  EXPECT_EQ(balance(card), 5300);
  ImportRow row;
  row.bill.time = DateTime::local(2026, 3, 2, 9);
  row.bill.amountMinor = 200;
  row.categoryId = meals;
  EXPECT_EQ(ImportRepository(*db).importRows(ledger, {row, row}, card, "CNY"), 2);
  EXPECT_EQ(balance(card), 5700);
  // A transfer that names a category anyway: it must still be the ledger's.
  EXPECT_EQ(refusalOf([&] { transactions.add(ledger, draft(TxType::transfer, 1, otherMeals, card, cash)); }),
            "分类不存在或不属于该账本：id=" + std::to_string(otherMeals));
  // A balance already past the bound (an older file) may move back towards it.
  const int64_t old = account("旧账户", AccountKind::cash, kMaxAmountMinor * 2);
  transactions.add(ledger, draft(TxType::expense, 100, meals, old));
  EXPECT_EQ(balance(old), kMaxAmountMinor * 2 - 100);
  EXPECT_EQ(refusalOf([&] { transactions.add(ledger, draft(TxType::income, 100, salary, old)); }), kAmountOutOfRange);
}

}  // namespace
}  // namespace vellumar
