// An editor's save over the row it opened: what another connection wrote meanwhile is never
// undone. "Another connection" is a second AppDatabase on the same file, as another process is.
#include "core/db/row_edit.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/db/app_database.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// What an account editor shows of an account in these tests: name, note and balance.
AccountsCompanion shown(const std::string& name, const std::optional<std::string>& note, int64_t balance) {
  // Builds a companion that sets only these three columns and leaves every other column absent, so
  // changedColumns and withChanges see just name, note and balance.
  return AccountsCompanion()
      .set(&Account::name, name)
      .set(&Account::note, note)
      .set(&Account::balanceMinor, balance);
}

// Each test starts from one stored account whose note is set, a copy of that row as an editor
// opened it, and a second connection on the same file.
class RowEditTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    id = account("招行卡", AccountKind::cash, 100000);
    // The note is set after the account is created, so the `opened` copy read next already holds
    // it; the before-values in saveNote repeat exactly this name, note and balance.
    db->run("UPDATE accounts SET note = '工资卡' WHERE id = ?", id);
    opened = *db::selectOne<Account>(*db, "WHERE id = ?", id);
    // The second connection opens the fixture's file only after `opened` is read, so anything it
    // writes lands after the editor's copy was taken.
    other = AppDatabase::open(path());
  }
  void TearDown() override {
    // The second connection is closed before the fixture's own teardown runs, so it no longer
    // holds the file when the fixture cleans up.
    other.reset();
    LedgerTest::TearDown();
  }
  // Reads the current row through the fixture's connection; the dereference requires the row to
  // still exist.
  Account stored() { return *db::selectOne<Account>(*db, "WHERE id = ?", id); }

  // Saves a new note over `opened` the way an editor does, writing the merged row whole.
  bool saveNote(const std::optional<std::string>& note) {
    // The before-values equal what SetUp stored, so only the note can differ. The callback writes
    // every column of the merged row, which lets the tests show that a whole-row write still keeps
    // columns the other connection changed.
    return db::saveOverOpened(*db, opened, shown("招行卡", "工资卡", 100000), shown("招行卡", note, 100000),
                              db::EditMessages::of("账户"), [&](const Account& merged) {
                                db::update(*db, AccountsCompanion::fromRow(merged), "WHERE id = ?", merged.id);
                              });
  }

  int64_t id = 0;
  Account opened;
  std::unique_ptr<AppDatabase> other;
};

// Two of the three columns differ: the note becomes null and the balance goes from 100 to 250. So
// the result has exactly those two entries, keyed by column index in the table.
TEST_F(RowEditTest, ChangedColumnsAreTheValuesThatDiffer) {
  const auto changes = db::changedColumns(shown("招行卡", "工资卡", 100), shown("招行卡", std::nullopt, 250));
  const auto& t = db::tableOf<Account>();
  ASSERT_EQ(changes.values().size(), 2u);
  // An empty optional arrives as a monostate value, the db layer's form of SQL NULL.
  EXPECT_EQ(changes.values().at(t.indexOf(&Account::note)), db::Value(std::monostate{}));
  EXPECT_EQ(changes.values().at(t.indexOf(&Account::balanceMinor)), db::Value(int64_t{250}));
  // A column only the later values give counts as changed.
  EXPECT_FALSE(db::changedColumns(AccountsCompanion(), AccountsCompanion().set(&Account::hidden, false)).empty());
  // Equal values in every given column give an empty change set.
  EXPECT_TRUE(db::changedColumns(shown("a", "b", 1), shown("a", "b", 1)).empty());
}

TEST_F(RowEditTest, WithChangesPutsEachValueInItsFieldNullIncluded) {
  Account row = opened;
  // The maturity date is given a time first, so the merge has to replace an existing value rather
  // than fill an empty one.
  row.maturityDate = DateTime::fromSeconds(1700000000);
  // The changes cover a nullable text set to null, an enumeration, a boolean, a time and a text
  // column, one of each kind the merge must place.
  const Account merged = db::withChanges(row, AccountsCompanion()
                                                  .set(&Account::note, std::nullopt)
                                                  .set(&Account::kind, AccountKind::liability)
                                                  .set(&Account::hidden, true)
                                                  .set(&Account::maturityDate, DateTime::fromSeconds(1800000000))
                                                  .set(&Account::quantity, std::string("1.5")));
  EXPECT_EQ(merged.note, std::nullopt);
  EXPECT_EQ(merged.kind, AccountKind::liability);
  EXPECT_TRUE(merged.hidden);
  EXPECT_EQ(merged.maturityDate, DateTime::fromSeconds(1800000000));
  EXPECT_EQ(merged.quantity, "1.5");
  EXPECT_EQ(merged.name, opened.name);  // untouched columns keep their values
}

TEST_F(RowEditTest, RereadFindsTheRowByIdOrByItsTableKey) {
  // `opened` carries an id, so reread looks it up by id and returns the row unchanged.
  EXPECT_EQ(db::reread(*db, opened), opened);
  // Two periods of the same ledger are stored, so finding the right one depends on matching the
  // period as well as the ledger.
  db->run("INSERT INTO asset_records (ledger_id, period, net_worth_minor, income_minor, expense_minor) "
          "VALUES (?, '2024', 1, 2, 3), (?, '2024-03', 4, 5, 6)",
          ledger, ledger);
  // Asset records have no id, so only the key fields are set and reread has to find the row by
  // ledger and period.
  AssetRecord key;
  key.ledgerId = ledger;
  key.period = "2024-03";
  const auto found = db::reread(*db, key);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->netWorthMinor, 4);
  key.period = "2025";
  // A key with no row gives an empty result, not an error.
  EXPECT_FALSE(db::reread(*db, key));
}

TEST_F(RowEditTest, AnUnchangedRowGetsOnlyTheUsersChange) {
  // Another writer changes a column the editor does not show: it stays.
  other->run("UPDATE accounts SET hidden = 1, sort_order = 7 WHERE id = ?", id);
  EXPECT_TRUE(saveNote("房贷卡"));
  const Account now = stored();
  EXPECT_EQ(now.note, "房贷卡");
  EXPECT_TRUE(now.hidden);
  EXPECT_EQ(now.sortOrder, 7);
  // The balance is shown but unchanged, so it keeps its stored value.
  EXPECT_EQ(now.balanceMinor, 100000);
}

TEST_F(RowEditTest, NothingChangedWritesNothing) {
  // sqlite3_total_changes counts rows changed through this connection, so an unchanged total shows
  // that no statement wrote anything.
  const int before = sqlite3_total_changes(db->handle());
  bool called = false;
  // The before-values and after-values are equal, so the save returns false without calling the
  // write callback.
  EXPECT_FALSE(db::saveOverOpened(*db, opened, shown("招行卡", "工资卡", 100000), shown("招行卡", "工资卡", 100000),
                                  db::EditMessages::of("账户"), [&](const Account&) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(sqlite3_total_changes(db->handle()), before);
}

TEST_F(RowEditTest, ARowChangedInAShownColumnIsRefusedAndKept) {
  struct Case {
    const char* what;
    const char* sql;
  };
  for (const Case& c : {Case{"balance", "UPDATE accounts SET balance_minor = 97450 WHERE id = ?"},
                        Case{"note", "UPDATE accounts SET note = '代理人改过' WHERE id = ?"},
                        Case{"name", "UPDATE accounts SET name = '招商银行卡' WHERE id = ?"}}) {
    SCOPED_TRACE(c.what);
    // `opened` is re-read on every pass, so what earlier passes wrote becomes part of the editor's
    // copy and only this pass's write is a conflict.
    opened = stored();
    other->run(c.sql, id);
    const Account afterOther = stored();
    bool called = false;
    try {
      // The before-values come from `opened` itself, so the only difference between the editor's
      // copy and the stored row is the other connection's write.
      db::saveOverOpened(*db, opened, shown(opened.name, opened.note, opened.balanceMinor),
                         shown(opened.name, "房贷卡", opened.balanceMinor), db::EditMessages::of("账户"),
                         [&](const Account&) { called = true; });
      ADD_FAILURE() << "no refusal";
    } catch (const RowChangedError& e) {
      // The changed text is the noun given to EditMessages::of followed by a fixed suffix.
      EXPECT_STREQ(e.what(), "账户已被其他程序修改，已重新载入");
      EXPECT_FALSE(e.gone());
    }
    EXPECT_FALSE(called);
    // The stored row is exactly what the other connection left, so the refusal wrote nothing.
    EXPECT_EQ(stored(), afterOther);
  }
}

TEST_F(RowEditTest, AStoreKeepsItsOwnTextForAGoneRow) {
  // A gone text that is passed in is used unchanged, while the changed text is still built from
  // the noun with the same suffix as in the account case.
  EXPECT_EQ(db::EditMessages::of("日记", "日记不存在").gone, "日记不存在");
  EXPECT_EQ(db::EditMessages::of("日记", "日记不存在").changed, "日记已被其他程序修改，已重新载入");
}

TEST_F(RowEditTest, AGoneRowIsRefusedAsGone) {
  other->run("DELETE FROM balance_history WHERE account_id = ?", id);
  other->run("DELETE FROM accounts WHERE id = ?", id);
  try {
    // saveNote's before-values match what SetUp stored, so the refusal can only come from the row
    // being gone.
    saveNote("房贷卡");
    ADD_FAILURE() << "no refusal";
  } catch (const RowChangedError& e) {
    EXPECT_STREQ(e.what(), "账户已被其他程序删除");
    // gone() tells a deleted row apart from a changed one, and a deleted row gets its own text.
    EXPECT_TRUE(e.gone());
  }
  // The refused save did not bring the row back.
  EXPECT_EQ(count("accounts"), 0);
}

TEST_F(RowEditTest, TheCheckAndTheWriteAreOneImmediateTransaction) {
  // While the write runs, the other connection cannot write: the row it checked is the row it writes.
  sqlite3_busy_timeout(other->handle(), 0);
  bool otherRefused = false;
  db::saveOverOpened(*db, opened, shown("招行卡", "工资卡", 100000), shown("招行卡", "房贷卡", 100000),
                     db::EditMessages::of("账户"), [&](const Account& merged) {
                       try {
                         // The other connection tries to write from inside the callback, while
                         // saveOverOpened's transaction is still open around the check and the
                         // write.
                         other->run("UPDATE accounts SET note = '插队' WHERE id = ?", id);
                       } catch (const db::SqliteError& e) {
                         // Only a busy error counts as refused; any other SqliteError leaves the
                         // flag false, and the test then fails.
                         otherRefused = e.primaryCode() == SQLITE_BUSY;
                       }
                       db::update(*db, AccountsCompanion::fromRow(merged), "WHERE id = ?", merged.id);
                     });
  EXPECT_TRUE(otherRefused);
  // The editor's note is stored, not the one the other connection tried to write.
  EXPECT_EQ(stored().note, "房贷卡");
}

}  // namespace
}  // namespace vellumar
