#pragma once
// The in-memory index of one ledger's categories: what every screen uses to pick and to name them.
// Immutable once built; a new tree is built for every change of the categories.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"

namespace vellumar {

class CategoryTree {
 public:
  CategoryTree() = default;
  // All categories of one ledger, archived ones included, in any order.
  explicit CategoryTree(std::vector<LedgerCategory> categories);

  // The category, archived ones included; nothing for nothing or an id not in the tree.
  const LedgerCategory* byId(std::optional<int64_t> id) const;

  // Top-level categories of the type by sort order; archived ones only with includeArchived.
  std::vector<LedgerCategory> roots(CategoryType type, bool includeArchived = false) const;

  // Children of the category by sort order (the type is not tested).
  std::vector<LedgerCategory> childrenOf(int64_t parentId, bool includeArchived = false) const;

  // What a new or edited record of the type may choose: each live root followed by its live
  // children. A child under an archived root, or under a parent not in the tree, never shows.
  std::vector<LedgerCategory> pickList(CategoryType type) const;

  // "未分类" for nothing or an unknown id; "餐饮 / 三餐" for a child; the name for a root or for a
  // child whose parent is not in the tree.
  std::string fullName(std::optional<int64_t> id) const;

  // The id itself for a root, the parent id for a child (even a parent not in the tree), nothing
  // for an unknown id.
  std::optional<int64_t> rootIdOf(std::optional<int64_t> id) const;

  // Every category given, by id.
  const std::map<int64_t, LedgerCategory>& all() const { return byId_; }

  bool operator==(const CategoryTree& other) const { return byId_ == other.byId_; }

 private:
  std::map<int64_t, LedgerCategory> byId_;
  std::vector<int64_t> roots_;
  std::map<int64_t, std::vector<int64_t>> children_;
};

}  // namespace vellumar
