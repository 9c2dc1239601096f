/*
 * Tests how PreferenceRepository keeps the profile on the fixture's ledger database: a single row
 * with id 1 in preference_profiles, holding the encoded document, a version and the time of the
 * last save. Tests read that row directly with db::selectOne and check it against what load, save
 * and the watcher report. A listener is called once at once with the current result and again
 * after each change to the table, including one made by raw SQL. The clock is fixed so stored
 * times can be compared in seconds.
 */
#include "features/preference/data/preference_repository.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/utils/clock.h"
#include "support/ledger_fixture.h"

namespace vellumar {
namespace {

class PreferenceStore : public testing::LedgerTest {
 protected:
  clock::ScopedFixedClock fixed{DateTime::fromSeconds(1765000000)};

  // Reads the row around the repository, so tests see what save really wrote.
  std::optional<PreferenceRecord> row() { return db::selectOne<PreferenceRecord>(*db, "WHERE id = 1"); }

  // Only the risk level changes between calls, so profiles built with different levels compare
  // unequal.
  static Preference withRisk(const char* risk) {
    Preference p;
    p.riskLevel = risk;
    p.goals = {{"买房首付", 500000, 5}};
    return p;
  }
};

TEST_F(PreferenceStore, EmptyTableGivesTheDefaultAndWritesNothing) {
  PreferenceRepository repo(*db);
  EXPECT_EQ(repo.load(), Preference());
  auto w = repo.watch();
  ASSERT_TRUE(w->current().ok());
  EXPECT_EQ(*w->current().value, Preference());
  // Loading and watching an empty table insert no row.
  EXPECT_EQ(count("preference_profiles"), 0);
}

TEST_F(PreferenceStore, FirstSaveInsertsRowOneLaterSavesUpdateIt) {
  PreferenceRepository repo(*db);
  auto w = repo.watch();
  std::vector<Preference> seen;
  auto sub = w->listen([&](const auto& r) {
    ASSERT_TRUE(r.ok()) << r.errorMessage();
    seen.push_back(*r.value);
  });

  const Preference first = withRisk("R2 稳健型");
  repo.save(first);
  auto stored = row();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->version, 1);
  EXPECT_EQ(stored->answersJson, first.encode());
  EXPECT_EQ(stored->updatedAt.seconds(), 1765000000);

  // The clock advances in milliseconds: 60'000 moves it 60 seconds, from 1765000000 to 1765000060.
  fixed.advance(60'000);
  const Preference second = withRisk("R4 成长型");
  repo.save(second);
  EXPECT_EQ(count("preference_profiles"), 1);
  stored = row();
  ASSERT_TRUE(stored);
  // An update leaves the version from the first insert at 1.
  EXPECT_EQ(stored->version, 1);
  EXPECT_EQ(stored->answersJson, second.encode());
  EXPECT_EQ(stored->updatedAt.seconds(), 1765000060);
  EXPECT_EQ(repo.load(), second);

  // The watcher was told at once and after each save.
  EXPECT_EQ(seen, (std::vector<Preference>{Preference(), first, second}));

  // The profile outlives the connection.
  db.reset();
  db = AppDatabase::open(path());
  EXPECT_EQ(PreferenceRepository(*db).load(), second);
}

TEST_F(PreferenceStore, SaveKeepsTheStoredVersion) {
  PreferenceRepository repo(*db);
  repo.save(Preference());
  // A raw edit of the version; the next save must leave it at 7, since it replaces only the
  // document and the time.
  db->run("UPDATE preference_profiles SET version = 7 WHERE id = 1");
  repo.save(withRisk("R1 保守型"));
  EXPECT_EQ(row()->version, 7);
}

TEST_F(PreferenceStore, UnreadableDocumentIsAnErrorUntilAGoodSave) {
  PreferenceRepository repo(*db);
  auto w = repo.watch();
  int errors = 0, values = 0;
  auto sub = w->listen([&](const auto& r) { r.ok() ? ++values : ++errors; });
  EXPECT_EQ(values, 1);

  // A JSON array where an object is required; the watcher reacts to this insert although it went
  // around the repository.
  db->run("INSERT INTO preference_profiles (id, answers_json) VALUES (1, '[1, 2]')");
  EXPECT_THROW(repo.load(), PreferenceFormatError);
  EXPECT_FALSE(w->current().ok());
  EXPECT_EQ(w->current().errorMessage(), "理财偏好无法读取：内容不是 JSON 对象");
  EXPECT_EQ(errors, 1);

  const Preference good = withRisk("R3 平衡型");
  // Saving over the broken row replaces its document, and the watcher returns to a good value.
  repo.save(good);
  ASSERT_TRUE(w->current().ok());
  EXPECT_EQ(*w->current().value, good);
  EXPECT_EQ(values, 2);
  EXPECT_EQ(repo.load(), good);
}

TEST_F(PreferenceStore, DatabaseErrorsReachTheCaller) {
  PreferenceRepository repo(*db);
  // With the table gone, both reading and writing throw the database error to the caller.
  db->exec("DROP TABLE preference_profiles");
  EXPECT_THROW(repo.save(Preference()), db::SqliteError);
  EXPECT_THROW(repo.load(), db::SqliteError);
}

}  // namespace
}  // namespace vellumar
