#include "features/ledger/data/ledger_repository.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "features/support/bookkeeping_fixture.h"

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
    t.settings.set("current_ledger_id", c.stored);
    EXPECT_EQ(t.ledgers.current().id, c.expected) << "stored \"" << c.stored << "\"";
  }

  // Without a default ledger the lowest id wins.
  const int64_t third = t.ledgers.create("第三", "CNY");
  t.settings.set("current_ledger_id", "nonsense");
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
  EXPECT_THROW(t.ledgers.rename(b, "", "CNY"), db::InvalidDataError);
  EXPECT_THROW(t.ledgers.create(std::string(51, 'x'), "CNY"), db::InvalidDataError);
  EXPECT_EQ(t.ledgers.listAll().size(), 3u);
}

}  // namespace
}  // namespace vellumar
