/*
 * Tests the account group repository on a BookkeepingDb fixture. It covers how group names are
 * trimmed, checked and refused, how sort orders are given and then used for listing, and what
 * deleting a group or changing its base kind does to the accounts in it. Refusals are compared by
 * their exact ArgumentError text, and rows are read back straight from the database to see what
 * was stored.
 */
#include "features/account/data/account_group_repository.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "features/support/bookkeeping_fixture.h"

namespace vellumar {
namespace {

using testing::BookkeepingDb;

// Gives the ArgumentError's message, so each case compares the exact refusal text.
std::string refusal(const std::function<void()>& fn) { return testing::thrownText<ArgumentError>(fn, "(accepted)"); }

TEST(AccountGroupRepository, NamesAreTrimmedAndCheckedWithinTheLedger) {
  BookkeepingDb t;
  const int64_t l = t.defaultLedger();
  const int64_t other = t.ledgers.create("另一个", "CNY");
  // Wide and non-breaking blanks at both ends are trimmed before the name is stored.
  const int64_t id = t.groups.add(AccountKind::cash, l, "\u3000 备用金 \u00a0");
  EXPECT_EQ(t.groups.listAll(l).at(0).name, "备用金");

  struct Case {
    std::string name;
    std::string message;
  };
  // Names that are blank once trimmed are refused as empty. Display labels of the built-in
  // categories are refused. A name this ledger already has is refused, also when given with blanks
  // around it.
  const std::vector<Case> cases = {
      {"   ", "归类名不能为空"},
      {"", "归类名不能为空"},
      {" 负债 ", "归类名不能与内置大类「负债」同名"},
      {"流动资金", "归类名不能与内置大类「流动资金」同名"},
      {"备用金", "本账本已有同名归类「备用金」"},
      {" 备用金", "本账本已有同名归类「备用金」"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { t.groups.add(AccountKind::equity, l, c.name); }), c.message) << c.name;
  }
  // A kind's value name is not a display label; another ledger may reuse a name.
  EXPECT_NO_THROW(t.groups.add(AccountKind::cash, l, "cash"));
  EXPECT_NO_THROW(t.groups.add(AccountKind::cash, other, "备用金"));
  // The column's limit is the repository's own refusal: 30 UTF-16 units pass (after trimming), 31 do
  // not, and a character outside the basic plane counts twice.
  EXPECT_NO_THROW(t.groups.add(AccountKind::cash, l, " " + std::string(30, 'x') + " "));
  EXPECT_EQ(refusal([&] { t.groups.add(AccountKind::cash, l, std::string(31, 'y')); }), "归类名最多 30 个字");
  // 29 ASCII units plus one character outside the basic plane make 31 units, so this name is
  // refused though it has 30 characters.
  EXPECT_EQ(refusal([&] { t.groups.add(AccountKind::cash, l, std::string(29, 'z') + "\U0001F4B0"); }),
            "归类名最多 30 个字");
  // rename applies the same length check as add.
  EXPECT_EQ(refusal([&] { t.groups.rename(id, std::string(31, 'y')); }), "归类名最多 30 个字");

  // Rename: trimmed; the own name passes; another group's name of the ledger is refused.
  const int64_t second = t.groups.add(AccountKind::cash, l, "零钱");
  // Renaming a group to its own name, padded with blanks, is not a duplicate.
  EXPECT_NO_THROW(t.groups.rename(id, "  备用金  "));
  EXPECT_EQ(refusal([&] { t.groups.rename(second, " 备用金 "); }), "本账本已有同名归类「备用金」");
  EXPECT_EQ(refusal([&] { t.groups.rename(second, " "); }), "归类名不能为空");
  // Only the start of the message is checked: rfind at position 0 tests for a prefix.
  EXPECT_EQ(refusal([&] { t.groups.rename(second, "其他资产"); }).rfind("归类名不能与内置大类「", 0), 0u);
  t.groups.rename(second, "  零用钱 ");
  EXPECT_EQ(db::selectOne<AccountGroup>(*t.db, "WHERE id = ?", second)->name, "零用钱");
  // Renaming an id that has no row throws db::RowReadError.
  EXPECT_THROW(t.groups.rename(4242, "无"), db::RowReadError);
}

TEST(AccountGroupRepository, SortOrderPerKindAndDisplayOrder) {
  BookkeepingDb t;
  const int64_t l = t.defaultLedger();
  const int64_t debt = t.groups.add(AccountKind::liability, l, "房贷");
  const int64_t us = t.groups.add(AccountKind::equity, l, "美股");
  const int64_t hk = t.groups.add(AccountKind::equity, l, "港股");
  const int64_t cash = t.groups.add(AccountKind::cash, l, "零钱");
  auto sortOf = [&](int64_t id) { return db::selectOne<AccountGroup>(*t.db, "WHERE id = ?", id)->sortOrder; };
  // Sort orders are counted per kind within the ledger: the first group of each kind gets 0, and
  // the second equity group gets 1.
  EXPECT_EQ(sortOf(debt), 0);
  EXPECT_EQ(sortOf(us), 0);
  EXPECT_EQ(sortOf(hk), 1);
  EXPECT_EQ(sortOf(cash), 0);
  t.db->run("UPDATE account_groups SET sort_order = 7 WHERE id = ?", us);
  // A new group goes after the highest sort order of its kind: 7 + 1 = 8.
  EXPECT_EQ(sortOf(t.groups.add(AccountKind::equity, l, "A股")), 8);

  // Same kind and sort order: by name in UTF-16 code units.
  t.db->run("UPDATE account_groups SET sort_order = 1 WHERE id = ?", us);
  std::vector<std::string> names;
  for (const auto& g : t.groups.listAll(l)) names.push_back(g.name);
  // Groups list by kind in the order shown, then by sort order, then by name. With 美股 moved to 1
  // beside 港股, 港股 comes first by UTF-16 units, and A股 at 8 follows both.
  EXPECT_EQ(names, (std::vector<std::string>{"零钱", "港股", "美股", "A股", "房贷"}));

  // reorder gives the listed ids sort orders 0, 1 and 2 by position, across kinds, and the cash
  // group that is not listed keeps its 0.
  t.groups.reorder({us, debt, hk});
  EXPECT_EQ(sortOf(us), 0);
  EXPECT_EQ(sortOf(debt), 1);
  EXPECT_EQ(sortOf(hk), 2);
  EXPECT_EQ(sortOf(cash), 0);
}

TEST(AccountGroupRepository, DeleteUngroupsAndKindChangeMovesAccounts) {
  BookkeepingDb t;
  clock::ScopedFixedClock fixed(DateTime::fromSeconds(1765000000));
  const int64_t l = t.defaultLedger();
  const int64_t g = t.groups.add(AccountKind::cash, l, "银行卡");
  std::vector<int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    AccountDraft d = t.draft("卡" + std::to_string(i), AccountKind::cash, 100 * (i + 1));
    d.groupId = g;
    ids.push_back(t.accounts.add(l, d));
  }
  t.accounts.setHidden(ids[2], true);
  const int64_t outside = t.accounts.add(l, t.draft("钱包"));
  EXPECT_EQ(t.groups.countAccounts(g), 3);

  const auto historyRows = t.db->queryInt("SELECT count(*) FROM balance_history");
  // The clock moves a day, so any write of updatedAt would show.
  fixed.advance(86400 * 1000);
  // The count includes the hidden account, and the account outside the group is left alone.
  EXPECT_EQ(t.groups.changeBaseKind(g, AccountKind::liability), 3);
  // Only the kind moves: no update time, no balance, no history row.
  for (int64_t id : ids) EXPECT_EQ(t.accounts.byId(id)->updatedAt, DateTime::fromSeconds(1765000000));
  EXPECT_EQ(t.db->queryInt("SELECT count(*) FROM balance_history"), historyRows);
  for (int64_t id : ids) EXPECT_EQ(t.accounts.byId(id)->kind, AccountKind::liability);
  EXPECT_EQ(t.accounts.byId(outside)->kind, AccountKind::cash);
  EXPECT_EQ(t.accounts.byId(ids[1])->balanceMinor, 200);
  EXPECT_EQ(db::selectOne<AccountGroup>(*t.db, "WHERE id = ?", g)->baseKind, AccountKind::liability);
  const int64_t empty = t.groups.add(AccountKind::other, l, "空");
  // A group with no accounts still changes kind and reports 0 accounts.
  EXPECT_EQ(t.groups.changeBaseKind(empty, AccountKind::equity), 0);

  // remove reports one row deleted. The accounts stay, ungrouped, with the kind the group gave
  // them and their balances.
  EXPECT_EQ(t.groups.remove(g), 1);
  for (int64_t id : ids) {
    const Account a = *t.accounts.byId(id);
    EXPECT_EQ(a.groupId, std::nullopt);
    EXPECT_EQ(a.kind, AccountKind::liability);
  }
  EXPECT_EQ(t.accounts.byId(ids[0])->balanceMinor, 100);
  EXPECT_EQ(t.groups.countAccounts(g), 0);
  // Removing again deletes nothing and reports 0.
  EXPECT_EQ(t.groups.remove(g), 0);
}

TEST(AccountGroupRepository, DeletingAGroupReachesTheAccountsWatcher) {
  BookkeepingDb t;
  const int64_t g = t.groups.add(AccountKind::cash, 1, "银行卡");
  AccountDraft d = t.draft("卡");
  d.groupId = g;
  t.accounts.add(1, d);
  auto w = t.accounts.watchAll(1);
  ASSERT_EQ(w->current().value->at(0).groupId, g);
  t.groups.remove(g);
  // The watcher opened before the delete sees the account ungrouped afterwards, so the delete's
  // change to accounts reaches a watcher on accounts.
  EXPECT_EQ(w->current().value->at(0).groupId, std::nullopt);
}

}  // namespace
}  // namespace vellumar
