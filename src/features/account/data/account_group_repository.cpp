/*
 * Reads and writes a ledger's account groups through the db helpers, keeping each name trimmed,
 * checked and unique within its ledger. Reads are ordered in C++ by sortAccountGroups rather than
 * in SQL, so listAll and the watcher's runs share one order. add and rename check the name and its
 * uniqueness in separate statements before writing. changeBaseKind and reorder each run in one
 * transaction. removeShown deletes only while the row and its count of accounts still match what
 * the question showed.
 */
#include "features/account/data/account_group_repository.h"

#include <algorithm>

#include "core/db/row_edit.h"
#include "core/errors.h"
#include "core/utils/text.h"

namespace vellumar {

void sortAccountGroups(std::vector<AccountGroup>& groups) {
  // stable_sort keeps the query's order for groups equal in all three keys; the kind compares by
  // enums::index, not by its name.
  std::stable_sort(groups.begin(), groups.end(), [](const AccountGroup& a, const AccountGroup& b) {
    if (a.baseKind != b.baseKind) return enums::index(a.baseKind) < enums::index(b.baseKind);
    if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
    return text::lessUtf16(a.name, b.name);
  });
}

std::vector<AccountGroup> AccountGroupRepository::listAll(int64_t ledgerId) {
  auto groups = db::select<AccountGroup>(db_, "WHERE ledger_id = ?", ledgerId);
  sortAccountGroups(groups);
  return groups;
}

std::unique_ptr<db::QueryWatcher<std::vector<AccountGroup>>> AccountGroupRepository::watchAll(int64_t ledgerId) {
  // The lambda holds db_ by reference and builds a fresh repository for each run, so the watcher
  // must not outlive the database; only the account_groups table is watched.
  return std::make_unique<db::QueryWatcher<std::vector<AccountGroup>>>(
      db_, std::vector<std::string>{"account_groups"}, [&db = db_, ledgerId] { return AccountGroupRepository(db).listAll(ledgerId); });
}

std::string AccountGroupRepository::validateName(std::string_view name) {
  // Trimmed as every name; its rules are the door's (a name of U+FEFF alone is blank there too).
  std::string trimmed = text::trim(name);
  // A message means the name is refused; no message means it is accepted.
  if (auto message = accountGroupNameError(trimmed)) throw ArgumentError(*message);
  return trimmed;
}

void AccountGroupRepository::ensureUnique(int64_t ledgerId, const std::string& name) {
  // Compares exact bytes, so it relies on validateName having trimmed the name first: " 备用金 " and
  // "备用金" are then the same name.
  if (db::count<AccountGroup>(db_, "WHERE ledger_id = ? AND name = ?", ledgerId, name) > 0) {
    throw ArgumentError("本账本已有同名归类「" + name + "」");
  }
}

int64_t AccountGroupRepository::add(AccountKind baseKind, int64_t ledgerId, std::string_view name) {
  const std::string trimmed = validateName(name);
  ensureUnique(ledgerId, trimmed);
  // MAX over no rows is NULL, so the first group of a kind gets 0; with orders 0, 1 and 3 the new
  // group gets 4. The count is kept per kind, not per ledger.
  const auto highest = db_.queryInt("SELECT MAX(sort_order) FROM account_groups WHERE ledger_id = ? AND base_kind = ?",
                                    ledgerId, std::string(enums::name(baseKind)));
  return db::insert(db_, AccountGroupsCompanion()
                             .set(&AccountGroup::ledgerId, ledgerId)
                             .set(&AccountGroup::name, trimmed)
                             .set(&AccountGroup::baseKind, baseKind)
                             .set(&AccountGroup::sortOrder, highest ? *highest + 1 : 0));
}

void AccountGroupRepository::rename(int64_t id, std::string_view name) {
  const std::string trimmed = validateName(name);
  const auto group = db::selectOne<AccountGroup>(db_, "WHERE id = ?", id);
  if (!group) throw db::RowReadError("no row in account_groups with id " + std::to_string(id));
  // Keeping the same name skips the check, which would otherwise find the group itself and refuse
  // it.
  if (trimmed != group->name) ensureUnique(group->ledgerId, trimmed);
  db::update(db_, AccountGroupsCompanion().set(&AccountGroup::name, trimmed), "WHERE id = ?", id);
}

int64_t AccountGroupRepository::remove(int64_t id) {
  return db::deleteWhere<AccountGroup>(db_, "WHERE id = ?", id);
}

std::optional<AccountGroupDeletion> AccountGroupRepository::deletion(int64_t id) {
  std::optional<AccountGroup> group = db::selectOne<AccountGroup>(db_, "WHERE id = ?", id);
  if (!group) return std::nullopt;
  return AccountGroupDeletion{std::move(*group), countAccounts(id)};
}

void AccountGroupRepository::removeShown(const AccountGroupDeletion& shown) {
  db::removeOverShown(db_, shown.group, "归类", [&](const AccountGroup& row) {
    // The person confirmed how many accounts go back to the built-in kind: another number is
    // another delete.
    if (countAccounts(row.id) != shown.accounts)
      throw RowChangedError(db::rowChangedBeforeDeleteMessage("归类"), false);
    remove(row.id);
  });
}

int64_t AccountGroupRepository::countAccounts(int64_t id) {
  return db::count<Account>(db_, "WHERE group_id = ?", id);
}

int64_t AccountGroupRepository::changeBaseKind(int64_t id, AccountKind kind) {
  return db_.transaction([&] {
    // An account in a group is of the group's kind, which the door keeps at every step: the
    // accounts leave the group, the group changes its kind, the accounts come back in it.
    std::vector<int64_t> members;
    // Ids are collected before the group is cleared, because after the next update "WHERE group_id
    // = ?" matches none of them.
    for (const Account& a : db::select<Account>(db_, "WHERE group_id = ?", id)) members.push_back(a.id);
    db::update(db_, AccountsCompanion().set(&Account::groupId, std::optional<int64_t>()), "WHERE group_id = ?", id);
    db::update(db_, AccountGroupsCompanion().set(&AccountGroup::baseKind, kind), "WHERE id = ?", id);
    for (const int64_t account : members)
      db::update(db_, AccountsCompanion().set(&Account::kind, kind).set(&Account::groupId, std::optional<int64_t>(id)),
                 "WHERE id = ?", account);
    // The count of members found before the move, e.g. 3 when three accounts were in the group.
    return static_cast<int64_t>(members.size());
  });
}

void AccountGroupRepository::reorder(const std::vector<int64_t>& ids) {
  db_.transaction([&] {
    // The group at position i gets sort order i, so {7, 4, 9} gives 0, 1, 2; groups not listed
    // keep their old values.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      db::update(db_, AccountGroupsCompanion().set(&AccountGroup::sortOrder, static_cast<int64_t>(i)),
                 "WHERE id = ?", ids[i]);
    }
  });
}

}  // namespace vellumar
