#include "features/ledger/data/ledger_repository.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "features/support/bookkeeping_fixture.h"
#include "support/refusal.h"

namespace vellumar {
namespace {

using testing::BookkeepingDb;

TEST(CurrentLedger, FollowsTheSettingElseTheDefaultElseTheLowestId) {
  BookkeepingDb t;
  const int64_t travel = t.ledgers.create("旅行", "USD");
  EXPECT_EQ(t.ledgers.current().id, t.defaultLedger());

  t.ledgers.switchTo(travel);
  EXPECT_EQ(t.settings.get("current_ledger_id"), std::to_string(travel));
  EXPECT_EQ(t.ledgers.current().id, travel);
  EXPECT_EQ(t.ledgers.current().baseCurrency, "USD");

  struct Case {
    const char* stored;
    int64_t expected;
  };
  for (const Case& c : {Case{"abc", 1}, Case{"", 1}, Case{"999", 1}, Case{" 2", travel}}) {
    testing::storeSettingAsFound(*t.db, "current_ledger_id", c.stored);
    EXPECT_EQ(t.ledgers.current().id, c.expected) << "stored \"" << c.stored << "\"";
  }

  // Without a default ledger the lowest id wins.
  const int64_t third = t.ledgers.create("第三", "CNY");
  testing::storeSettingAsFound(*t.db, "current_ledger_id", "nonsense");
  t.db->run("UPDATE ledgers SET is_default = 0");
  EXPECT_EQ(t.ledgers.current().id, 1);
  t.db->run("UPDATE ledgers SET is_default = 1 WHERE id = ?", third);
  EXPECT_EQ(t.ledgers.current().id, third);
}

TEST(CurrentLedger, WatcherEmitsOnSwitchRenameAndUnrelatedSettings) {
  BookkeepingDb t;
  const int64_t other = t.ledgers.create("副业", "CNY");
  auto watcher = t.ledgers.watchCurrent();
  std::vector<Ledger> seen;
  auto sub = watcher->listen([&](const auto& r) {
    ASSERT_TRUE(r.ok());
    seen.push_back(*r.value);
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.back().id, 1);

  t.ledgers.switchTo(other);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back().id, other);

  t.settings.set("privacy_mode", "on");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], seen[1]);

  t.ledgers.rename(other, "副业收入", "HKD");
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.back().name, "副业收入");
  EXPECT_EQ(seen.back().baseCurrency, "HKD");
}

TEST(LedgerRepository, CreateSeedsCategoriesAndDoesNotSwitch) {
  BookkeepingDb t;
  const int64_t id = t.ledgers.create("新账本", "CNY");
  EXPECT_EQ(t.ledgers.current().id, t.defaultLedger());
  EXPECT_FALSE(t.settings.get("current_ledger_id").has_value());
  const auto created = db::selectOne<Ledger>(*t.db, "WHERE id = ?", id);
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->isDefault);
  const CategoryTree tree = t.categories.tree(id);
  EXPECT_FALSE(tree.pickList(CategoryType::expense).empty());
  EXPECT_FALSE(tree.pickList(CategoryType::income).empty());
  EXPECT_EQ(tree.all().size(), t.categories.listAll(t.defaultLedger()).size());
}

TEST(LedgerRepository, ListsByIdAndRenameReportsRows) {
  BookkeepingDb t;
  const int64_t b = t.ledgers.create("B", "CNY");
  const int64_t c = t.ledgers.create("C", "CNY");
  std::vector<int64_t> ids;
  for (const auto& l : t.ledgers.listAll()) ids.push_back(l.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, b, c}));
  EXPECT_EQ(t.ledgers.rename(b, "BB", "EUR"), 1);
  EXPECT_EQ(t.ledgers.rename(999, "X", "CNY"), 0);
  // The column's limits, and the base currency's form, refused in words before any SQL.
  const auto refusal = testing::refusalOf;
  EXPECT_EQ(refusal([&] { t.ledgers.rename(b, "", "CNY"); }), "请输入名称");
  EXPECT_EQ(refusal([&] { t.ledgers.create(std::string(51, 'x'), "CNY"); }), "账本名最多 50 个字");
  EXPECT_EQ(refusal([&] { t.ledgers.rename(b, "BB", "A B"); }), "币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC");
  EXPECT_EQ(refusal([&] { t.ledgers.create("欧元", "€"); }), "币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC");
  EXPECT_NO_THROW(t.ledgers.create(std::string(50, 'x'), "USDT"));
  EXPECT_EQ(t.ledgers.listAll().size(), 4u);
  t.ledgers.remove(t.ledgers.listAll().back().id);
  EXPECT_EQ(t.ledgers.listAll().size(), 3u);
}

// The editor's save over the ledger it opened, with another program (its own connection) writing
// meanwhile: a change of what the editor shows refuses the save and writes nothing; a row nobody
// changed gets only the person's change, over what is stored now.
TEST(LedgerEdit, IsRefusedOverAChangeOfWhatItShowsAndMergedOtherwise) {
  struct Case {
    const char* name;
    const char* other;  // another program's write, "" for none
    LedgerValues typed;
    const char* refused;  // "" when it saves
    LedgerValues stored;  // after the save (nothing when the row is gone)
    bool isDefault;
  };
  const Case cases[] = {
      {"unchanged row", "", {"出差", "CNY"}, "", {"出差", "CNY"}, false},
      {"name changed", "UPDATE ledgers SET name = '东京之旅' WHERE id = 2", {"出差", "CNY"},
       "账本已被其他程序修改，已重新载入", {"东京之旅", "CNY"}, false},
      {"currency changed", "UPDATE ledgers SET base_currency = 'JPY' WHERE id = 2", {"出差", "CNY"},
       "账本已被其他程序修改，已重新载入", {"旅行", "JPY"}, false},
      // A column the editor does not show is no reason to refuse, and stays as the other wrote it.
      {"created_at changed", "UPDATE ledgers SET created_at = 1000, is_default = 1 WHERE id = 2",
       {"旅行", "USD"}, "", {"旅行", "USD"}, true},
      {"deleted", "DELETE FROM ledgers WHERE id = 2", {"出差", "CNY"}, "账本已被其他程序删除", {"", ""}, false},
      // The person's change is refused in words as any write's is, before anything is read.
      {"blank name", "", {"  ", "CNY"}, "请输入名称", {"旅行", "CNY"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BookkeepingDb t;
    ASSERT_EQ(t.ledgers.create("旅行", "CNY"), 2);
    const Ledger opened = *t.ledgers.byId(2);
    if (*c.other) testing::visitLedger((t.dir / "ledger.sqlite").string(), c.other);
    std::string refusal;
    try {
      t.ledgers.saveEdit(opened, {"旅行", "CNY"}, c.typed);
    } catch (const std::runtime_error& e) {  // RowChangedError, ArgumentError
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.refused);
    const std::optional<Ledger> now = t.ledgers.byId(2);
    ASSERT_EQ(now.has_value(), std::string(c.name) != "deleted");
    if (!now) continue;
    EXPECT_EQ(now->name, c.stored.name);
    EXPECT_EQ(now->baseCurrency, c.stored.baseCurrency);
    EXPECT_EQ(now->isDefault, c.isDefault);
  }
}

TEST(LedgerEdit, SavedUnchangedWritesNothing) {
  BookkeepingDb t;
  // Blanks around a stored name are the name as shown: left alone, it is no change.
  t.db->run("UPDATE ledgers SET name = ' 日常 ' WHERE id = 1");
  const Ledger opened = *t.ledgers.byId(1);
  const int64_t before = sqlite3_total_changes(t.db->handle());
  t.ledgers.saveEdit(opened, {" 日常 ", "CNY"}, {" 日常 ", "CNY"});
  EXPECT_EQ(sqlite3_total_changes(t.db->handle()), before);
}

}  // namespace
}  // namespace vellumar

namespace vellumar {
namespace {

using testing::BookkeepingDb;

// Fills a ledger with a row in every table that belongs to a ledger; returns the account id.
int64_t populate(BookkeepingDb& t, int64_t ledgerId) {
  auto& db = *t.db;
  const CategoryTree tree = t.categories.tree(ledgerId);
  const auto expense = tree.pickList(CategoryType::expense);
  const int64_t root = expense.at(0).id;
  const int64_t child = expense.at(1).id;
  const int64_t group = t.groups.add(AccountKind::cash, ledgerId, "备用金" + std::to_string(ledgerId));
  AccountDraft d = t.draft("现金", AccountKind::cash, 1000);
  d.groupId = group;
  const int64_t account = t.accounts.add(ledgerId, d);
  const int64_t other = t.accounts.add(ledgerId, t.draft("信用卡", AccountKind::liability, 500));
  db::insert(db, TransactionsCompanion()
                     .set(&TxRecord::ledgerId, ledgerId)
                     .set(&TxRecord::type, TxType::expense)
                     .set(&TxRecord::amountMinor, 100)
                     .set(&TxRecord::categoryId, child)
                     .set(&TxRecord::accountId, account)
                     .set(&TxRecord::occurredAt, clock::now()));
  t.budgets.upsert(ledgerId, root, 5000);
  t.budgets.upsert(ledgerId, std::nullopt, 9000);
  db::insert(db, RecurringRulesCompanion()
                     .set(&RecurringRule::ledgerId, ledgerId)
                     .set(&RecurringRule::name, "房租")
                     .set(&RecurringRule::type, TxType::transfer)
                     .set(&RecurringRule::amountMinor, 300)
                     .set(&RecurringRule::accountId, account)
                     .set(&RecurringRule::toAccountId, other)
                     .set(&RecurringRule::dayOfMonth, 5)
                     .set(&RecurringRule::startMonth, "2024-01"));
  // Tables of other features, written by hand with their required columns only.
  TradeRecord trade;
  trade.ledgerId = ledgerId;
  trade.channel = "券商";
  trade.symbol = "AAPL";
  trade.name = "苹果";
  trade.quantity = "1";
  trade.price = "100";
  trade.amountMinor = 10000;
  db::insert(db, db::Companion<TradeRecord>::fromRow(trade));
  AssetDay day;
  day.ledgerId = ledgerId;
  day.day = "2024-05-01";
  day.baseCurrency = "CNY";
  day.accountsJson = "[]";
  db::insert(db, db::Companion<AssetDay>::fromRow(day));
  AdviceSession session;
  session.ledgerId = ledgerId;
  session.providerName = "p";
  session.model = "m";
  const int64_t sessionId = db::insert(db, db::Companion<AdviceSession>::fromRow(session));
  db.run("INSERT INTO advice_messages (session_id, role, content) VALUES (?, 'user', 'hi')", sessionId);
  return account;
}

std::map<std::string, int64_t> rowsOf(BookkeepingDb& t, int64_t ledgerId, int64_t accountId) {
  auto& db = *t.db;
  std::map<std::string, int64_t> out;
  for (const char* table : {"transactions", "budgets", "recurring_rules", "categories", "accounts", "account_groups",
                            "trades", "asset_daily", "advice_sessions"}) {
    out[table] = db.queryInt("SELECT count(*) FROM " + std::string(table) + " WHERE ledger_id = ?", ledgerId).value_or(0);
  }
  out["balance_history"] = db.queryInt("SELECT count(*) FROM balance_history WHERE account_id = ?", accountId).value_or(0);
  out["ledgers"] = db.queryInt("SELECT count(*) FROM ledgers WHERE id = ?", ledgerId).value_or(0);
  return out;
}

TEST(LedgerRepository, DeleteRemovesEveryRowOfTheLedgerAndKeepsTheOthers) {
  BookkeepingDb t;
  const int64_t keep = t.defaultLedger();
  const int64_t gone = t.ledgers.create("待删", "CNY");
  const int64_t keepAccount = populate(t, keep);
  const int64_t goneAccount = populate(t, gone);
  const auto keepBefore = rowsOf(t, keep, keepAccount);
  for (const auto& [table, n] : rowsOf(t, gone, goneAccount)) EXPECT_GT(n, 0) << table;

  t.ledgers.switchTo(keep);
  t.ledgers.remove(gone);
  for (const auto& [table, n] : rowsOf(t, gone, goneAccount)) EXPECT_EQ(n, 0) << table;
  EXPECT_EQ(rowsOf(t, keep, keepAccount), keepBefore);
  // The setting named the other ledger: it stays.
  EXPECT_EQ(t.settings.get("current_ledger_id"), std::to_string(keep));
}

TEST(LedgerRepository, DeletingTheCurrentLedgerClearsTheSetting) {
  BookkeepingDb t;
  const int64_t a = t.ledgers.create("A", "CNY");
  const int64_t b = t.ledgers.create("B", "CNY");
  t.ledgers.switchTo(a);
  t.ledgers.remove(a);
  EXPECT_FALSE(t.settings.get("current_ledger_id").has_value());
  EXPECT_EQ(t.ledgers.current().id, t.defaultLedger());

  // The default ledger can go too; then the lowest id is current.
  t.ledgers.switchTo(t.defaultLedger());
  t.ledgers.remove(t.defaultLedger());
  EXPECT_EQ(t.ledgers.current().id, b);

  // An unknown id deletes nothing and leaves a setting that named another ledger alone.
  t.ledgers.create("C", "CNY");
  t.ledgers.switchTo(b);
  t.ledgers.remove(4242);
  EXPECT_EQ(t.ledgers.listAll().size(), 2u);
  EXPECT_EQ(t.settings.get("current_ledger_id"), std::to_string(b));
}

TEST(LedgerRepository, TheLastLedgerIsRefused) {
  BookkeepingDb t;
  const int64_t account = populate(t, t.defaultLedger());
  const auto before = rowsOf(t, t.defaultLedger(), account);
  try {
    t.ledgers.remove(t.defaultLedger());
    FAIL() << "the last ledger must be kept";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "至少保留一个账本");
  }
  // The count decides, whatever the id asked for.
  EXPECT_THROW(t.ledgers.remove(4242), StateError);
  EXPECT_EQ(rowsOf(t, t.defaultLedger(), account), before);
}

// Two processes delete the two ledgers of one file at the same moment: one delete goes through,
// the other is refused, and a ledger is always left.
TEST(LedgerRepository, TwoDeletesAtOnceLeaveALedger) {
  testing::TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int64_t ids[2];
    {
      auto db = AppDatabase::open(path);
      db->run("DELETE FROM ledgers");
      ids[0] = db::insert(*db, LedgersCompanion().set(&Ledger::name, "甲"));
      ids[1] = db::insert(*db, LedgersCompanion().set(&Ledger::name, "乙"));
    }
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
      children[i] = fork();
      ASSERT_GE(children[i], 0);
      if (children[i] == 0) {
        ::close(gate[1]);
        int code = 3;
        try {
          auto db = AppDatabase::open(path);
          SettingsRepository settings(*db);
          LedgerRepository ledgers(*db, settings);
          char c;
          (void)!::read(gate[0], &c, 1);  // both start when the gate closes
          ledgers.remove(ids[i]);
          code = 0;
        } catch (const StateError&) {
          code = 1;
        } catch (...) {
          code = 2;
        }
        ::_exit(code);
      }
    }
    ::close(gate[0]);
    ::usleep(20000);  // both children are open and waiting at the gate
    ::close(gate[1]);
    int deleted = 0, refused = 0;
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      deleted += WEXITSTATUS(status) == 0;
      refused += WEXITSTATUS(status) == 1;
    }
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(refused, 1);
    db::Database raw(path);
    EXPECT_EQ(raw.queryInt("SELECT count(*) FROM ledgers"), 1);
  }
}

}  // namespace
}  // namespace vellumar
