/*
 * Tests AccountRepository on a BookkeepingDb fixture. It covers what add stores, including the
 * balance history row for the opening month, when update touches updatedAt and history, how a
 * group decides the kind, and that a refused draft leaves the database as it was. It also checks
 * that only accounts with no transactions can be deleted. Tests that depend on the month or the
 * time set a zone with ScopedTz and fix the clock with ScopedFixedClock before building the
 * fixture, so history months and timestamps are known.
 */
#include "features/account/data/account_repository.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "core/errors.h"
#include "core/money/currency_code.h"
#include "core/money/minor_units.h"
#include "core/utils/clock.h"
#include "features/support/bookkeeping_fixture.h"
#include "support/refusal.h"

namespace vellumar {
namespace {

using testing::BookkeepingDb;
using testing::ScopedTz;

// History rows of one account, oldest month first, so whole vectors can be compared.
std::vector<BalanceRecord> history(BookkeepingDb& t, int64_t accountId) {
  return db::select<BalanceRecord>(*t.db, "WHERE account_id = ? ORDER BY month", accountId);
}

TEST(AccountRepository, NewAccountWritesItsOpeningBalanceEvenZero) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock at(DateTime::local(2024, 5, 10, 9, 0, 0));
  BookkeepingDb t;
  AccountDraft d = t.draft("钱包", AccountKind::equity);  // a kind with holdings
  d.institution = "招商银行";
  d.quantity = "10";
  d.note = "零钱";
  const int64_t id = t.accounts.add(t.defaultLedger(), d);
  const auto row = t.accounts.byId(id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->ledgerId, t.defaultLedger());
  EXPECT_EQ(row->institution, "招商银行");
  EXPECT_EQ(row->quantity, "10");
  EXPECT_EQ(row->note, "零钱");
  EXPECT_FALSE(row->hidden);
  // The first account in the ledger gets sort order 0.
  EXPECT_EQ(row->sortOrder, 0);
  // Even a zero balance writes a row for the month of the fixed clock, 2024-05.
  EXPECT_EQ(history(t, id), (std::vector<BalanceRecord>{{id, "2024-05", 0}}));

  const int64_t second = t.accounts.add(t.defaultLedger(), t.draft("储蓄卡", AccountKind::cash, 123456));
  EXPECT_EQ(t.accounts.byId(second)->balanceMinor, 123456);
  EXPECT_EQ(history(t, second), (std::vector<BalanceRecord>{{second, "2024-05", 123456}}));
}

TEST(AccountRepository, UpdateWithoutBalanceChangeWritesNoHistoryAndKeepsUpdatedAt) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock at(DateTime::local(2024, 5, 10, 9, 0, 0));
  BookkeepingDb t;
  const int64_t id = t.accounts.add(t.defaultLedger(), t.draft("钱包", AccountKind::cash, 500));
  const Account before = *t.accounts.byId(id);

  // Moving the clock into June makes any write of updatedAt, or any new month's row, visible.
  at.set(DateTime::local(2024, 6, 3, 9, 0, 0).ms);
  AccountDraft d = AccountDraft::fromAccount(before);
  d.name = "新钱包";
  d.note = "改名";
  t.accounts.update(id, d);
  const Account after = *t.accounts.byId(id);
  EXPECT_EQ(after.name, "新钱包");
  // A change that leaves the balance alone keeps updatedAt and writes no history.
  EXPECT_EQ(after.updatedAt, before.updatedAt);
  EXPECT_EQ(history(t, id).size(), 1u);

  d.balanceMinor = 900;
  t.accounts.update(id, d);
  EXPECT_EQ(t.accounts.byId(id)->balanceMinor, 900);
  EXPECT_NE(t.accounts.byId(id)->updatedAt, before.updatedAt);
  // A new balance in June moves updatedAt and adds a 2024-06 row, and May's row is kept.
  EXPECT_EQ(history(t, id), (std::vector<BalanceRecord>{{id, "2024-05", 500}, {id, "2024-06", 900}}));
}

TEST(AccountRepository, EditingAHiddenAccountKeepsItHidden) {
  BookkeepingDb t;
  const int64_t id = t.accounts.add(t.defaultLedger(), t.draft("旧卡", AccountKind::cash, 100));
  // setHidden reports the number of rows it changed.
  EXPECT_EQ(t.accounts.setHidden(id, true), 1);
  AccountDraft d = AccountDraft::fromAccount(*t.accounts.byId(id));
  d.name = "旧卡（停用）";
  d.balanceMinor = 0;
  t.accounts.update(id, d);
  const Account after = *t.accounts.byId(id);
  // An edit made through a draft does not unhide the account.
  EXPECT_TRUE(after.hidden);
  EXPECT_EQ(after.name, "旧卡（停用）");
  EXPECT_EQ(after.balanceMinor, 0);
}

TEST(AccountRepository, GroupKindWinsAndADanglingGroupIsDropped) {
  BookkeepingDb t;
  const int64_t pension = t.groups.add(AccountKind::fixedIncome, t.defaultLedger(), "养老金");
  AccountDraft d = t.draft("个人养老金", AccountKind::equity);
  d.groupId = pension;
  const int64_t id = t.accounts.add(t.defaultLedger(), d);
  // The group's base kind replaces the draft's kind.
  EXPECT_EQ(t.accounts.byId(id)->kind, AccountKind::fixedIncome);
  EXPECT_EQ(t.accounts.byId(id)->groupId, pension);

  d.groupId = 9999;
  t.accounts.update(id, d);
  EXPECT_EQ(t.accounts.byId(id)->kind, AccountKind::equity);
  // On update a group id with no row is dropped, and the draft's own kind comes back.
  EXPECT_EQ(t.accounts.byId(id)->groupId, std::nullopt);
}

TEST(AccountRepository, UpdateOfAnUnknownIdWritesNothing) {
  BookkeepingDb t;
  // Updating an unknown id throws RowReadError and creates no account in its place.
  EXPECT_THROW(t.accounts.update(4242, t.draft("无")), db::RowReadError);
  EXPECT_EQ(db::count<Account>(*t.db), 0);
  // A 51-character name is refused before any account or history row is written.
  EXPECT_THROW(t.accounts.add(t.defaultLedger(), t.draft(std::string(51, 'a'))), ArgumentError);
  EXPECT_EQ(db::count<Account>(*t.db), 0);
  EXPECT_EQ(db::count<BalanceRecord>(*t.db), 0);
}

TEST(AccountRepository, ARefusedNameOnUpdateRollsTheWholeEditBack) {
  BookkeepingDb t;
  // Fifty CJK characters are fifty UTF-16 units: accepted.
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "账";
  const int64_t id = t.accounts.add(t.defaultLedger(), t.draft(fifty, AccountKind::cash, 100));
  const Account before = *t.accounts.byId(id);
  const auto historyBefore = history(t, id);
  // The empty name and 51 CJK characters are each refused, with the balance and note changed as
  // well.
  for (const std::string& name : {std::string(), fifty + "账"}) {
    AccountDraft d = AccountDraft::fromAccount(before);
    d.name = name;
    d.balanceMinor = 999;
    d.note = "改过";
    try {
      t.accounts.update(id, d);
      ADD_FAILURE() << "stored: " << name;
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), name.empty() ? "请输入名称" : kAccountNameTooLong);
    }
    // Nothing of the refused edit is kept, neither the new balance and note nor a history row.
    EXPECT_EQ(*t.accounts.byId(id), before);
    EXPECT_EQ(history(t, id), historyBefore);
  }
}

TEST(AccountRepository, SetBalanceStoresTheLatestPriceWhenGiven) {
  BookkeepingDb t;
  AccountDraft d = t.draft("沪深300", AccountKind::equity, 1000);
  d.latestPrice = "1.0";
  const int64_t id = t.accounts.add(t.defaultLedger(), d);
  t.accounts.setBalance(id, 2000);
  // setBalance without a price keeps the price already stored.
  EXPECT_EQ(t.accounts.byId(id)->latestPrice, "1.0");
  t.accounts.setBalance(id, 2500, "1.25");
  EXPECT_EQ(t.accounts.byId(id)->latestPrice, "1.25");
  EXPECT_EQ(t.accounts.byId(id)->balanceMinor, 2500);
}

TEST(AccountRepository, ListsInSortOrderThenIdAndDeletesOnlyUnusedAccounts) {
  BookkeepingDb t;
  const int64_t a = t.accounts.add(t.defaultLedger(), t.draft("A"));
  const int64_t b = t.accounts.add(t.defaultLedger(), t.draft("B"));
  const int64_t c = t.accounts.add(t.defaultLedger(), t.draft("C"));
  // Sort order -1 puts C first, and A and B, both at 0, follow by id.
  t.db->run("UPDATE accounts SET sort_order = -1 WHERE id = ?", c);
  std::vector<int64_t> ids;
  for (const auto& acc : t.accounts.listOrdered(t.defaultLedger())) ids.push_back(acc.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{c, a, b}));

  // b is the receiving account of a transfer.
  db::insert(*t.db, TransactionsCompanion()
                        .set(&TxRecord::ledgerId, t.defaultLedger())
                        .set(&TxRecord::type, TxType::transfer)
                        .set(&TxRecord::amountMinor, 100)
                        .set(&TxRecord::accountId, a)
                        .set(&TxRecord::toAccountId, b)
                        .set(&TxRecord::occurredAt, clock::now()));
  try {
    // Being the receiving account of one transfer is enough for remove to refuse with StateError.
    t.accounts.remove(b);
    FAIL() << "deleting an account in use must be refused";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "该账户已有流水或周期规则，不能删除，可以改为隐藏");
  }
  EXPECT_TRUE(t.accounts.byId(b));
  t.accounts.remove(c);
  EXPECT_FALSE(t.accounts.byId(c));
  // Deleting an unused account leaves no history rows of it behind.
  EXPECT_EQ(db::count<BalanceRecord>(*t.db, "WHERE account_id = ?", c), 0);
}

}  // namespace
}  // namespace vellumar

namespace vellumar {
namespace {

// The rules every writer of accounts obeys (the editor, the balance dialog, the agents' tools all
// come through here): each refused by add, update and setBalance where it applies, and nothing is
// written, not even the month's history row.
TEST(AccountRepository, RefusesWhatNoWriterMayStore) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock at(DateTime::local(2024, 5, 10, 9, 0, 0));
  BookkeepingDb t;
  const int64_t ledger = t.defaultLedger();
  const int64_t other = t.ledgers.create("旅行", "CNY");
  const int64_t foreignGroup = t.groups.add(AccountKind::equity, other, "美股");
  AccountDraft fund = t.draft("指数基金", AccountKind::equity, 1000);
  fund.quantity = "10";
  fund.latestPrice = "1";
  const int64_t id = t.accounts.add(ledger, fund);
  // state() writes out every account's name, balance, price and group plus the count of history
  // rows, so any write made by a refused call shows as a difference.
  auto state = [&] {
    std::string out;
    for (const auto& a : db::select<Account>(*t.db, "ORDER BY id"))
      out += a.name + "|" + std::to_string(a.balanceMinor) + "|" + a.latestPrice.value_or("-") + "|" +
             std::to_string(a.groupId.value_or(0)) + ";";
    return out + std::to_string(db::count<BalanceRecord>(*t.db));
  };
  const auto refusal = testing::refusalOf;
  struct Case {
    std::string what;
    std::function<void(AccountDraft&)> change;
    std::string text;
  };
  // A group of another ledger is refused even with the default MissingGroup, unlike a group id
  // with no row, which is dropped, as the end of this test shows. INT64_MAX gets the same refusal
  // as one past kMaxAmountMinor.
  const std::vector<Case> cases = {
      {"another ledger's group", [&](AccountDraft& d) { d.groupId = foreignGroup; },
       "归类不存在或不属于该账本：id=" + std::to_string(foreignGroup)},
      {"a balance past the bound", [](AccountDraft& d) { d.balanceMinor = kMaxAmountMinor + 1; }, kAmountOutOfRange},
      {"a clamped balance", [](AccountDraft& d) { d.balanceMinor = INT64_MAX; }, kAmountOutOfRange},
      {"quantity × price past the bound",
       [](AccountDraft& d) {
         d.quantity = "100000000000000000";
         // Each factor is a valid number on its own, but the product, 1.5e17, is past the bound.
         d.latestPrice = "1.5";
       },
       "市值超出金额范围"},
      // No holding is below 0, so no market value is: a quantity of -1e13 is refused as such.
      {"a quantity below 0",
       [](AccountDraft& d) {
         d.quantity = "-1e13";
         // The expected text is the one for a negative quantity, not the one for market value.
         d.latestPrice = " 1000 ";
       },
       kNegativeQuantity},
      {"a latest price below 0", [](AccountDraft& d) { d.latestPrice = "-0.01"; }, kNegativePrice},
      {"a name past 50", [](AccountDraft& d) { d.name = std::string(51, 'a'); }, kAccountNameTooLong},
      {"a currency that is no code", [](AccountDraft& d) { d.currency = "€"; }, kCurrencyCodeMessage},
      {"a bill day of 40", [](AccountDraft& d) { d.billDay = 40; }, "日期须在每月 1 到 31 日之间"},
  };
  // Each change is tried on a new account and on an edit of the existing one, and the state must
  // be the same after both refusals.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = state();
    AccountDraft draft = fund;
    // A fresh name, so that only the case's change can be what is refused.
    draft.name = "新基金";
    c.change(draft);
    EXPECT_EQ(refusal([&] { t.accounts.add(ledger, draft); }), c.text);
    AccountDraft edit = AccountDraft::fromAccount(*t.accounts.byId(id));
    c.change(edit);
    EXPECT_EQ(refusal([&] { t.accounts.update(id, edit); }), c.text);
    EXPECT_EQ(state(), before);
  }
  // The balance dialog's and the agents' stock-take: the balance, and the stored quantity × the
  // new price, within the bound.
  const std::string before = state();
  // 5e18 is past the bound on its own.
  EXPECT_EQ(refusal([&] { t.accounts.setBalance(id, 5'000'000'000'000'000'000); }), kAmountOutOfRange);
  // The stored quantity, 10, times a price of 1e15 is past the bound even though the balance of
  // 100 is not.
  EXPECT_EQ(refusal([&] { t.accounts.setBalance(id, 100, "1000000000000000"); }), "市值超出金额范围");
  EXPECT_EQ(state(), before);
  t.accounts.setBalance(id, kMaxAmountMinor, "100000000000");  // a balance on the bound, 10 × 1e11 within it
  EXPECT_EQ(t.accounts.byId(id)->balanceMinor, kMaxAmountMinor);

  // A group that names no row: the editor's group was deleted meanwhile and is dropped; an agent
  // that names one is refused.
  AccountDraft dangling = t.draft("养老", AccountKind::fixedIncome);
  dangling.groupId = 9999;
  // With the default MissingGroup, a group id that names no row is dropped and the account is
  // stored without a group.
  EXPECT_EQ(t.accounts.byId(t.accounts.add(ledger, dangling))->groupId, std::nullopt);
  dangling.name = "养老二";  // the ledger has a 养老 now
  // MissingGroup::refuse turns the same id into a refusal that names the id.
  EXPECT_EQ(refusal([&] { t.accounts.add(ledger, dangling, AccountRepository::MissingGroup::refuse); }),
            "归类不存在或不属于该账本：id=9999");
}

}  // namespace
}  // namespace vellumar
