#pragma once
// The investment diary of a ledger. The page and the server's diary tools write through here, so
// its checks hold for entries written by agents too.
//
// Usage:
//   MemoRepository memos(db);
//   int64_t id = memos.add(ledgerId, {.occurredAt = when, .kind = InvestmentMemoKind::decision,
//                                     .body = "减仓一半", .title = "止盈", .symbol = "510300"});
//   memos.update(id, {...});                 // rewrites all eight values, keeps ledger and created_at
//   memos.remove(id);                        // "delete"; returns the rows deleted, 0 is no error
//   auto rows = memos.listMemos(ledgerId, MemoFilter{.q = "50%"});
//   auto w = memos.watchMemos(ledgerId, filter);   // re-runs after every write to investment_memos
//   auto sub = w->listen([](const auto& r) { if (r.ok()) show(*r.value); });
// Refusals are ArgumentError with the text to show, raised before anything is written:
// "正文不能为空", "标题不能超过 80 字", "账户不存在或不属于该账本：id=" and the account's id, "日记不存在".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "core/db/tables/history.h"
#include "features/memo/domain/memo_filter.h"

namespace vellumar {

// The values of an entry that add and update write (update rewrites all of them: nothing clears).
struct MemoValues {
  DateTime occurredAt = {};
  InvestmentMemoKind kind = InvestmentMemoKind::mindset;
  std::string body = "";
  std::optional<std::string> title = std::nullopt;
  std::optional<int64_t> accountId = std::nullopt;
  std::optional<std::string> symbol = std::nullopt;
  bool archived = false;
};

using MemoListWatcher = db::QueryWatcher<std::vector<InvestmentMemo>>;

class MemoRepository {
 public:
  static constexpr const char* kEmptyBody = "正文不能为空";
  static constexpr const char* kTitleTooLong = "标题不能超过 80 字";
  static constexpr const char* kForeignAccount = "账户不存在或不属于该账本";
  static constexpr const char* kMissing = "日记不存在";
  static constexpr std::size_t kMaxTitleUnits = 80;

  explicit MemoRepository(AppDatabase& db) : db_(db) {}

  // Body, title and symbol trimmed (blank title or symbol stored as NULL); the account must be one
  // of the ledger's. Returns the new id.
  int64_t add(int64_t ledgerId, const MemoValues& values);
  // The entry must exist (checked first); texts as in add; the account must be one of the entry's
  // own ledger. updated_at becomes now.
  void update(int64_t id, const MemoValues& values);
  int64_t remove(int64_t id);
  // The window's delete over the row as the person saw it: a row changed since is not deleted
  // (RowChangedError "日记已被其他程序修改，未删除"); a row gone is nothing to do.
  void removeShown(const InvestmentMemo& shown);
  // The diary editor's save: the values that differ between `before` and `after` (what its fields
  // gave when it opened and now) written over the stored entry through update, or nothing when
  // none differs. When the stored entry no longer equals `opened` in a value the editor shows,
  // nothing is written and RowChangedError says so.
  void saveEdit(const InvestmentMemo& opened, const MemoValues& before, const MemoValues& after);
  // The eight values of a stored entry, as add and update take them.
  static MemoValues valuesOf(const InvestmentMemo& memo);

  std::optional<InvestmentMemo> byId(int64_t id);
  // The ledger's entries matching the filter, newest first (occurred_at, then id, descending),
  // without a limit. The keyword is trimmed and matched literally in the title or the body
  // (ASCII letters in either case).
  std::vector<InvestmentMemo> listMemos(int64_t ledgerId, const MemoFilter& filter = {});
  std::unique_ptr<MemoListWatcher> watchMemos(int64_t ledgerId, const MemoFilter& filter = {});

  // The cleaned body, title and symbol (trimmed; the door refuses what breaks their rules).
  struct Cleaned {
    std::string body = "";
    std::optional<std::string> title;
    std::optional<std::string> symbol;
  };
  static Cleaned clean(const MemoValues& values);

 private:
  AppDatabase& db_;
};

}  // namespace vellumar
