#pragma once
// The accounts of a ledger. Balances change only through AppDatabase::setAccountBalance, which also
// writes the month's balance_history row.
//
// Usage:
//   AccountRepository accounts(db);
//   int64_t id = accounts.add(ledgerId, draft);       // opening balance reaches balance_history, even 0
//   accounts.update(id, AccountDraft::fromAccount(row));   // hidden, ledger, sort order untouched
//   accounts.saveEdit(opened, draftWhenOpened, draftNow);  // only what the editor changed
//   accounts.setBalance(id, 123456, "1.25");          // stock-take, optional latest price
//   accounts.setHidden(id, true);
//   accounts.setPlacement(id, std::nullopt, 3);       // sort order only
//   accounts.remove(id);                              // StateError when a transaction or rule uses it
//   accounts.removeShown(shown);                      // the window's delete, over the account it showed
//   auto w = accounts.watchAll(ledgerId);             // by sort_order, id; re-runs on accounts
// remove is the account's "delete" (a C++ keyword).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "features/account/domain/account_draft.h"

namespace vellumar {

class AccountRepository {
 public:
  static constexpr const char* kInUseMessage = "该账户已有流水或周期规则，不能删除，可以改为隐藏";
  static constexpr const char* kForeignGroup = "归类不存在或不属于该账本";
  // Within a ledger an account is known by its institution and name (an absent institution
  // equals only another absent one); a second one is refused with this + "：" + name.
  static constexpr const char* kSameName = "同名账户已存在";

  struct KindAndGroup {
    std::optional<int64_t> groupId;
    AccountKind kind = AccountKind::cash;
    bool operator==(const KindAndGroup&) const = default;
  };

  explicit AccountRepository(AppDatabase& db) : db_(db) {}

  // Hidden accounts and those outside statistics included; by sort_order, then id.
  std::vector<Account> listOrdered(int64_t ledgerId);
  std::unique_ptr<db::QueryWatcher<std::vector<Account>>> watchAll(int64_t ledgerId);
  // The same rows once, in no particular order.
  std::vector<Account> listAll(int64_t ledgerId);
  std::optional<Account> byId(int64_t id);

  // What a group id that names no group means: dropped (the window: the group was deleted while
  // the editor was open), or refused (an agent named it).
  enum class MissingGroup { drop, refuse };

  // The group of the ledger decides kind and group. A group of another ledger is refused with
  // ArgumentError kForeignGroup + "：id=" + id; a group id without a row is dropped or refused
  // with the same text, as `missing` says.
  KindAndGroup resolveKindAndGroup(int64_t ledgerId, const AccountDraft& draft,
                                   MissingGroup missing = MissingGroup::drop);

  // Every write goes through the table's door (ArgumentError with the broken rule's one text,
  // nothing written): the name, the amount bound of the balance and of quantity × latest price, no
  // new holding below 0, the days and the currency code, the group of the ledger and of the
  // account's kind, no new holding on a kind without holdings; an update checks what it changes,
  // so what an earlier build stored stays while an edit leaves it. add, and update when it changes
  // the name or the institution, refuse an account the ledger already has under that institution
  // and name (kSameName).
  // One transaction: insert with every draft field but the balance, then set the opening balance.
  int64_t add(int64_t ledgerId, const AccountDraft& draft, MissingGroup missing = MissingGroup::drop);
  // One transaction: rewrites the editable fields; the balance (and updated_at, and the month's
  // history row) only when it changed. Throws db::RowReadError for an unknown id.
  void update(int64_t id, const AccountDraft& draft, MissingGroup missing = MissingGroup::drop);
  // The account editor's save: the fields whose values differ between `before` and `after` (the
  // drafts of its fields when it opened and now) written over the stored account through update,
  // or nothing when none differs. When the stored account no longer equals `opened` in a field the
  // editor shows (the balance included), nothing is written and RowChangedError says so.
  void saveEdit(const Account& opened, const AccountDraft& before, const AccountDraft& after);
  // One transaction: the latest price when given, then the balance. Refused by the door with
  // "金额超出范围" when the balance passes kMaxAmountMinor, "市值超出金额范围" for the stored
  // quantity × the new latest price, and kNegativePrice for a price below 0.
  void setBalance(int64_t id, int64_t balanceMinor, const std::optional<std::string>& latestPrice = std::nullopt);
  // Only the hidden flag (not updated_at); returns the rows changed.
  int64_t setHidden(int64_t id, bool hidden);
  // Only the given ones of the hidden flag and the sort order, in one statement (not updated_at);
  // returns the rows changed (0 when neither is given).
  int64_t setPlacement(int64_t id, std::optional<bool> hidden, std::optional<int64_t> sortOrder);
  // Refused with kInUseMessage while a transaction or recurring rule names the account; the
  // balance history goes with it.
  void remove(int64_t id);
  // The delete a person confirmed over `shown`: nothing when the account is gone; RowChangedError
  // "账户已被其他程序修改，未删除" when it differs from `shown` in any column; else remove.
  void removeShown(const Account& shown);

 private:
  AppDatabase& db_;
};

}  // namespace vellumar
