/*
 * Tests CategoryRepository over a BookkeepingDb. add gives each category a sort order that runs
 * per ledger and type across both levels. setArchived cascades from a root to its children and
 * returns the rows changed. rename and add refuse bad names with readable text before any SQL, and
 * unknown ids change nothing. watchTree emits after archiving. emptyLedger gives a ledger with no
 * categories, so sort orders start from zero.
 */
#include "features/category/data/category_repository.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"

#include "features/support/bookkeeping_fixture.h"
#include "support/refusal.h"

namespace vellumar {
namespace {

using testing::BookkeepingDb;

// A ledger without categories, so sort orders start from a known state.
int64_t emptyLedger(BookkeepingDb& t) {
  // create seeds default categories, as ledger 1 shows below; both deletes clear them, children
  // before roots.
  const int64_t id = t.ledgers.create("空", "CNY");
  t.db->run("DELETE FROM categories WHERE ledger_id = ? AND parent_id IS NOT NULL", id);
  t.db->run("DELETE FROM categories WHERE ledger_id = ?", id);
  return id;
}

TEST(CategoryRepository, SortOrderRunsPerLedgerAndTypeOverBothLevels) {
  BookkeepingDb t;
  const int64_t l = emptyLedger(t);
  const int64_t food = t.categories.add(l, "餐饮", std::nullopt, CategoryType::expense);
  const int64_t salary = t.categories.add(l, "工资", std::nullopt, CategoryType::income);
  const int64_t meals = t.categories.add(l, "三餐", food, CategoryType::expense);
  const int64_t bonus = t.categories.add(l, "奖金", salary, CategoryType::income);
  const CategoryTree tree = t.categories.tree(l);
  // Roots and children share one counter per type: food takes 0 and meals 1 among expenses, salary
  // 0 and bonus 1 among incomes.
  EXPECT_EQ(tree.byId(food)->sortOrder, 0);
  EXPECT_EQ(tree.byId(salary)->sortOrder, 0);
  EXPECT_EQ(tree.byId(meals)->sortOrder, 1);
  EXPECT_EQ(tree.byId(bonus)->sortOrder, 1);
  EXPECT_FALSE(tree.byId(meals)->archived);
  EXPECT_EQ(tree.byId(meals)->parentId, food);
  EXPECT_EQ(tree.fullName(meals), "餐饮 / 三餐");

  // Archived categories count too; another ledger does not.
  t.categories.setArchived(meals, true);
  const int64_t snacks = t.categories.add(l, "零食", food, CategoryType::expense);
  // The archived meals still holds order 1, so the next expense gets 2.
  EXPECT_EQ(t.categories.tree(l).byId(snacks)->sortOrder, 2);

  // In the seeded ledger a new category goes after the highest of its type.
  const auto highest = t.db->queryInt("SELECT MAX(sort_order) FROM categories WHERE ledger_id = 1 AND type = 'expense'");
  const int64_t pets = t.categories.add(1, "宠物", std::nullopt, CategoryType::expense);
  // The new category takes one more than the highest expense order already in the seeded ledger.
  EXPECT_EQ(t.categories.tree(1).byId(pets)->sortOrder, *highest + 1);
}

TEST(CategoryRepository, ArchivingARootTakesItsChildrenAndRestoringBringsThemBack) {
  BookkeepingDb t;
  const int64_t l = emptyLedger(t);
  const int64_t root = t.categories.add(l, "交通", std::nullopt, CategoryType::expense);
  const int64_t a = t.categories.add(l, "公交", root, CategoryType::expense);
  const int64_t b = t.categories.add(l, "打车", root, CategoryType::expense);
  const int64_t c = t.categories.add(l, "加油", root, CategoryType::expense);
  const int64_t other = t.categories.add(l, "购物", std::nullopt, CategoryType::expense);

  // One child alone: parent and siblings stay.
  EXPECT_EQ(t.categories.setArchived(b, true), 1);
  CategoryTree tree = t.categories.tree(l);
  EXPECT_TRUE(tree.byId(b)->archived);
  EXPECT_FALSE(tree.byId(root)->archived);
  EXPECT_FALSE(tree.byId(a)->archived);

  // Four rows: the root and its three children, the already archived b among them.
  EXPECT_EQ(t.categories.setArchived(root, true), 4);
  tree = t.categories.tree(l);
  for (int64_t id : {root, a, b, c}) EXPECT_TRUE(tree.byId(id)->archived) << id;
  EXPECT_FALSE(tree.byId(other)->archived);
  // pickList leaves out archived categories, so only 购物 remains.
  EXPECT_EQ(tree.pickList(CategoryType::expense).size(), 1u);
  // fullName still works for archived categories.
  EXPECT_EQ(tree.fullName(a), "交通 / 公交");

  // Restoring the root restores every child, also the one archived on its own before.
  EXPECT_EQ(t.categories.setArchived(root, false), 4);
  tree = t.categories.tree(l);
  for (int64_t id : {root, a, b, c}) EXPECT_FALSE(tree.byId(id)->archived) << id;

  // Restoring a child under an archived root leaves the root archived.
  t.categories.setArchived(root, true);
  // Restoring a child touches only that child and returns 1.
  EXPECT_EQ(t.categories.setArchived(a, false), 1);
  tree = t.categories.tree(l);
  EXPECT_TRUE(tree.byId(root)->archived);
  EXPECT_FALSE(tree.byId(a)->archived);
  EXPECT_EQ(tree.pickList(CategoryType::expense).size(), 1u);  // only 购物
}

TEST(CategoryRepository, RenameAndUnknownIds) {
  BookkeepingDb t;
  const int64_t l = emptyLedger(t);
  const int64_t id = t.categories.add(l, "旧名", std::nullopt, CategoryType::income);
  EXPECT_EQ(t.categories.rename(id, "新名"), 1);
  EXPECT_EQ(t.categories.tree(l).fullName(id), "新名");
  // An unknown id returns 0 rows rather than throwing.
  EXPECT_EQ(t.categories.rename(4242, "x"), 0);
  EXPECT_EQ(t.categories.setArchived(4242, true), 0);
  // The column's limits, refused in words before any SQL.
  const auto refusal = testing::refusalOf;
  EXPECT_EQ(refusal([&] { t.categories.rename(id, ""); }), "请输入名称");
  EXPECT_EQ(refusal([&] { t.categories.rename(id, std::string(31, 'x')); }), "分类名最多 30 个字");
  EXPECT_EQ(refusal([&] { t.categories.add(l, std::string(31, 'x'), std::nullopt, CategoryType::income); }),
            "分类名最多 30 个字");
  // Thirty characters is the limit; the 31-character name is refused and 30 is accepted.
  EXPECT_NO_THROW(t.categories.add(l, std::string(30, 'x'), std::nullopt, CategoryType::income));
  // The refused renames left the stored name unchanged.
  EXPECT_EQ(t.categories.tree(l).fullName(id), "新名");
}

TEST(CategoryRepository, WatchedTreeEmitsAfterArchiving) {
  BookkeepingDb t;
  auto w = t.categories.watchTree(1);
  // The first live expense category in the seeded ledger.
  const int64_t first = w->current().value->pickList(CategoryType::expense).at(0).id;
  int emissions = 0;
  auto sub = w->listen([&](const auto&) { ++emissions; });
  t.categories.setArchived(first, true);
  // One archive gives two emissions, so listening delivers one value besides the change.
  EXPECT_EQ(emissions, 2);
  for (const auto& c : w->current().value->pickList(CategoryType::expense)) EXPECT_NE(c.id, first);
  EXPECT_TRUE(w->current().value->byId(first)->archived);
}

}  // namespace
}  // namespace vellumar
