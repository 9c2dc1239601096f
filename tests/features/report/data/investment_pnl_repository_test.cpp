/*
 * Checks InvestmentPnlRepository. A save without an id inserts a row and a save with an id
 * rewrites that row, including its ledger, and the id is returned either way. Texts are trimmed, a
 * blank note becomes none, and an empty channel or a negative principal is refused before anything
 * is written. It also covers the year-descending list order, what a table watch emits, records
 * leaving with their ledger, and removeShown refusing a row that changed since it was read.
 */
#include "features/report/data/investment_pnl_repository.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "features/ledger/data/ledger_repository.h"
#include "core/db/settings_repository.h"
#include "support/ledger_fixture.h"
#include "support/refusal.h"

namespace vellumar {
namespace {

class InvestmentPnlRepositoryTest : public testing::LedgerTest {
 protected:
  // Builds an input for the fixture ledger with asset class 指数基金, no note and, unless given, no
  // principal.
  InvestmentPnlInput input(int64_t year, const std::string& channel, int64_t pnl,
                           std::optional<int64_t> principal = std::nullopt) {
    return {.assetClass = "指数基金", .channel = channel, .ledgerId = ledger, .note = std::nullopt, .pnlMinor = pnl,
            .principalMinor = principal, .year = year};
  }
  // Renders each listed row as "year channel" so that the order can be compared as strings.
  std::vector<std::string> order(int64_t ledgerId) {
    std::vector<std::string> out;
    for (const auto& r : InvestmentPnlRepository(*db).list(ledgerId)) out.push_back(std::to_string(r.year) + " " + r.channel);
    return out;
  }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 15, 10, 0)};
};

TEST_F(InvestmentPnlRepositoryTest, SaveTrimsTextsAndStoresABlankNoteAsNone) {
  InvestmentPnlRepository repo(*db);
  auto in = input(2025, "  银行 App ", 300000, 2000000);
  in.assetClass = " 存款 / 银行理财\u3000";
  // A note of only spaces is stored as std::nullopt, not as an empty string.
  in.note = "   ";
  const int64_t id = repo.save(in);
  auto r = db::selectOne<InvestmentPnl>(*db, "WHERE id = ?", id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->channel, "银行 App");
  EXPECT_EQ(r->assetClass, "存款 / 银行理财");
  EXPECT_EQ(r->note, std::nullopt);
  EXPECT_EQ(r->principalMinor, 2000000);
  EXPECT_EQ(r->pnlMinor, 300000);
  EXPECT_EQ(r->year, 2025);
  EXPECT_EQ(r->updatedAt, DateTime::local(2026, 3, 15, 10, 0));

  // What the dialog keeps out the store refuses too, in the dialog's words.
  const int64_t before = db::count<InvestmentPnl>(*db);
  EXPECT_EQ(testing::refusalOf([&] { repo.save(input(2025, "\uFEFF", -1, 500)); }), "请填写渠道");
  // The principal may be absent but not negative.
  EXPECT_EQ(testing::refusalOf([&] { repo.save(input(2025, "银行", -1, -500)); }), "本金不能为负数");
  // Neither refused save added a row.
  EXPECT_EQ(db::count<InvestmentPnl>(*db), before);
}

TEST_F(InvestmentPnlRepositoryTest, SavingWithAnIdRewritesThatRow) {
  InvestmentPnlRepository repo(*db);
  SettingsRepository settings(*db);
  const int64_t other = LedgerRepository(*db, settings).create("另一个", "CNY");
  const int64_t id = repo.save(input(2025, "A 股券商", 100, 1000));
  // No principal is given, so the rewrite clears the stored 1000 to none.
  auto edit = input(2024, "香港银行", -200);
  edit.id = id;
  edit.ledgerId = other;
  edit.note = "止损";
  // Advancing 1000 ms makes updatedAt 10:00:01, which shows the rewrite stamps the time again.
  fixed.advance(1000);
  EXPECT_EQ(repo.save(edit), id);
  const auto r = db::selectOne<InvestmentPnl>(*db, "WHERE id = ?", id);
  EXPECT_EQ(r->ledgerId, other);
  EXPECT_EQ(r->year, 2024);
  EXPECT_EQ(r->channel, "香港银行");
  EXPECT_EQ(r->principalMinor, std::nullopt);
  EXPECT_EQ(r->pnlMinor, -200);
  EXPECT_EQ(r->note, "止损");
  EXPECT_EQ(r->updatedAt, DateTime::local(2026, 3, 15, 10, 0, 1));
  // Still one row: saving with the id rewrote the row instead of inserting another.
  EXPECT_EQ(count("investment_pnls"), 1);
}

TEST_F(InvestmentPnlRepositoryTest, SavingAnIdWhoseRowIsGoneFailsAndWritesNothing) {
  InvestmentPnlRepository repo(*db);
  const int64_t keep = repo.save(input(2025, "A 股券商", 100));
  const int64_t gone = repo.save(input(2025, "银行 App", 100));
  // remove(id) returns the deleted row count: 1, then 0 once the row is gone.
  EXPECT_EQ(repo.remove(gone), 1);
  EXPECT_EQ(repo.remove(gone), 0);

  int changes = 0;
  // Counts every change set the database announces; it must stay 0 when the save fails.
  auto sub = db->subscribe([&](const db::ChangeSet&) { ++changes; });
  auto edit = input(2024, "改过", 5);
  edit.id = gone;
  // An id whose row no longer exists throws ArgumentError and inserts nothing in its place.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { repo.save(edit); }, "saved"), "投资盈亏记录不存在");
  EXPECT_EQ(count("investment_pnls"), 1);
  EXPECT_EQ(db::selectOne<InvestmentPnl>(*db, "WHERE id = ?", keep)->channel, "A 股券商");
  EXPECT_EQ(changes, 0);
}

TEST_F(InvestmentPnlRepositoryTest, ListsYearDescendingThenChannelInTextOrder) {
  InvestmentPnlRepository repo(*db);
  SettingsRepository settings(*db);
  const int64_t other = LedgerRepository(*db, settings).create("另一个", "CNY");
  auto w = repo.watch(ledger);
  std::vector<std::size_t> sizes;
  // Records the list size of every emission, starting with the one made when listening begins.
  auto sub = w->listen([&](const auto& r) { sizes.push_back(r.value->size()); });

  repo.save(input(2025, "香港银行", 1));
  repo.save(input(2026, "银行 App", 1));
  repo.save(input(2025, "A 股券商", 1));
  repo.save(input(2026, "A 股券商", 1));
  // Year, channel and class repeat an earlier row, and both rows are kept because nothing is
  // unique about them.
  repo.save(input(2025, "A 股券商", 2));  // same year, channel and class: both kept
  auto elsewhere = input(2027, "别处", 1);
  elsewhere.ledgerId = other;
  repo.save(elsewhere);
  // Years run newest first, and channels sort as text within a year, so "A 股券商" comes before
  // CJK-initial channels.
  EXPECT_EQ(order(ledger), (std::vector<std::string>{"2026 A 股券商", "2026 银行 App", "2025 A 股券商",
                                                     "2025 A 股券商", "2025 香港银行"}));
  // Six sizes come from the initial 0 and the five saves to this ledger. The final 5 is emitted by
  // the save to the other ledger: the watch fires again even though its own list is unchanged.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 5}));

  // Deleting a ledger takes its records along.
  LedgerRepository(*db, settings).remove(other);
  // The other ledger's 2027 row went with it, and the fixture ledger's five rows remain.
  EXPECT_EQ(order(other), std::vector<std::string>{});
  EXPECT_EQ(count("investment_pnls"), 5);
}

// The window's delete goes only over the record as it was shown.
TEST_F(InvestmentPnlRepositoryTest, ADeleteOverTheShownRecordRefusesARecordChangedSince) {
  InvestmentPnlRepository repo(*db);
  const int64_t id = repo.save(input(2025, "银行 App", 300000, 2000000));
  // The snapshot that removeShown compares against the stored row.
  const InvestmentPnl shown = *repo.byId(id);
  auto changed = input(2025, "银行 App", 450000, 2000000);
  changed.id = id;
  repo.save(changed);
  // pnl changed from 300000 to 450000 after the snapshot, so the delete is refused and the row
  // keeps its new value.
  EXPECT_EQ(testing::refusalOf<RowChangedError>([&] { repo.removeShown(shown); }), "盈亏记录已被其他程序修改，未删除");
  EXPECT_EQ(repo.byId(id)->pnlMinor, 450000);
  repo.removeShown(*repo.byId(id));
  EXPECT_FALSE(repo.byId(id));
  // Once the row is gone, the stale snapshot deletes nothing and does not throw.
  EXPECT_NO_THROW(repo.removeShown(shown));
}

}  // namespace
}  // namespace vellumar
