#pragma once
// Yearly investment profit-and-loss records, typed in by the user: one per year, channel and asset
// class (nothing makes that unique; two such records are both kept).
//
//   InvestmentPnlRepository pnls(db);
//   int64_t id = pnls.save({.assetClass = "指数基金", .channel = " 银行 App ", .ledgerId = l,
//                           .pnlMinor = 300000, .principalMinor = 2000000, .year = 2025});
//   pnls.save({... , .id = id});   // rewrites every column of that row (ledger too)
//   pnls.remove(id);               // a missing id deletes nothing
//   auto w = pnls.watch(l);        // year descending, then channel ascending (text order)
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "features/report/domain/record_forms.h"

namespace vellumar {

using InvestmentPnlsWatcher = db::QueryWatcher<std::vector<InvestmentPnl>>;

class InvestmentPnlRepository {
 public:
  // The refusal of a save for an id whose record is gone.
  static constexpr const char* kMissingMessage = "投资盈亏记录不存在";

  explicit InvestmentPnlRepository(db::Database& db) : db_(db) {}

  // Channel and asset class trimmed, the note trimmed and none when blank, updated_at now; the
  // principal and the texts are stored as given otherwise (the dialog keeps bad ones out).
  // Without id: inserts and returns the new id. With id: rewrites that row and returns the id; an
  // id without a row fails with ArgumentError kMissingMessage (as a trade does) and writes nothing.
  int64_t save(const InvestmentPnlInput& input);
  // The P&L dialog's save over a stored record: the values that differ between `before` and
  // `after` (what its fields gave when it opened and now) written over the stored record through
  // save, or nothing when none differs. When the stored record no longer equals `opened` in a
  // value the dialog shows, nothing is written and RowChangedError says so.
  void saveEdit(const InvestmentPnl& opened, const InvestmentPnlInput& before, const InvestmentPnlInput& after);
  // Returns the number of rows deleted.
  int64_t remove(int64_t id);
  // The window's delete over the record as it was shown (db::removeOverShown): a record changed
  // since is kept and RowChangedError "盈亏记录已被其他程序修改，未删除" says so; one gone already
  // is left so.
  void removeShown(const InvestmentPnl& shown);

  std::vector<InvestmentPnl> list(int64_t ledgerId);
  std::optional<InvestmentPnl> byId(int64_t id);
  // The same list, read again after every committed change of investment_pnls. Needs only the
  // database, not this object.
  std::unique_ptr<InvestmentPnlsWatcher> watch(int64_t ledgerId);

 private:
  db::Database& db_;
};

}  // namespace vellumar
