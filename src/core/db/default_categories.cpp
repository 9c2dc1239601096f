/*
 * Writes a new ledger's starting categories: a fixed two-level expense tree and a fixed two-level
 * income tree. Each top-level row is inserted first, and the id it returns becomes the parentId of
 * its children. seedDefaultCategories inserts both trees inside one transaction, so a failing
 * insert leaves the ledger with no default categories rather than with half a tree.
 */
#include <string_view>
#include <vector>

#include "core/db/app_database.h"

namespace vellumar {

namespace {

// One top-level category's name and its children's names, in display order; an empty list gives a
// top level with no children.
struct TopLevel {
  std::string_view name;
  std::vector<std::string_view> children;
};

// Built on the first call as a function-local static and shared by every later call.
const std::vector<TopLevel>& expenseTree() {
  static const std::vector<TopLevel> tree = {
      {"餐饮", {"三餐", "外卖", "零食饮料"}},
      {"交通", {"公共交通", "打车", "加油停车", "长途出行"}},
      {"购物", {"日用品", "服饰", "数码家电"}},
      {"居住", {"房租", "房贷利息", "物业水电", "家居维修"}},
      {"通讯会员", {"话费网费", "会员订阅"}},
      {"医疗保险", {"看病买药", "保险保费"}},
      {"教育学习", {"书籍课程", "子女教育"}},
      {"娱乐旅行", {"休闲娱乐", "旅行"}},
      {"人情往来", {"红包礼金", "孝敬长辈"}},
      {"其他支出", {}},
  };
  return tree;
}

// A child may share its parent's name, as "工资" under "工资", since the two rows sit at different
// levels.
const std::vector<TopLevel>& incomeTree() {
  static const std::vector<TopLevel> tree = {
      {"工资", {"工资", "奖金"}},
      {"副业兼职", {}},
      {"投资收益", {"利息", "分红", "买卖盈亏"}},
      {"报销退款", {}},
      {"红包礼金", {}},
      {"其他收入", {}},
  };
  return tree;
}

void seedTree(db::Database& db, int64_t ledgerId, CategoryType type, const std::vector<TopLevel>& tree) {
  // sortOrder is the index within its level: top levels count from 0 per tree, and children
  // restart at 0 under each parent, so "外卖" gets 1 under "餐饮".
  for (std::size_t i = 0; i < tree.size(); ++i) {
    // The top-level row sets neither parentId nor archived, while each child sets archived to
    // false explicitly.
    const int64_t parent = db::insert(db, CategoriesCompanion()
                                              .set(&LedgerCategory::ledgerId, ledgerId)
                                              .set(&LedgerCategory::type, type)
                                              .set(&LedgerCategory::name, std::string(tree[i].name))
                                              .set(&LedgerCategory::sortOrder, static_cast<int64_t>(i)));
    const auto& children = tree[i].children;
    for (std::size_t j = 0; j < children.size(); ++j) {
      db::insert(db, CategoriesCompanion()
                         .set(&LedgerCategory::ledgerId, ledgerId)
                         .set(&LedgerCategory::type, type)
                         .set(&LedgerCategory::parentId, parent)
                         .set(&LedgerCategory::name, std::string(children[j]))
                         .set(&LedgerCategory::sortOrder, static_cast<int64_t>(j))
                         .set(&LedgerCategory::archived, false));
    }
  }
}

}  // namespace

void seedDefaultCategories(db::Database& db, int64_t ledgerId) {
  db.transaction([&] {
    seedTree(db, ledgerId, CategoryType::expense, expenseTree());
    seedTree(db, ledgerId, CategoryType::income, incomeTree());
  });
}

}  // namespace vellumar
