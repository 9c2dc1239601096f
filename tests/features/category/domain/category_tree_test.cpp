/*
 * Tests CategoryTree against one sample of expense and income categories. sample() builds the tree
 * from cat() rows, and each test reads it through fullName, pickList, roots, childrenOf, byId and
 * rootIdOf. names() turns the returned rows into name lists so they can be compared. The sample
 * includes an archived child, an archived root with an active child, and an orphan whose parent 77
 * has no row.
 */
#include "features/category/domain/category_tree.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

// Every row gets ledger 1; a nullopt parent makes the row a root.
LedgerCategory cat(int64_t id, CategoryType type, std::optional<int64_t> parent, const std::string& name,
                   int64_t sortOrder, bool archived = false) {
  LedgerCategory c;
  c.id = id;
  c.ledgerId = 1;
  c.type = type;
  c.parentId = parent;
  c.name = name;
  c.sortOrder = sortOrder;
  c.archived = archived;
  return c;
}

std::vector<std::string> names(const std::vector<LedgerCategory>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.name);
  return out;
}

constexpr auto kExpense = CategoryType::expense;
constexpr auto kIncome = CategoryType::income;

// Given out of order on purpose: the tree orders by sort order, not by input.
CategoryTree sample() {
  return CategoryTree({
      cat(5, kExpense, 1, "外卖", 4),
      cat(1, kExpense, std::nullopt, "餐饮", 0),
      cat(2, kExpense, 1, "三餐", 1),
      cat(3, kExpense, 1, "零食", 2, /*archived=*/true),
      cat(4, kExpense, std::nullopt, "交通", 3),
      cat(6, kExpense, std::nullopt, "旧爱好", 5, /*archived=*/true),
      cat(7, kExpense, 6, "模型", 6),
      cat(8, kIncome, std::nullopt, "工资", 0),
      cat(9, kIncome, 8, "奖金", 1),
      cat(10, kExpense, 77, "孤儿", 7),
  });
}

TEST(CategoryTree, FullNames) {
  const CategoryTree tree = sample();
  struct Case {
    std::optional<int64_t> id;
    const char* name;
  };
  // An absent id (nullopt or 999) reads "未分类" and a child reads "parent / child". The orphan 10
  // shows only its own name, since its parent 77 is not in the tree.
  for (const Case& c : {Case{std::nullopt, "未分类"}, Case{999, "未分类"}, Case{1, "餐饮"}, Case{2, "餐饮 / 三餐"},
                        Case{3, "餐饮 / 零食"}, Case{7, "旧爱好 / 模型"}, Case{10, "孤儿"}}) {
    // The id is printed on failure, with -1 standing for nullopt.
    EXPECT_EQ(tree.fullName(c.id), c.name) << (c.id ? *c.id : -1);
  }
}

TEST(CategoryTree, PickListLeavesArchivedAndOrphansOut) {
  const CategoryTree tree = sample();
  // Each root is followed by its active children, so 外卖 (order 4) comes before 交通 (order 3). 零食,
  // 旧爱好 with its child 模型, and the orphan are left out.
  EXPECT_EQ(names(tree.pickList(kExpense)), (std::vector<std::string>{"餐饮", "三餐", "外卖", "交通"}));
  EXPECT_EQ(names(tree.pickList(kIncome)), (std::vector<std::string>{"工资", "奖金"}));
  EXPECT_EQ(names(tree.roots(kExpense)), (std::vector<std::string>{"餐饮", "交通"}));
  EXPECT_EQ(names(tree.roots(kExpense, true)), (std::vector<std::string>{"餐饮", "交通", "旧爱好"}));
  EXPECT_EQ(names(tree.childrenOf(1)), (std::vector<std::string>{"三餐", "外卖"}));
  EXPECT_EQ(names(tree.childrenOf(1, true)), (std::vector<std::string>{"三餐", "零食", "外卖"}));
  EXPECT_TRUE(tree.childrenOf(4).empty());
  // The archived child is still found by id.
  ASSERT_NE(tree.byId(3), nullptr);
  EXPECT_EQ(tree.byId(3)->name, "零食");
  EXPECT_EQ(tree.byId(std::nullopt), nullptr);
}

TEST(CategoryTree, RootIdOf) {
  const CategoryTree tree = sample();
  EXPECT_EQ(tree.rootIdOf(1), 1);
  EXPECT_EQ(tree.rootIdOf(5), 1);
  // The orphan's chain stops at its missing parent, so rootIdOf returns that parent id, 77, and
  // not 10.
  EXPECT_EQ(tree.rootIdOf(10), 77);
  EXPECT_EQ(tree.rootIdOf(999), std::nullopt);
  EXPECT_EQ(tree.rootIdOf(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vellumar
