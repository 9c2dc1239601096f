/*
 * Checks how AssetRecordRepository stores one record per ledger and period. A save either upserts
 * the row, with the note trimmed, or deletes it when every value is empty. The period length is
 * checked before any SQL runs. Listing sorts periods as text, a watch follows only its own ledger,
 * and removeShown refuses to delete a row that changed after it was read. The fixture pins the
 * time zone and the clock so that each updatedAt can be compared exactly.
 */
#include "features/report/data/asset_record_repository.h"

#include <gtest/gtest.h>

#include "core/utils/clock.h"
#include "features/ledger/data/ledger_repository.h"
#include "core/db/settings_repository.h"
#include "support/ledger_fixture.h"
#include "support/refusal.h"

namespace vellumar {
namespace {

class AssetRecordRepositoryTest : public testing::LedgerTest {
 protected:
  // Keeps the order that list() returns, so tests can assert the sort order as well as the
  // contents.
  std::vector<std::string> periods() {
    std::vector<std::string> out;
    for (const auto& r : AssetRecordRepository(*db).list(ledger)) out.push_back(r.period);
    return out;
  }
  // Reads the table directly instead of through the repository, so assertions see what was
  // actually stored.
  std::optional<AssetRecord> row(const std::string& period) {
    return db::selectOne<AssetRecord>(*db, "WHERE ledger_id = ? AND period = ?", ledger, period);
  }

  // Declared before the clock, so the zone is already set when the fixed instant is built in
  // member order.
  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 15, 10, 0)};
};

TEST_F(AssetRecordRepositoryTest, SaveUpsertsOneRowPerPeriodAndTrimsTheNote) {
  AssetRecordRepository repo(*db);
  repo.save(ledger, "2024", {.expenseMinor = 100, .incomeMinor = 200, .netWorthMinor = 300, .note = "  首付  ",
                             .surplusMinor = 50});
  auto r = row("2024");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->note, "首付");
  EXPECT_EQ(r->surplusMinor, 50);
  EXPECT_EQ(r->updatedAt, DateTime::local(2026, 3, 15, 10, 0));

  // 60'000 ms is one minute: the stored updatedAt moves from 10:00 to 10:01, which shows that the
  // second save rewrites the timestamp.
  fixed.advance(60'000);
  // The second save replaces every value; absent surplus and a note of spaces clear them.
  repo.save(ledger, "2024", {.expenseMinor = 1, .incomeMinor = 2, .netWorthMinor = 3, .note = " \u3000 "});
  // Still one row: the same ledger and period is updated in place, not inserted again.
  EXPECT_EQ(count("asset_records"), 1);
  r = row("2024");
  EXPECT_EQ(r->expenseMinor, 1);
  EXPECT_EQ(r->incomeMinor, 2);
  EXPECT_EQ(r->netWorthMinor, 3);
  EXPECT_EQ(r->surplusMinor, std::nullopt);
  EXPECT_EQ(r->note, std::nullopt);
  EXPECT_EQ(r->updatedAt, DateTime::local(2026, 3, 15, 10, 1));
}

TEST_F(AssetRecordRepositoryTest, AnEmptySaveDeletesAndASurplusOfZeroAloneIsStored) {
  AssetRecordRepository repo(*db);
  struct Case {
    const char* what;
    AssetRecordValues values;
    bool stored;
  };
  // A record counts as empty when expense, income and net worth are zero and surplus is absent. A
  // note alone does not keep it, but a surplus set to 0 does, because it is present.
  const Case cases[] = {
      {"all zero", {}, false},
      {"all zero with a note", {.note = "只有备注"}, false},
      {"surplus 0 alone", {.surplusMinor = 0}, true},
      {"net worth only", {.netWorthMinor = -5}, true},
      {"income only", {.incomeMinor = 1}, true},
      {"expense only", {.expenseMinor = 1}, true},
  };
  // Each case runs twice, once over a saved row with net worth 999 and once after remove() has
  // left no row.
  for (const auto& c : cases) {
    // Over an existing record and over none: the same outcome, never an error.
    repo.save(ledger, "2025-01", {.netWorthMinor = 999});
    repo.save(ledger, "2025-01", c.values);
    EXPECT_EQ(row("2025-01").has_value(), c.stored) << c.what;
    repo.remove(ledger, "2025-01");
    repo.save(ledger, "2025-01", c.values);
    EXPECT_EQ(row("2025-01").has_value(), c.stored) << c.what;
    repo.remove(ledger, "2025-01");
  }
}

TEST_F(AssetRecordRepositoryTest, YearAndMonthRecordsAreSeparateRowsInTextOrder) {
  AssetRecordRepository repo(*db);
  // Saved out of order so that the list's sorting shows.
  for (const char* p : {"2024", "2023-12", "2023", "2023-01", "2024-02"}) repo.save(ledger, p, {.netWorthMinor = 1});
  // In text order a year sorts before its months, because "2023" is a prefix of "2023-01".
  EXPECT_EQ(periods(), (std::vector<std::string>{"2023", "2023-01", "2023-12", "2024", "2024-02"}));
  // Saving empty values for an existing period deletes its row.
  repo.save(ledger, "2023", {});
  EXPECT_EQ(periods(), (std::vector<std::string>{"2023-01", "2023-12", "2024", "2024-02"}));

  // remove() returns the number of deleted rows: 1 the first time, then 0 for a repeat or for a
  // period that was never stored.
  EXPECT_EQ(repo.remove(ledger, "2024-02"), 1);
  EXPECT_EQ(repo.remove(ledger, "2024-02"), 0);
  EXPECT_EQ(repo.remove(ledger, "1999"), 0);
}

TEST_F(AssetRecordRepositoryTest, PeriodLengthIsCheckedBeforeAnySql) {
  AssetRecordRepository repo(*db);
  // The accepted periods in these tests are 4 characters (year) or 7 (year-month). "202" has 3 and
  // "2024-011" has 8, so both are refused.
  EXPECT_THROW(repo.save(ledger, "202", {.netWorthMinor = 1}), db::InvalidDataError);
  EXPECT_THROW(repo.save(ledger, "2024-011", {.netWorthMinor = 1}), db::InvalidDataError);
  // Empty values go down the delete path, which accepts the bad length without throwing.
  EXPECT_NO_THROW(repo.save(ledger, "202", {}));  // empty: nothing to delete, nothing refused
  EXPECT_EQ(count("asset_records"), 0);
}

TEST_F(AssetRecordRepositoryTest, WatchFollowsWritesOfItsLedgerAndTheLedgerTakesItsRecordsAlong) {
  AssetRecordRepository repo(*db);
  SettingsRepository settings(*db);
  LedgerRepository ledgers(*db, settings);
  const int64_t other = ledgers.create("另一个", "CNY");
  // Watches the second ledger while the test also writes to the fixture's ledger.
  auto w = repo.watch(other);
  std::vector<std::vector<std::string>> seen;
  // Records the periods of each emitted list; sub must stay alive for the listener to keep firing.
  auto sub = w->listen([&](const auto& r) {
    std::vector<std::string> ps;
    for (const auto& rec : *r.value) ps.push_back(rec.period);
    seen.push_back(ps);
  });
  repo.save(other, "2024", {.netWorthMinor = 1});
  // A write to another ledger must not show up in this watch's list.
  repo.save(ledger, "2024", {.netWorthMinor = 1});
  repo.save(other, "2024-05", {.incomeMinor = 1});
  EXPECT_EQ(seen.back(), (std::vector<std::string>{"2024", "2024-05"}));

  // Removing the ledger also deletes its records. The watch then emits an empty list, and only the
  // fixture ledger's row is left.
  ledgers.remove(other);
  EXPECT_EQ(seen.back(), std::vector<std::string>{});
  EXPECT_EQ(count("asset_records"), 1);
}

// The window's delete goes only over the record as it was shown.
TEST_F(AssetRecordRepositoryTest, ADeleteOverTheShownRecordRefusesARecordChangedSince) {
  AssetRecordRepository repo(*db);
  repo.save(ledger, "2024", {.netWorthMinor = 150000000, .note = "买房首付"});
  // Copies the row as it stands now, which is the snapshot that removeShown later compares
  // against.
  const AssetRecord shown = *row("2024");
  repo.save(ledger, "2024", {.netWorthMinor = 160000000, .note = "买房首付"});
  // The stored net worth changed after the snapshot, so the delete is refused with RowChangedError
  // and its message.
  EXPECT_EQ(testing::refusalOf<RowChangedError>([&] { repo.removeShown(shown); }), "资产记录已被其他程序修改，未删除");
  EXPECT_EQ(row("2024")->netWorthMinor, 160000000);
  // A freshly read row matches the stored one, so this delete goes through.
  repo.removeShown(*row("2024"));
  EXPECT_FALSE(row("2024"));
  // Once the row is gone, removing the old snapshot is not an error.
  EXPECT_NO_THROW(repo.removeShown(shown));
}

}  // namespace
}  // namespace vellumar
