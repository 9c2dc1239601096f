/*
 * Turns one ledger's categories into three indexes: the rows by id, the root ids, and each
 * parent's child ids. Both id lists are sorted once in the constructor. The queries filter by type
 * and archived state as they read and return copies of the rows.
 */
#include "features/category/domain/category_tree.h"

#include <algorithm>

namespace vellumar {

namespace {
const char* const kUncategorized = "未分类";
}

CategoryTree::CategoryTree(std::vector<LedgerCategory> categories) {
  // byId_ is filled before anything else because the sort comparator looks rows up in it.
  for (auto& c : categories) byId_[c.id] = c;
  for (const auto& c : categories) {
    if (!c.parentId) {
      roots_.push_back(c.id);
    } else {
      // A child whose parent is not in the list still gets an entry here, but only childrenOf with
      // that parent's id reaches it.
      children_[*c.parentId].push_back(c.id);
    }
  }
  // Equal sort orders fall back to the id, so the order never depends on the input order.
  auto bySortOrder = [this](int64_t a, int64_t b) {
    // at() finds every id here, since each id in roots_ and children_ came from a row already
    // inserted.
    const auto& ca = byId_.at(a);
    const auto& cb = byId_.at(b);
    if (ca.sortOrder != cb.sortOrder) return ca.sortOrder < cb.sortOrder;
    return a < b;
  };
  std::sort(roots_.begin(), roots_.end(), bySortOrder);
  for (auto& [parent, list] : children_) std::sort(list.begin(), list.end(), bySortOrder);
}

const LedgerCategory* CategoryTree::byId(std::optional<int64_t> id) const {
  if (!id) return nullptr;
  const auto it = byId_.find(*id);
  return it == byId_.end() ? nullptr : &it->second;
}

std::vector<LedgerCategory> CategoryTree::roots(CategoryType type,
                                                    bool includeArchived) const {
  std::vector<LedgerCategory> out;
  for (int64_t id : roots_) {
    const auto& c = byId_.at(id);
    // The type is tested only on roots. Children keep whatever type they have.
    if (c.type != type) continue;
    if (c.archived && !includeArchived) continue;
    out.push_back(c);
  }
  return out;
}

std::vector<LedgerCategory> CategoryTree::childrenOf(int64_t parentId,
                                                         bool includeArchived) const {
  std::vector<LedgerCategory> out;
  const auto it = children_.find(parentId);
  if (it == children_.end()) return out;
  for (int64_t id : it->second) {
    const auto& c = byId_.at(id);
    if (c.archived && !includeArchived) continue;
    out.push_back(c);
  }
  return out;
}

std::vector<LedgerCategory> CategoryTree::pickList(CategoryType type) const {
  std::vector<LedgerCategory> out;
  for (const auto& root : roots(type)) {
    out.push_back(root);
    // Roots A (order 0) and B (order 1), where A has live children a1 and a2, give A, a1, a2, B.
    // Archived children drop out through childrenOf's default.
    for (const auto& child : childrenOf(root.id)) out.push_back(child);
  }
  return out;
}

std::string CategoryTree::fullName(std::optional<int64_t> id) const {
  const auto* c = byId(id);
  if (!c) return kUncategorized;
  if (!c->parentId) return c->name;
  const auto* parent = byId(c->parentId);
  if (!parent) return c->name;
  // Only one parent level is named, so a grandchild shows its parent's name and its own.
  return parent->name + " / " + c->name;
}

std::optional<int64_t> CategoryTree::rootIdOf(std::optional<int64_t> id) const {
  const auto* c = byId(id);
  if (!c) return std::nullopt;
  if (!c->parentId) return c->id;
  // Only one level up is followed, so a grandchild yields its parent's id, not the top root.
  return c->parentId;
}

}  // namespace vellumar
