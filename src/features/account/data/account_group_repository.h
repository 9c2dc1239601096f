#pragma once
// Account groups ("归类"): user-made subdivisions of one built-in kind within a ledger. Every
// account in a group carries the group's base kind.
//
// Usage:
//   AccountGroupRepository groups(db);
//   int64_t id = groups.add(AccountKind::cash, ledgerId, " 备用金 ");   // stored trimmed
//   groups.rename(id, "应急金");
//   int64_t moved = groups.changeBaseKind(id, AccountKind::fixedIncome);   // accounts follow
//   groups.reorder({7, 4, 9});                        // sort orders 0, 1, 2
//   groups.remove(id);                                // its accounts stay, without a group
//   auto asked = groups.deletion(id);                 // the group and its count of accounts, for the question
//   groups.removeShown(*asked);                       // the window's delete, over what the question said
//   auto w = groups.watchAll(ledgerId);               // by kind order, sort order, name (UTF-16)
// Refused names throw ArgumentError with the text shown to the user. remove is "delete".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "features/account/domain/account_group_name.h"

namespace vellumar {

// A group's delete as the question states it: the group, and how many accounts go back to its
// built-in kind.
struct AccountGroupDeletion {
  AccountGroup group;
  int64_t accounts = 0;
  bool operator==(const AccountGroupDeletion&) const = default;
};

class AccountGroupRepository {
 public:
  static constexpr const char* kEmptyNameMessage = kAccountGroupNameEmpty;
  static constexpr const char* kTooLongMessage = kAccountGroupNameTooLong;
  static constexpr std::size_t kMaxNameLength = kAccountGroupNameMax;  // UTF-16 code units, the column's limit

  explicit AccountGroupRepository(AppDatabase& db) : db_(db) {}

  // The ledger's groups in display order.
  std::vector<AccountGroup> listAll(int64_t ledgerId);
  std::unique_ptr<db::QueryWatcher<std::vector<AccountGroup>>> watchAll(int64_t ledgerId);

  // Checks the name, then inserts after the last group of the kind. Returns the new id. The steps
  // are separate statements: a concurrent duplicate is refused by the table's unique key.
  int64_t add(AccountKind baseKind, int64_t ledgerId, std::string_view name);
  // The uniqueness check runs only when the trimmed name differs from the stored one.
  void rename(int64_t id, std::string_view name);
  // Deletes the group row; its accounts lose their group. Returns the rows deleted.
  int64_t remove(int64_t id);
  // The group as stored now with its count of accounts, or nothing when it is gone.
  std::optional<AccountGroupDeletion> deletion(int64_t id);
  // The delete a person confirmed over `shown`: nothing when the group is gone; RowChangedError
  // "归类已被其他程序修改，未删除" when its row differs from the shown one, or when a different
  // number of accounts would lose it than the question said; else remove.
  void removeShown(const AccountGroupDeletion& shown);
  // Accounts in the group, hidden ones included.
  int64_t countAccounts(int64_t id);
  // One transaction: the group's base kind and the kind of each of its accounts (balances and
  // history untouched). Returns the number of accounts changed.
  int64_t changeBaseKind(int64_t id, AccountKind kind);
  // One transaction: sort order i for the group at position i; others keep theirs.
  void reorder(const std::vector<int64_t>& ids);

  // Trimmed name, or ArgumentError for an empty one, one longer than the column allows (refused
  // here, with a text for the user, rather than by the table layer) or one equal to a kind's label.
  static std::string validateName(std::string_view name);
  // ArgumentError when a group of the ledger already has exactly that name.
  void ensureUnique(int64_t ledgerId, const std::string& name);

 private:
  AppDatabase& db_;
};

// Orders groups as the accounts page shows them: kind order, sort order, name by UTF-16 units.
void sortAccountGroups(std::vector<AccountGroup>& groups);

}  // namespace vellumar
