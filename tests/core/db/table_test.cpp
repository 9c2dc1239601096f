/*
 * Checks how a row type's table declaration turns into SQLite text and how rows travel through it.
 * `tableOf<T>()` yields the declaration whose `createSql` and column `declaration` strings are
 * compared word for word. The `TableRows` tests build values with a companion's `set` and pass
 * them to `insert`, `update`, `upsert` or `BatchInsert`. The declared limits are checked first and
 * raise `InvalidDataError` before any SQL runs, while rules only SQLite keeps surface as
 * `SqliteError`. Reads go back through `select`, `selectOne` and `readRow`, and the JSON, string,
 * equality and hash forms are checked on the rows that come out.
 */
#include "core/db/table.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "core/db/app_database.h"
#include "core/db/stored_json.h"
#include "core/utils/clock.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::ScopedTz;

// The default every creation or update time column gets: the current time as whole seconds in an
// integer. Because it is spliced into several expected statements, a change to it shows up in all
// of them.
const std::string kNow = "DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

// An `id` key is declared inline as an AUTOINCREMENT primary key, and each boolean carries a CHECK
// limiting it to 0 or 1. A reference to ledgers cascades on delete, while the self reference
// `parent_id` has no ON DELETE clause.
TEST(TableLayout, AutoIncrementTableDdl) {
  EXPECT_EQ(db::tableOf<Ledger>().createSql(),
            "CREATE TABLE IF NOT EXISTS \"ledgers\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
            "\"name\" TEXT NOT NULL, \"base_currency\" TEXT NOT NULL DEFAULT 'CNY', "
            "\"is_default\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_default\" IN (0, 1)), "
            "\"created_at\" INTEGER NOT NULL " + kNow + ");");
  EXPECT_EQ(db::tableOf<LedgerCategory>().createSql(),
            "CREATE TABLE IF NOT EXISTS \"categories\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
            "\"ledger_id\" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, "
            "\"type\" TEXT NOT NULL, \"parent_id\" INTEGER NULL REFERENCES categories (id), "
            "\"name\" TEXT NOT NULL, \"sort_order\" INTEGER NOT NULL DEFAULT 0, "
            "\"archived\" INTEGER NOT NULL DEFAULT 0 CHECK (\"archived\" IN (0, 1)));");
}

// A key over several columns, or one that is not an autoincrement id, is written as a table-level
// PRIMARY KEY after the columns. A UNIQUE pair follows the columns in the same way.
// `preference_profiles.id` is a plain INTEGER, so it is keyed at the table level, not by
// AUTOINCREMENT.
TEST(TableLayout, TableLevelKeyAndUniqueClauseDdl) {
  EXPECT_EQ(db::tableOf<BalanceRecord>().createSql(),
            "CREATE TABLE IF NOT EXISTS \"balance_history\" ("
            "\"account_id\" INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE, "
            "\"month\" TEXT NOT NULL, \"value_minor\" INTEGER NOT NULL, "
            "PRIMARY KEY (\"account_id\", \"month\"));");
  EXPECT_EQ(db::tableOf<AccountGroup>().createSql(),
            "CREATE TABLE IF NOT EXISTS \"account_groups\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
            "\"ledger_id\" INTEGER NOT NULL REFERENCES ledgers (id) ON DELETE CASCADE, "
            "\"name\" TEXT NOT NULL, \"base_kind\" TEXT NOT NULL, \"sort_order\" INTEGER NOT NULL DEFAULT 0, "
            "\"created_at\" INTEGER NOT NULL " + kNow + ", UNIQUE (\"ledger_id\", \"name\"));");
  EXPECT_EQ(db::tableOf<AppSetting>().createSql(),
            "CREATE TABLE IF NOT EXISTS \"app_settings\" (\"key\" TEXT NOT NULL, \"value\" TEXT NOT NULL, "
            "PRIMARY KEY (\"key\"));");
  EXPECT_EQ(db::tableOf<PreferenceRecord>().createSql(),
            "CREATE TABLE IF NOT EXISTS \"preference_profiles\" (\"id\" INTEGER NOT NULL, "
            "\"answers_json\" TEXT NOT NULL, \"version\" INTEGER NOT NULL DEFAULT 1, "
            "\"updated_at\" INTEGER NOT NULL " + kNow + ", PRIMARY KEY (\"id\"));");
}

// A nullable boolean still gets its CHECK, since NULL passes a CHECK in SQLite. `advice_action_id`
// is a nullable reference that becomes NULL when its target is deleted.
TEST(TableLayout, NullableBooleanAndSetNullReference) {
  const auto& t = db::tableOf<TradeRecord>();
  EXPECT_EQ(t.findColumn("followed_plan")->declaration(),
            "\"followed_plan\" INTEGER NULL CHECK (\"followed_plan\" IN (0, 1))");
  EXPECT_EQ(t.findColumn("advice_action_id")->declaration(),
            "\"advice_action_id\" INTEGER NULL REFERENCES advice_actions (id) ON DELETE SET NULL");
  EXPECT_EQ(t.findColumn("watch")->declaration(), "\"watch\" INTEGER NOT NULL DEFAULT 1 CHECK (\"watch\" IN (0, 1))");
  EXPECT_EQ(db::tableOf<AssetDay>().findColumn("missing_fx")->declaration(), "\"missing_fx\" TEXT NOT NULL DEFAULT ''");
  EXPECT_EQ(db::tableOf<AdviceSession>().findColumn("decision")->declaration(),
            "\"decision\" TEXT NOT NULL DEFAULT 'watching'");
}

// Fields are the columns' names in camel case and in declaration order. `sqlQuote` doubles an
// embedded quote, so "it's" becomes 'it''s'.
TEST(TableLayout, FieldNamesFollowColumnsInOrder) {
  const auto& t = db::tableOf<Account>();
  std::vector<std::string> fields;
  for (const auto& c : t.columns) fields.push_back(c.field);
  EXPECT_EQ(fields, (std::vector<std::string>{"id", "ledgerId", "kind", "kindLabel", "groupId", "institution", "name",
                                              "currency", "balanceMinor", "quantity", "costPrice", "latestPrice",
                                              "billDay", "repayDay", "maturityDate", "rate", "includeInStats",
                                              "hidden", "note", "sortOrder", "createdAt", "updatedAt"}));
  EXPECT_EQ(db::sqlQuote("it's"), "'it''s'");
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

using TableRows = testing::LedgerTest;

// Name lengths are counted in UTF-16 units with a limit of 50 for a ledger. For example, 48 'a'
// plus one emoji (two units) is 50 and passes, while 49 plus the emoji is 51 and is refused. '账'
// is a single unit, so 50 of them pass, and an empty name is refused.
TEST_F(TableRows, ValidationCountsUtf16UnitsAndRunsBeforeSql) {
  struct Case {
    std::string name;
    bool ok;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  const std::vector<Case> cases = {
      {std::string(50, 'a'), true},
      {std::string(51, 'a'), false},
      {"", false},
      {std::string(48, 'a') + emoji, true},
      {std::string(49, 'a') + emoji, false},
      {repeat("账", 50), true},
      {repeat("账", 51), false},
  };
  int seen = 0;
  // `seen` counts change notifications, so an unchanged count after a refusal shows the refused
  // row never reached the file.
  auto sub = db->subscribe([&](const db::ChangeSet&) { ++seen; });
  for (const auto& c : cases) {
    auto comp = LedgersCompanion().set(&Ledger::name, c.name);
    if (c.ok) {
      EXPECT_NO_THROW(db::insert(*db, comp)) << c.name;
    } else {
      const int before = seen;
      try {
        db::insert(*db, comp);
        ADD_FAILURE() << "accepted " << c.name;
      } catch (const db::InvalidDataError& e) {
        // Exactly one problem is reported, keyed by the column's field name.
        ASSERT_EQ(e.problems().size(), 1u);
        EXPECT_EQ(e.problems()[0].first, "name");
      }
      EXPECT_EQ(seen, before) << "nothing may be written";
    }
  }
  // A category name of 31 characters is refused by the category declaration's own length limit.
  EXPECT_THROW(db::insert(*db, CategoriesCompanion()
                                   .set(&LedgerCategory::ledgerId, 1)
                                   .set(&LedgerCategory::type, CategoryType::expense)
                                   .set(&LedgerCategory::name, std::string(31, 'x'))),
               db::InvalidDataError);
  // Updates check given values too, but not absent required ones.
  EXPECT_THROW(db::update(*db, LedgersCompanion().set(&Ledger::name, std::string(51, 'b')), "WHERE id = 1"),
               db::InvalidDataError);
  // An update validates only the columns it is given, so leaving out the required name is fine;
  // the call returns the number of rows changed, here 1.
  EXPECT_EQ(db::update(*db, LedgersCompanion().set(&Ledger::baseCurrency, "USD"), "WHERE id = 1"), 1);
}

TEST_F(TableRows, LedgerWithOnlyItsName) {
  // The time before the insert bounds `createdAt` from below. The zero milliseconds follow from
  // the default storing whole seconds.
  const int64_t before = ::time(nullptr);
  const auto id = db::insert(*db, LedgersCompanion().set(&Ledger::name, "旅行"));
  const auto l = *db::selectOne<Ledger>(*db, "WHERE id = ?", id);
  EXPECT_EQ(l.baseCurrency, "CNY");
  EXPECT_FALSE(l.isDefault);
  EXPECT_GE(l.createdAt.seconds(), before);
  EXPECT_LE(l.createdAt.seconds(), ::time(nullptr));
  EXPECT_EQ(l.createdAt.ms % 1000, 0);
}

// Only `ledgerId` and `name` are reported, in column order. `kind` was given, and a missing
// enumeration is not part of this check in any case.
TEST_F(TableRows, RequiredColumnsOnInsert) {
  try {
    db::insert(*db, AccountsCompanion().set(&Account::kind, AccountKind::cash));
    FAIL();
  } catch (const db::InvalidDataError& e) {
    std::vector<std::string> fields;
    for (const auto& p : e.problems()) fields.push_back(p.first);
    EXPECT_EQ(fields, (std::vector<std::string>{"ledgerId", "name"}));
  }
  // A missing enumeration column reaches SQLite and fails on NOT NULL there.
  EXPECT_THROW(db::insert(*db, AccountsCompanion().set(&Account::ledgerId, 1).set(&Account::name, "x")),
               db::SqliteError);
  // preference_profiles.id is filled by SQLite when absent.
  EXPECT_NO_THROW(db::insert(*db, PreferenceProfilesCompanion().set(&PreferenceRecord::answersJson, "{}")));
  // The table starts empty here, so SQLite gives the first profile id 1.
  EXPECT_EQ(db::selectOne<PreferenceRecord>(*db)->id, 1);
}

TEST_F(TableRows, DefaultsAndAbsentVersusEmpty) {
  // Stored times are read back as local time, so the zone is pinned to keep the run the same on
  // every machine.
  ScopedTz tz("Asia/Shanghai");
  const auto id = db::insert(*db, AccountsCompanion()
                                      .set(&Account::ledgerId, 1)
                                      .set(&Account::kind, AccountKind::equity)
                                      .set(&Account::name, "券商")
                                      .set(&Account::note, "备注"));
  auto a = *db::selectOne<Account>(*db, "WHERE id = ?", id);
  EXPECT_EQ(a.currency, "CNY");
  EXPECT_EQ(a.balanceMinor, 0);
  EXPECT_TRUE(a.includeInStats);
  EXPECT_FALSE(a.hidden);
  // Both columns take the same `CURRENT_TIMESTAMP` default inside one statement, so they are
  // equal.
  EXPECT_EQ(a.createdAt, a.updatedAt);
  EXPECT_NEAR(static_cast<double>(a.createdAt.seconds()), static_cast<double>(::time(nullptr)), 5);
  EXPECT_EQ(a.note, "备注");
  EXPECT_EQ(a.kindLabel, std::nullopt);

  // Absent leaves the column alone; given empty writes NULL.
  db::update(*db, AccountsCompanion().set(&Account::institution, "银行"), "WHERE id = ?", id);
  EXPECT_EQ(db::selectOne<Account>(*db, "WHERE id = ?", id)->note, "备注");
  db::update(*db, AccountsCompanion().set(&Account::note, std::nullopt), "WHERE id = ?", id);
  a = *db::selectOne<Account>(*db, "WHERE id = ?", id);
  EXPECT_EQ(a.note, std::nullopt);
  EXPECT_EQ(a.institution, "银行");

  // Date-times are stored in whole seconds, rounded down, and read back as local time.
  const DateTime at = DateTime::fromMs(1717200000999);
  db::update(*db, AccountsCompanion().set(&Account::maturityDate, at), "WHERE id = ?", id);
  a = *db::selectOne<Account>(*db, "WHERE id = ?", id);
  EXPECT_EQ(a.maturityDate->ms, 1717200000000);
  EXPECT_FALSE(a.maturityDate->utc);
}

TEST_F(TableRows, EnumerationNamesAreStrictOnRead) {
  // Only the exact lower-case name is accepted when a row is read. 'Income' and '' raise
  // `RowReadError`, while 'income' reads back as `CategoryType::income`, and the stored text is
  // that name.
  db->run("INSERT INTO categories (ledger_id, type, name) VALUES (1, 'Income', 'x')");
  EXPECT_THROW(db::select<LedgerCategory>(*db, "WHERE name = 'x'"), db::RowReadError);
  db->run("UPDATE categories SET type = '' WHERE name = 'x'");
  EXPECT_THROW(db::select<LedgerCategory>(*db, "WHERE name = 'x'"), db::RowReadError);
  db->run("UPDATE categories SET type = 'income' WHERE name = 'x'");
  EXPECT_EQ(db::selectOne<LedgerCategory>(*db, "WHERE name = 'x'")->type, CategoryType::income);
  EXPECT_EQ(db->queryText("SELECT type FROM categories WHERE name = 'x'"), "income");
}

TEST_F(TableRows, JsonAndTextForms) {
  // UTC makes the expected output independent of the machine's zone.
  ScopedTz tz("UTC");
  const auto sid = db::insert(*db, AdviceSessionsCompanion()
                                       .set(&AdviceSession::ledgerId, 1)
                                       .set(&AdviceSession::providerName, "手动粘贴")
                                       .set(&AdviceSession::model, "m")
                                       .set(&AdviceSession::state, AdviceState::done)
                                       .set(&AdviceSession::createdAt, DateTime::fromSeconds(1700000000)));
  const auto s = *db::selectOne<AdviceSession>(*db, "WHERE id = ?", sid);
  // The app form uses field names, gives `createdAt` in milliseconds and shows unset optionals as
  // null. Columns with defaults, such as `decision`, show what SQLite filled in.
  EXPECT_EQ(db::toJson(s).dump(),
            "{\"id\":1,\"ledgerId\":1,\"snapshotId\":null,\"providerName\":\"手动粘贴\",\"model\":\"m\","
            "\"title\":null,\"state\":\"done\",\"decision\":\"watching\",\"rating\":null,\"summary\":null,"
            "\"errorText\":null,\"createdAt\":1700000000000}");
  // The stored form: column names and the values as the file holds them, equal to a raw read.
  EXPECT_EQ(db::toStoredJson(s).dump(),
            "{\"id\":1,\"ledger_id\":1,\"snapshot_id\":null,\"provider_name\":\"手动粘贴\",\"model\":\"m\","
            "\"title\":null,\"state\":\"done\",\"decision\":\"watching\",\"rating\":null,\"summary\":null,"
            "\"error_text\":null,\"created_at\":1700000000}");
  const auto l = *db::selectOne<Ledger>(*db, "WHERE id = 1");
  // A boolean is stored as the integer 1, not as true.
  EXPECT_EQ(db::toStoredJson(l)["is_default"], 1);
  EXPECT_EQ(db::toString(l).rfind("Ledger(id: 1, name: 日常, baseCurrency: CNY, isDefault: true, createdAt: ", 0), 0u);
  const auto c = *db::selectOne<LedgerCategory>(*db, "WHERE id = 1");
  EXPECT_NE(db::toString(c).find("type: CategoryType.expense"), std::string::npos);
  // A companion names every field and prints the ones not set as "absent".
  EXPECT_EQ(LedgersCompanion().set(&Ledger::name, "x").toString(),
            "LedgersCompanion(id: absent, name: x, baseCurrency: absent, isDefault: absent, createdAt: absent)");
  auto copy = l;
  EXPECT_EQ(copy, l);
  EXPECT_EQ(db::hashRow(copy), db::hashRow(l));
  copy.name = "y";
  EXPECT_NE(copy, l);
  EXPECT_NE(db::hashRow(copy), db::hashRow(l));
  // The second `l` equals the first under `RowHash` and `==`, so the set holds two rows.
  std::unordered_set<Ledger, db::RowHash<Ledger>> set{l, copy, l};
  EXPECT_EQ(set.size(), 2u);
}

TEST_F(TableRows, UpsertOverwritesGivenColumnsOnTheKey) {
  // Every call has the same key (`currency` USD), so the second call overwrites the given columns
  // instead of adding a row.
  auto rate = [&](const char* v, int64_t s) {
    db::upsert(*db, FxRatesCompanion()
                        .set(&FxRate::currency, "USD")
                        .set(&FxRate::cnyPerUnit, v)
                        .set(&FxRate::updatedAt, DateTime::fromSeconds(s)));
  };
  rate("7.1", 100);
  rate("7.2", 200);
  const auto rows = db::select<FxRate>(*db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].cnyPerUnit, "7.2");
  EXPECT_EQ(rows[0].updatedAt.seconds(), 200);
  // Both inserts run as one statement inside the macro. The second one repeats the key of
  // `app_settings`, and plain `insert` does not upsert.
  EXPECT_THROW(db::insert(*db, AppSettingsCompanion().set(&AppSetting::key, "fx_source").set(&AppSetting::value, "1"));
               db::insert(*db, AppSettingsCompanion().set(&AppSetting::key, "fx_source").set(&AppSetting::value, "2")),
               db::SqliteError);
}

TEST_F(TableRows, ReadsByColumnNameUnderAPrefix) {
  // `readRow` with prefix "l" reads each column from the result column aliased "l.<column>".
  auto st = db->prepare("SELECT l.id AS \"l.id\", l.name AS \"l.name\", l.base_currency AS \"l.base_currency\", "
                        "l.is_default AS \"l.is_default\", l.created_at AS \"l.created_at\" FROM ledgers l");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(db::readRow<Ledger>(st, "l").name, "日常");
}

// The fixture's category 1 has children, so foreign keys block its deletion.
TEST_F(TableRows, ConstraintsOfTheSchema) {
  // A category that still has children cannot be deleted while foreign keys are on.
  EXPECT_THROW(db->run("DELETE FROM categories WHERE id = 1"), db::SqliteError);
  // The boolean check refuses 2.
  EXPECT_THROW(db->run("UPDATE ledgers SET is_default = 2"), db::SqliteError);
  // The same group name twice in one ledger fails; in another ledger it is fine.
  const auto l2 = db::insert(*db, LedgersCompanion().set(&Ledger::name, "第二"));
  auto group = [&](int64_t ledger) {
    return db::insert(*db, AccountGroupsCompanion()
                               .set(&AccountGroup::ledgerId, ledger)
                               .set(&AccountGroup::name, "房产")
                               .set(&AccountGroup::baseKind, AccountKind::other));
  };
  group(1);
  group(l2);
  // Names are unique per (ledger_id, name), so the same name is allowed once in each ledger.
  EXPECT_THROW(group(1), db::SqliteError);
}

TEST_F(TableRows, BatchInsertChecksEveryRowAndKeepsGoingAfterAFailure) {
  int changes = 0;
  auto sub = db->subscribe([&](const db::ChangeSet&) { ++changes; });
  // `BatchInsert` keeps a prepared statement for each set of given columns and reuses it for later
  // rows with that same set.
  db::BatchInsert<AccountGroup> groups(*db);
  auto group = [](const std::string& name) {
    return AccountGroupsCompanion()
        .set(&AccountGroup::ledgerId, 1)
        .set(&AccountGroup::name, name)
        .set(&AccountGroup::baseKind, AccountKind::other);
  };
  const int64_t first = groups.insert(group("房产"));
  // Another set of given columns takes a statement of its own.
  const int64_t second = groups.insert(group("车辆").set(&AccountGroup::sortOrder, 7));
  EXPECT_GT(second, first);
  // Checked before any SQL, as db::insert checks.
  EXPECT_THROW(groups.insert(group("")), db::InvalidDataError);
  // A row SQLite refuses leaves the kept statement usable for the next one.
  EXPECT_THROW(groups.insert(group("房产")), db::SqliteError);
  const int64_t third = groups.insert(group("收藏"));
  EXPECT_GT(third, second);
  const auto stored = db::select<AccountGroup>(*db, "WHERE ledger_id = 1 ORDER BY id");
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& g : stored) got.emplace_back(g.name, g.sortOrder);
  // The row given `sortOrder` 7 keeps it, and the other rows get the default 0. The refused rows
  // leave no trace in the table.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"房产", 0}, {"车辆", 7}, {"收藏", 0}}));
  EXPECT_GE(changes, 3) << "listeners hear of rows written through kept statements";
}

}  // namespace
}  // namespace vellumar
