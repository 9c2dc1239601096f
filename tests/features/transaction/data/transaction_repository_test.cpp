/*
 * Tests the transaction repository against the database that the LedgerTest fixture provides. It
 * covers adding, updating, removing, listing and watching transactions, and checks how each write
 * moves account balances and the current month's balance_history row. Every test runs under a
 * fixed clock (2026-12-14 10:00) and the Asia/Shanghai zone, so dates and month keys are stable.
 * The fixture's helpers build expense, income and transfer drafts, and table-driven cases compare
 * each account's balance before and after an edit. The last tests push balances to the amount
 * bound and the int64 limits and check the free functions mergeEffects, negateEffect and
 * balanceEffect directly.
 */
#include "features/transaction/data/transaction_repository.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/db/row_edit.h"
#include "core/errors.h"
#include "core/money/minor_units.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "support/ledger_fixture.h"

namespace vellumar {
namespace {

using testing::ScopedTz;

// Shared fixture: it pins time and zone for the test's lifetime and builds drafts that differ only
// in the fields each test cares about.
class TransactionRepositoryTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    // The base setup runs first so that db and ledger exist before the category lookups below.
    LedgerTest::SetUp();
    meals = categoryId("三餐");
    salary = categoryId("副业兼职");
  }

  // Returns the balance_history value of one account for the month of clock::now(), which the
  // fixed clock holds in 2026-12, or nullopt when no row for that month exists.
  std::optional<int64_t> history(int64_t id) {
    return db->queryInt("SELECT \"value_minor\" FROM \"balance_history\" WHERE \"account_id\" = ? AND \"month\" = ?",
                        id, monthKey(clock::now()));
  }

  // The default time lies in the same month as the fixed clock; passing nullopt for from gives a
  // draft that touches no account.
  TxDraft expense(int64_t amount, std::optional<int64_t> from, DateTime at = DateTime::local(2026, 12, 3, 12)) {
    TxDraft d;
    d.type = TxType::expense;
    d.amountMinor = amount;
    d.occurredAt = at;
    d.categoryId = meals;
    d.accountId = from;
    return d;
  }
  // Built from expense(), then given the income category, because a category of the other type is
  // refused.
  TxDraft income(int64_t amount, std::optional<int64_t> to) {
    TxDraft d = expense(amount, to);
    d.type = TxType::income;
    d.categoryId = salary;
    return d;
  }
  // A transfer names no category; arriving becomes toAmountMinor, the amount credited to the
  // target when it differs from what leaves.
  TxDraft transfer(int64_t amount, int64_t from, int64_t to, std::optional<int64_t> arriving = std::nullopt) {
    TxDraft d = expense(amount, from);
    d.type = TxType::transfer;
    d.categoryId.reset();
    d.toAccountId = to;
    d.toAmountMinor = arriving;
    return d;
  }

  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  // Filled in SetUp; they stay 0 only if a lookup fails.
  int64_t meals = 0, salary = 0;
};

// Traced: card starts at 0, so the 2500 expense makes the debt 2500. The 100000 transfer takes
// cash from 500000 to 400000 and lowers the card to 2500 - 100000 = -97500. The USD transfer takes
// usd from 10000 to 9900 and credits cash with 720, giving 400720.
TEST_F(TransactionRepositoryTest, AddStoresRowAndMovesBalances) {
  TransactionRepository repo(*db);
  const int64_t cash = account("现金", AccountKind::cash, 500000);
  const int64_t card = account("信用卡", AccountKind::liability, 0);
  const int64_t usd = account("美元", AccountKind::cash, 10000, "USD");

  // On a liability an expense adds to the balance instead of subtracting.
  const int64_t id = repo.add(ledger, expense(2500, card));
  EXPECT_EQ(balance(card), 2500);  // the debt grows
  EXPECT_EQ(history(card), 2500);

  // Money into a liability reduces the debt, and the balance may go below zero.
  repo.add(ledger, transfer(100000, cash, card));
  EXPECT_EQ(balance(cash), 400000);
  EXPECT_EQ(balance(card), 2500 - 100000);

  // The draft's currency must match its source account; the arriving 720, not the 100, is what
  // lands in cash.
  TxDraft fx = transfer(100, usd, cash, 720);
  fx.currency = "USD";
  repo.add(ledger, fx);
  EXPECT_EQ(balance(usd), 9900);
  EXPECT_EQ(balance(cash), 400720);
  EXPECT_EQ(history(cash), 400720);

  // value() throws if the row were missing, so this line also asserts that the add stored it.
  const auto row = repo.byId(id).value();
  EXPECT_EQ(row.ledgerId, ledger);
  EXPECT_EQ(row.type, TxType::expense);
  EXPECT_EQ(row.accountId, card);
  EXPECT_EQ(row.categoryId, meals);
  EXPECT_EQ(row.occurredAt, DateTime::local(2026, 12, 3, 12));
}

// With no account, the add writes only the transaction row: no balance moves and no month history
// is created.
TEST_F(TransactionRepositoryTest, AddWithoutAccountMovesNothingAndTrimsTexts) {
  TransactionRepository repo(*db);
  TxDraft d = expense(990, std::nullopt);
  // Only spaces and an ideographic space: trimming leaves nothing, so the note is stored as null.
  d.note = " \u3000 ";
  d.counterparty = "  沙县小吃 ";
  const int64_t id = repo.add(ledger, d);
  const auto row = repo.byId(id).value();
  EXPECT_EQ(row.note, std::nullopt);
  EXPECT_EQ(row.counterparty, "沙县小吃");
  EXPECT_EQ(count("balance_history"), 0);
}

// Both refusals below happen before any write, so the row count, the balance and the history all
// stay at their starting values.
TEST_F(TransactionRepositoryTest, AddIsAllOrNothing) {
  TransactionRepository repo(*db);
  const int64_t cash = account("现金", AccountKind::cash, 500000);
  TxDraft bad = expense(2500, cash);
  bad.categoryId = 999999;  // no row: refused with the agents' words before the insert
  // thrownText returns the ArgumentError message, or "added" when nothing was thrown.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { repo.add(ledger, bad); }, "added"), "分类不存在或不属于该账本：id=999999");
  EXPECT_EQ(count("transactions"), 0);
  EXPECT_EQ(balance(cash), 500000);
  EXPECT_EQ(count("balance_history"), 0);

  // A refused draft never reaches the database.
  try {
    // The amount is 0 and both accounts are the same; the amount message wins, so the amount is
    // checked first.
    repo.add(ledger, transfer(0, cash, cash));
    FAIL() << "no error";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "金额必须大于 0");
  }
  EXPECT_EQ(count("transactions"), 0);
}

// A liability of 10000 receiving an income of 1234 drops to 8766, and the month's history row
// carries the same value.
TEST_F(TransactionRepositoryTest, IncomeIntoLiabilityLowersItAndWritesHistory) {
  TransactionRepository repo(*db);
  const int64_t card = account("信用卡", AccountKind::liability, 10000);
  repo.add(ledger, income(1234, card));
  EXPECT_EQ(balance(card), 10000 - 1234);
  EXPECT_EQ(history(card), 10000 - 1234);
}


// Amounts in hundredths; A and B are asset accounts, L a liability.
TEST_F(TransactionRepositoryTest, UpdateAndDeleteTable) {
  // One edit scenario. stored builds the draft added first. next builds the edit, where nullopt
  // means delete. deltas lists the net change of each touched account; unlisted accounts must not
  // change. written is the order in which account rows get updated.
  struct Case {
    const char* name;
    std::function<TxDraft(int64_t a, int64_t b, int64_t l)> stored;
    std::function<std::optional<TxDraft>(int64_t a, int64_t b, int64_t l)> next;  // nothing: delete
    std::vector<std::pair<char, int64_t>> deltas;  // expected change per account after the edit
    std::vector<char> written;                     // accounts whose balance row is rewritten, in order
  };
  // Another expense category of the ledger (a category of the other type is refused).
  const int64_t other = *db->queryInt("SELECT id FROM categories WHERE ledger_id = ? AND type = 'expense' AND id <> ? "
                                      "ORDER BY id LIMIT 1",
                                      ledger, meals);
  // Only the note, the date (still inside the fixed month) and the category change; the money is
  // untouched, so no balance may be rewritten.
  auto same = [this, other](int64_t a, int64_t, int64_t) {
    TxDraft d = expense(10000, a, DateTime::local(2026, 12, 5, 8));
    d.note = "另一个备注";
    d.categoryId = other;  // another category only
    return std::optional<TxDraft>(d);
  };
  // Traced examples: "more money" reverses 10000 and applies 15000, a net -5000 on A. "expense to
  // income" gives +10000 back and then +10000 more, so +20000. "arriving amount dropped" takes
  // back the 720 credited to B and applies the plain 100, so -620. A nets 0 in that case and is
  // not written at all.
  const Case cases[] = {
      {"more money", [this](auto a, auto, auto) { return expense(10000, a); },
       [this](auto a, auto, auto) { return std::optional(expense(15000, a)); }, {{'A', -5000}}, {'A'}},
      {"other account", [this](auto a, auto, auto) { return expense(10000, a); },
       [this](auto, auto b, auto) {
         TxDraft d = expense(10000, b);
         // B holds USD, so moving the expense onto B needs the USD currency or the draft is
         // refused.
         d.currency = "USD";  // a transaction is in its account's currency
         return std::optional(d);
       },
       {{'A', 10000}, {'B', -10000}}, {'A', 'B'}},
      {"expense to income", [this](auto a, auto, auto) { return expense(10000, a); },
       [this](auto a, auto, auto) { return std::optional(income(10000, a)); }, {{'A', 20000}}, {'A'}},
      {"only note, date and category", [this](auto a, auto, auto) { return expense(10000, a); }, same, {}, {}},
      {"liability smaller expense", [this](auto, auto, auto l) { return expense(10000, l); },
       [this](auto, auto, auto l) { return std::optional(expense(8000, l)); }, {{'L', -2000}}, {'L'}},
      {"delete transfer into liability", [this](auto a, auto, auto l) { return transfer(10000, a, l); },
       [](auto, auto, auto) { return std::optional<TxDraft>(); }, {{'A', 10000}, {'L', 10000}}, {'A', 'L'}},
      // Cross-currency: the stored arriving amount is reversed, the draft's (else its amount) applied.
      {"arriving amount changed", [this](auto a, auto b, auto) { return transfer(100, a, b, 720); },
       [this](auto a, auto b, auto) { return std::optional(transfer(100, a, b, 800)); }, {{'B', 80}}, {'B'}},
      {"arriving amount dropped", [this](auto a, auto b, auto) { return transfer(100, a, b, 720); },
       [this](auto a, auto b, auto) { return std::optional(transfer(100, a, b)); }, {{'B', -620}}, {'B'}},
      {"no account at all", [this](auto, auto, auto) { return expense(10000, std::nullopt); },
       [this](auto, auto, auto) { return std::optional(expense(20000, std::nullopt)); }, {}, {}},
  };
  // One repository serves every round; each round makes new accounts whose names carry the round
  // number so they stay distinct.
  TransactionRepository repo(*db);
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    const int64_t a = account("A" + std::to_string(round), AccountKind::cash, 100000);
    // B keeps another currency, so a transfer into it keeps its arriving amount.
    const int64_t b = account("B" + std::to_string(round), AccountKind::cash, 100000, "USD");
    const int64_t l = account("L" + std::to_string(round), AccountKind::liability, 100000);
    const std::map<char, int64_t> ids{{'A', a}, {'B', b}, {'L', l}};
    // Balances are snapshotted after the add, so the deltas measure only the edit.
    const int64_t id = repo.add(ledger, c.stored(a, b, l));
    std::map<char, int64_t> before;
    for (auto [k, v] : ids) before[k] = balance(v);
    // Record which balances the edit writes, in order.
    std::vector<char> written;
    // IF NOT EXISTS lets the loop reuse the temp table and trigger; the DELETE clears the previous
    // round's log.
    db->exec("CREATE TEMP TABLE IF NOT EXISTS seen(id INTEGER)");
    db->exec("DELETE FROM seen");
    // The trigger logs each UPDATE of an account row, so rowid order in seen is the order in which
    // the repository wrote the balances.
    db->exec("CREATE TEMP TRIGGER IF NOT EXISTS seen_accounts AFTER UPDATE ON main.accounts "
             "BEGIN INSERT INTO seen VALUES (NEW.id); END");
    const int64_t historyBefore = count("balance_history");
    // A missing next means the case deletes instead of updating.
    if (auto next = c.next(a, b, l)) repo.update(id, *next); else repo.remove(id);
    auto st = db->prepare("SELECT id FROM seen ORDER BY rowid");
    while (st.step())
      for (auto [k, v] : ids)
        if (v == st.columnInt64(0)) written.push_back(k);
    EXPECT_EQ(written, c.written);
    for (auto [k, v] : ids) {
      int64_t expected = 0;
      for (auto [dk, dv] : c.deltas)
        if (dk == k) expected = dv;
      // An account absent from deltas must end exactly where it started.
      EXPECT_EQ(balance(v) - before[k], expected) << k;
    }
    // An edit that writes no balance must not add a history row either.
    if (c.written.empty()) {
      EXPECT_EQ(count("balance_history"), historyBefore);
    }
    // Each rewritten account's current-month history row must hold its new balance.
    for (char k : c.written) EXPECT_EQ(history(ids.at(k)), balance(ids.at(k))) << k;
  }
}

// Update replaces every draft column with the new draft's value, so fields the new draft leaves
// empty are stored as null. The ledger and the creation time stay as they were.
TEST_F(TransactionRepositoryTest, UpdateRewritesEveryColumnButKeepsLedgerAndCreation) {
  TransactionRepository repo(*db);
  const int64_t a = account("A", AccountKind::cash, 0, "USD");
  TxDraft d = expense(500, a);
  d.currency = "USD";
  d.note = "午饭";
  d.counterparty = "食堂";
  d.recurringRuleId = 7;
  const int64_t id = repo.add(ledger, d);
  const TxRecord stored = repo.byId(id).value();
  // fromRecord must give back the same draft that was added. Field order: type, amount, time,
  // currency, category, account, target, arriving, note, counterparty, rule id.
  EXPECT_EQ(TxDraft::fromRecord(stored), (TxDraft{TxType::expense, 500, d.occurredAt, "USD", meals, a,
                                                   std::nullopt, std::nullopt, "午饭", "食堂", 7}));
  TxDraft next = transfer(300, a, account("B", AccountKind::cash, 0), 200);
  next.currency = "USD";
  repo.update(id, next);
  const TxRecord row = repo.byId(id).value();
  EXPECT_EQ(row.ledgerId, stored.ledgerId);
  EXPECT_EQ(row.createdAt, stored.createdAt);
  EXPECT_EQ(row.categoryId, std::nullopt);
  EXPECT_EQ(row.note, std::nullopt);
  EXPECT_EQ(row.counterparty, std::nullopt);
  EXPECT_EQ(row.recurringRuleId, std::nullopt);
  EXPECT_EQ(row.currency, "USD");
  EXPECT_EQ(row.toAmountMinor, 200);
  // Traced: a balance of 0 drops to -500 after the expense. The update returns the 500 and sends
  // 300 out, leaving -300.
  EXPECT_EQ(balance(a), -300);  // +500 back, -300 out
}

// A transfer within one currency that an earlier build stored with an arriving amount of its own:
// 200.00 left A, 199.00 arrived in B. An update that leaves the money alone (the editor's save of
// a note, an agent's partial update) keeps the row's arriving amount and every balance; one that
// changes the amount, an account or the arriving amount stores it as a new write would.
TEST_F(TransactionRepositoryTest, AnEarlierBuildsArrivingAmountStaysUntilTheMoneyIsEdited) {
  // Per the comment above: a same-currency transfer stored with its own arriving amount.
  TransactionRepository repo(*db);
  const int64_t a = account("A", AccountKind::cash, 80000);
  const int64_t b = account("B", AccountKind::cash, 19900);
  const int64_t c = account("C", AccountKind::cash, 0);
  // Resets everything to that state: 200.00 left A and 199.00 arrived in B, with A at 80000, B at
  // 19900 and C at 0. The row is inserted by raw SQL, past the repository's checks. It returns the
  // only row as a draft; an empty clause selects all rows.
  auto stored = [&] {
    db->exec("DELETE FROM \"transactions\"");
    db->exec("UPDATE \"accounts\" SET \"balance_minor\" = CASE \"name\" WHEN 'A' THEN 80000 WHEN 'B' THEN 19900 "
             "ELSE 0 END");
    db->exec("INSERT INTO \"transactions\" (\"ledger_id\", \"type\", \"amount_minor\", \"currency\", "
             "\"account_id\", \"to_account_id\", \"to_amount_minor\", \"occurred_at\", \"note\") VALUES (" +
             std::to_string(ledger) + ", 'transfer', 20000, 'CNY', " + std::to_string(a) + ", " + std::to_string(b) +
             ", 19900, " + std::to_string(DateTime::local(2026, 12, 3, 12).seconds()) + ", '手续费 1 元')");
    return TxDraft::fromRecord(db::select<TxRecord>(*db, "").at(0));
  };
  // arriving is the toAmountMinor expected after the update; a, b and c are the expected final
  // balances.
  struct Case {
    const char* name;
    std::function<void(TxDraft&)> edit;
    std::optional<int64_t> arriving;
    int64_t a, b, c;
  };
  // Traced for "the amount": A gets 20000 back and loses 30000, ending at 70000. B loses the
  // stored 19900 and gains 30000, because the arriving amount is dropped. For "the target
  // account", B goes back to 0 and C receives 20000.
  const Case cases[] = {
      {"the note", [](TxDraft& d) { d.note = "房租"; }, 19900, 80000, 19900, 0},
      {"the day", [](TxDraft& d) { d.occurredAt = d.occurredAt.addDays(-1); }, 19900, 80000, 19900, 0},
      {"the amount", [](TxDraft& d) { d.amountMinor = 30000; }, std::nullopt, 70000, 30000, 0},
      {"the target account", [&](TxDraft& d) { d.toAccountId = c; }, std::nullopt, 80000, 0, 20000},
      {"the arriving amount cleared", [](TxDraft& d) { d.toAmountMinor.reset(); }, std::nullopt, 80000, 20000, 0},
  };
  for (const Case& k : cases) {
    // Every case starts from the same reset row and balances.
    TxDraft d = stored();
    k.edit(d);
    // stored() deletes and reinserts the row, so its id is read again each time.
    const int64_t id = db::select<TxRecord>(*db, "").at(0).id;
    repo.update(id, d);
    EXPECT_EQ(repo.byId(id)->toAmountMinor, k.arriving) << k.name;
    EXPECT_EQ(balance(a), k.a) << k.name;
    EXPECT_EQ(balance(b), k.b) << k.name;
    EXPECT_EQ(balance(c), k.c) << k.name;
  }
  // The editor's save of a note: only the note changes.
  TxDraft opened = stored();
  const TxRecord row = db::select<TxRecord>(*db, "").at(0);
  TxDraft typed = opened;
  typed.note = "房租";
  // saveEdit takes the row as read, the draft as opened and the draft as typed; only the note
  // differs, so the arriving amount and B's balance stay.
  repo.saveEdit(row, opened, typed);
  EXPECT_EQ(repo.byId(row.id)->toAmountMinor, 19900);
  EXPECT_EQ(repo.byId(row.id)->note, "房租");
  EXPECT_EQ(balance(b), 19900);
  // A new transfer within one currency carries no arriving amount of its own: one other than what
  // leaves is refused in words (never stored without it as if it were done), the amount itself is
  // no arriving amount of its own. So is a new one an edit gives the row.
  const int64_t countBefore = count("transactions");
  // A new same-currency transfer whose arriving amount differs from its amount is refused with no
  // row written.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { repo.add(ledger, transfer(20000, a, b, 19900)); }, "added"),
            "同币种转账的转入金额须等于转出金额；手续费请另记一笔支出");
  EXPECT_EQ(count("transactions"), countBefore);
  // An arriving amount equal to the amount is not stored: toAmountMinor stays null.
  const int64_t added = repo.add(ledger, transfer(20000, a, b, 20000));
  EXPECT_EQ(repo.byId(added)->toAmountMinor, std::nullopt);
  TxDraft edit = stored();
  edit.toAmountMinor = 19000;
  const int64_t rowId = db::select<TxRecord>(*db, "").at(0).id;
  // Setting a different arriving amount on the old row is refused the same way, and the row keeps
  // its 19900.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { repo.update(rowId, edit); }, "updated"),
            "同币种转账的转入金额须等于转出金额；手续费请另记一笔支出");
  EXPECT_EQ(repo.byId(rowId)->toAmountMinor, 19900);
}

TEST_F(TransactionRepositoryTest, RefusedOrMissingUpdatesChangeNothing) {
  TransactionRepository repo(*db);
  const int64_t a = account("A", AccountKind::cash, 100000);
  const int64_t id = repo.add(ledger, expense(1000, a));
  // Zero amount and the same account on both sides: the amount check fires first.
  TxDraft bad = transfer(0, a, a);
  try {
    repo.update(id, bad);
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "金额必须大于 0");
  }
  // With the amount valid, the same-account check is the one that fires.
  bad.amountMinor = 5;
  try {
    repo.update(id, bad);
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "转出和转入不能是同一个账户");
  }
  // An id with no row throws RowReadError instead of inserting.
  EXPECT_THROW(repo.update(id + 100, expense(1, a)), db::RowReadError);
  EXPECT_EQ(repo.byId(id)->amountMinor, 1000);
  // 100000 minus the 1000 expense: none of the refused updates moved the balance.
  EXPECT_EQ(balance(a), 99000);
}

// A reversal reads the account's kind at the time of the edit, not the kind it had when the row
// was written.
TEST_F(TransactionRepositoryTest, ReversalUsesCurrentKindsAndSkipsMissingAccounts) {
  TransactionRepository repo(*db);
  const int64_t a = account("A", AccountKind::cash, 100000);
  const int64_t b = account("B", AccountKind::cash, 0);
  const int64_t id = repo.add(ledger, expense(1000, a));
  EXPECT_EQ(balance(a), 99000);
  // The account became a liability: deleting the old expense now lowers it by the amount.
  db->run("UPDATE accounts SET kind = 'liability' WHERE id = ?", a);
  repo.remove(id);
  EXPECT_EQ(balance(a), 98000);

  // A vanished account of a transfer is skipped; the other side is still adjusted.
  const int64_t t = repo.add(ledger, transfer(500, a, b));
  // Foreign keys are turned off so an account still named by a transaction can be deleted.
  db->exec("PRAGMA foreign_keys = OFF");
  db->run("DELETE FROM accounts WHERE id = ?", a);
  db->exec("PRAGMA foreign_keys = ON");
  repo.remove(t);
  // B received 500 from the transfer and gives it back on removal, ending at 0 even though A is
  // gone.
  EXPECT_EQ(balance(b), 0);
  EXPECT_FALSE(repo.byId(t));
}

// Removing a row that is already gone changes nothing and sends no change notification.
TEST_F(TransactionRepositoryTest, DeletingTwiceIsANoOp) {
  TransactionRepository repo(*db);
  const int64_t a = account("A", AccountKind::cash, 100000);
  const int64_t id = repo.add(ledger, expense(1000, a));
  int notifications = 0;
  // The callback runs once per committed change set, for as long as sub is held.
  auto sub = db->subscribe([&](const db::ChangeSet&) { ++notifications; });
  repo.remove(id);
  EXPECT_EQ(balance(a), 100000);
  EXPECT_EQ(notifications, 1);
  EXPECT_NO_THROW(repo.remove(id));
  EXPECT_EQ(balance(a), 100000);
  EXPECT_EQ(notifications, 1);
}

// The window's delete goes only over the row as the person saw it when they confirmed.
TEST_F(TransactionRepositoryTest, ADeleteOverAShownRowRefusesARowChangedSince) {
  TransactionRepository repo(*db);
  const int64_t a = account("A", AccountKind::cash, 100000);
  const int64_t id = repo.add(ledger, expense(3000, a));
  const TxRecord shown = *repo.byId(id);
  // Another program makes it 50.00 (and moves the balance with it) after the row was shown.
  TxDraft changed = TxDraft::fromRecord(shown);
  changed.amountMinor = 5000;
  // The balance drops from 97000 (after the 3000 expense) to 95000.
  repo.update(id, changed);
  try {
    repo.removeShown(shown);
    ADD_FAILURE() << "deleted a row changed since it was shown";
  } catch (const RowChangedError& e) {
    EXPECT_STREQ(e.what(), "流水已被其他程序修改，未删除");
    // gone() is false because the row still exists; it was only changed.
    EXPECT_FALSE(e.gone());
  }
  EXPECT_TRUE(repo.byId(id).has_value());
  EXPECT_EQ(balance(a), 95000);
  // Shown as it is now, it goes, and its effect with it; gone already, nothing happens.
  repo.removeShown(*repo.byId(id));
  EXPECT_FALSE(repo.byId(id).has_value());
  EXPECT_EQ(balance(a), 100000);
  // A stale record of a row that is already deleted is a no-op, not an error.
  EXPECT_NO_THROW(repo.removeShown(shown));
  EXPECT_EQ(balance(a), 100000);
}

TEST_F(TransactionRepositoryTest, ListBoundsOrderTypeAndKeyword) {
  TransactionRepository repo(*db);
  const int64_t a = account("A", AccountKind::cash, 0);
  const int64_t b = account("B", AccountKind::cash, 0);
  // A transfer is built with the default time and then given at, so every row follows the dates
  // passed below.
  auto add = [&](DateTime at, const char* note, const char* who, TxType type = TxType::expense) {
    TxDraft d = type == TxType::transfer ? transfer(100, a, b) : expense(100, a, at);
    d.occurredAt = at;
    if (note) d.note = note;
    if (who) d.counterparty = who;
    return repo.add(ledger, d);
  };
  const int64_t first = add(DateTime::local(2026, 11, 1), "午饭", nullptr);
  add(DateTime::local(2026, 12, 1), "下个月", nullptr);
  // One second before the lower bound, and the row above sits exactly on the upper bound: both
  // fall outside a half-open [from, to) window.
  add(DateTime::local(2026, 10, 31, 23, 59, 59), "上个月", nullptr);
  const int64_t s1 = add(DateTime::local(2026, 11, 15, 12), "a_b", "Coffee Shop");
  const int64_t s2 = add(DateTime::local(2026, 11, 15, 12), "aXb", nullptr);
  const int64_t pct = add(DateTime::local(2026, 11, 16), "折扣50%", nullptr);
  const int64_t five = add(DateTime::local(2026, 11, 17), "500元", nullptr);
  const int64_t tr = add(DateTime::local(2026, 11, 18), nullptr, nullptr, TxType::transfer);
  const int64_t none = add(DateTime::local(2026, 11, 19), nullptr, nullptr);

  auto ids = [&](TxFilter f) {
    std::vector<int64_t> out;
    for (const auto& r : repo.list(ledger, f)) out.push_back(r.id);
    return out;
  };
  const TxFilter month{DateTime::local(2026, 11, 1), DateTime::local(2026, 12, 1)};
  // Newest first; s1 and s2 share a timestamp and come out as s2 then s1, so equal times are
  // ordered by descending id.
  EXPECT_EQ(ids(month), (std::vector<int64_t>{none, tr, five, pct, s2, s1, first}));
  // Builds a copy of the month filter with only the keyword set.
  auto kw = [&](const char* k) { return ids(month.copyWith({.keyword = [k] { return std::optional<std::string>(k); }})); };
  // A keyword of only whitespace, including an ideographic space, filters nothing.
  EXPECT_EQ(kw("  \u3000 "), ids(month));
  EXPECT_EQ(kw("a_b"), (std::vector<int64_t>{s1}));     // "_" is no wildcard
  EXPECT_EQ(kw("50%"), (std::vector<int64_t>{pct}));    // "%" is no wildcard
  // The keyword also matches the counterparty, and ASCII letters match regardless of case.
  EXPECT_EQ(kw("COFFEE"), (std::vector<int64_t>{s1}));  // ASCII folds
  EXPECT_EQ(kw(" 午饭 "), (std::vector<int64_t>{first}));
  // A lone backslash matches nothing, since no note or counterparty contains one.
  EXPECT_EQ(kw("\\"), (std::vector<int64_t>{}));
  EXPECT_EQ(ids(month.copyWith({.type = [] { return std::optional(TxType::transfer); }})),
            (std::vector<int64_t>{tr}));
  // Another ledger sees nothing.
  EXPECT_TRUE(repo.list(ledger + 1, month).empty());
}

// A watcher publishes an initial result on listen and a recomputed one after each committed write
// to transactions.
TEST_F(TransactionRepositoryTest, WatcherFollowsTransactionWrites) {
  TransactionRepository repo(*db);
  const int64_t a = account("A", AccountKind::cash, 0);
  const TxFilter month{DateTime::local(2026, 12, 1), DateTime::local(2027, 1, 1)};
  auto watcher = repo.watch(ledger, month);
  std::vector<std::size_t> sizes;
  // The first entry, 0, is the empty month delivered on listen.
  auto sub = watcher->listen([&](const TxListWatcher::Result& r) { sizes.push_back(r.value->size()); });
  const int64_t id = repo.add(ledger, expense(100, a));
  // A row outside the window still triggers a recompute; the size stays 1.
  repo.add(ledger, expense(100, a, DateTime::local(2026, 1, 1)));  // outside: recomputed, same size
  {
    // An enclosing transaction holds back notifications; leaving the scope without a commit rolls
    // the remove back.
    db::Transaction tx(*db);
    repo.remove(id);
    // nothing reaches the listener before the outer commit
    EXPECT_EQ(sizes.size(), 3u);
  }  // rolled back
  // A write that touches only accounts triggers no recompute, so the sizes stay at three entries.
  db->setAccountBalance(a, 5);  // a write to other tables only
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, 1}));
}

}  // namespace
}  // namespace vellumar

namespace vellumar {
namespace {

// The int64 limits, beyond the amount bound kMaxAmountMinor.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Balances at and past the amount bound and the int64 limits: the write is refused with "金额超出范围"
// and nothing of it is stored (neither the row nor any balance nor the month's history).
TEST_F(TransactionRepositoryTest, BalancesPastTheInt64LimitsAreRefusedAndNothingIsWritten) {
  // expectedBalance set means the write must succeed with that balance; nullopt means it must be
  // refused, leaving everything as it was.
  struct Case {
    const char* name;
    AccountKind kind;
    int64_t start;
    TxType type;
    int64_t amount;
    std::optional<int64_t> expectedBalance;  // nothing: refused
  };
  // Traced: kMaxAmountMinor - 100 plus 100 lands exactly on the bound and passes; plus 101 is
  // refused. From kMax - 100, any income is refused even where no overflow occurs, but an expense
  // of 100 moving back down to kMax - 200 passes.
  const Case cases[] = {
      {"income up to the bound", AccountKind::cash, kMaxAmountMinor - 100, TxType::income, 100, kMaxAmountMinor},
      {"income one past the bound", AccountKind::cash, kMaxAmountMinor - 100, TxType::income, 101, std::nullopt},
      {"expense down to the negative bound", AccountKind::cash, 100 - kMaxAmountMinor, TxType::expense, 100,
       -kMaxAmountMinor},
      {"expense one past the negative bound", AccountKind::cash, 100 - kMaxAmountMinor, TxType::expense, 101,
       std::nullopt},
      // Before, a balance could grow to the largest int64 and be stored, and net worth then failed
      // for the whole ledger: a balance already past the bound may not move further out.
      {"income up to the largest balance", AccountKind::cash, kMax - 100, TxType::income, 100, std::nullopt},
      {"income one past the largest balance", AccountKind::cash, kMax - 100, TxType::income, 101, std::nullopt},
      {"expense down to the smallest balance", AccountKind::cash, kMin + 100, TxType::expense, 100, std::nullopt},
      {"expense one past the smallest balance", AccountKind::cash, kMin + 100, TxType::expense, 101, std::nullopt},
      {"expense back towards the bound", AccountKind::cash, kMax - 100, TxType::expense, 100, kMax - 200},
      {"debt grown past the limit by an expense", AccountKind::liability, kMax, TxType::expense, 1, std::nullopt},
      {"debt repaid below the limit by an income", AccountKind::liability, kMin, TxType::income, 1, std::nullopt},
  };
  TransactionRepository repo(*db);
  for (const auto& c : cases) {
    // Each case gets its own account, named after the case.
    const int64_t id = account(c.name, c.kind, c.start);
    const int64_t rows = count("transactions");
    const int64_t historyRows = count("balance_history");
    TxDraft d = c.type == TxType::income ? income(c.amount, id) : expense(c.amount, id);
    // "ok" is returned when no ArgumentError was thrown.
    const std::string got = testing::thrownText<ArgumentError>([&] { repo.add(ledger, d); }, "ok");
    if (c.expectedBalance) {
      EXPECT_EQ(got, "ok") << c.name;
      EXPECT_EQ(balance(id), *c.expectedBalance) << c.name;
    } else {
      EXPECT_EQ(got, "金额超出范围") << c.name;
      EXPECT_EQ(balance(id), c.start) << c.name;
      EXPECT_EQ(count("transactions"), rows) << c.name;
      EXPECT_EQ(count("balance_history"), historyRows) << c.name;
    }
  }
}

TEST_F(TransactionRepositoryTest, UpdateAndDeleteThatWouldLeaveTheRangeChangeNothing) {
  TransactionRepository repo(*db);
  const int64_t cash = account("现金", AccountKind::cash, 0);
  const int64_t id = repo.add(ledger, expense(500, cash));  // balance -500
  // Raw SQL puts the balance near kMax, bypassing the repository's checks.
  db->run("UPDATE accounts SET balance_minor = ? WHERE id = ?", kMax - 100, cash);
  // Deleting the expense gives 500 back: one past the largest balance.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { repo.remove(id); }, "ok"), "金额超出范围");
  EXPECT_EQ(count("transactions"), 1);
  // Turning it into an income moves the balance by +1000.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { repo.update(id, income(500, cash)); }, "ok"),
            "金额超出范围");
  EXPECT_EQ(repo.byId(id)->type, TxType::expense);
  // The failed remove and update left the row an expense and the balance exactly where the raw SQL
  // set it.
  EXPECT_EQ(balance(cash), kMax - 100);
}

// The free effect functions accept the full int64 range and refuse only overflow, unlike the
// repository's amount bound.
TEST(BalanceEffectRange, EffectsAtTheLimitsAreRefused) {
  struct Case {
    const char* name;
    std::function<BalanceEffect()> op;
    std::string expected;
  };
  // Renders an effect as "id:delta;" per entry, so the result and an error message compare as one
  // string.
  auto text = [](const BalanceEffect& e) {
    std::string s;
    for (const auto& [id, v] : e) s += std::to_string(id) + ":" + std::to_string(v) + ";";
    return s;
  };
  const Case cases[] = {
      {"merge up to the limit", [] { return mergeEffects({{1, kMax - 1}}, {{1, 1}}); }, "1:" + std::to_string(kMax) + ";"},
      {"merge past the limit", [] { return mergeEffects({{1, kMax}}, {{1, 1}}); }, "金额超出范围"},
      {"merge past the lower limit", [] { return mergeEffects({{1, kMin}}, {{1, -1}}); }, "金额超出范围"},
      {"negate the smallest delta", [] { return negateEffect({{1, kMin}}); }, "金额超出范围"},
      {"the largest expense on a card", [] {
         // An expense on a liability adds its amount, giving +kMax.
         return balanceEffect(TxType::expense, kMax, 1, std::nullopt, std::nullopt, {{1, AccountKind::liability}});
       }, "1:" + std::to_string(kMax) + ";"},
      {"the smallest income into a card", [] {
         // An income on a liability subtracts its amount; -kMin overflows and is refused.
         return balanceEffect(TxType::income, kMin, 1, std::nullopt, std::nullopt, {{1, AccountKind::liability}});
       }, "金额超出范围"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = text(c.op());
    } catch (const ArgumentError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vellumar
