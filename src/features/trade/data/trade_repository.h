#pragma once
// The trade journal of a ledger: the trades, the open positions derived from them, and the open
// advice action items a trade may be linked to. save goes through the table's door (the rules
// every writer shares, one text each, the same in the window and to an agent: tradeValuesError
// reads them for the editor, which shows them under its fields first).
//
// Usage:
//   TradeRepository trades(db);
//   int64_t id = trades.save({.ledgerId = 1, .tradeDate = when, .channel = "A 股券商",
//                             .market = TradeMarket::cnStock, .symbol = "510300", .name = "沪深300ETF",
//                             .side = TradeSide::buy, .quantity = "100", .price = "3.5",
//                             .amountMinor = 35000, .reason = "定投"});
//   trades.save({.id = id, ...});            // rewrites every column; "交易不存在" for an unknown id
//   trades.remove(id);                       // "delete"; returns the rows deleted
//   auto rows = trades.listAll(1);           // one read, no order
//   trades.forEachSince(1, from, fn);        // dated from `from` on, oldest first, one at a time
//   auto w = trades.watch(1);                // newest first; re-runs after every write to trades
//   auto p = trades.watchPositions(1);       // positionsOf over the same list
//   auto a = trades.openAdviceActions(1);    // at most 20 open items of the ledger, newest first
//   auto one = trades.adviceActionById(7);   // that item (done or not), or nothing
//   auto sub = w->listen([](const auto& r) { if (r.ok()) show(*r.value); });
// The watchers need only the database, not this repository object.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "core/db/tables/accounts.h"
#include "core/db/tables/advice.h"
#include "core/db/tables/investments.h"
#include "features/trade/domain/trade_position.h"

namespace vellumar {

// What save writes: every column of a trade but updated_at (set to now). Without id a new trade.
struct TradeValues {
  std::optional<int64_t> id = std::nullopt;
  int64_t ledgerId = 0;
  DateTime tradeDate = {};
  std::string channel = "";
  TradeMarket market = TradeMarket::cnStock;
  std::string symbol = "";
  std::string name = "";
  TradeSide side = TradeSide::buy;
  std::string quantity = "";  // decimal text, or blank when the trade records no quantity
  std::string price = "";     // decimal text, blank exactly when quantity is
  std::string currency = "CNY";
  int64_t feeMinor = 0;
  int64_t amountMinor = 0;
  std::optional<std::string> reason = std::nullopt;
  std::optional<std::string> stopLoss = std::nullopt;
  std::optional<std::string> takeProfit = std::nullopt;
  std::optional<int64_t> plannedHoldDays = std::nullopt;
  bool watch = true;
  std::optional<bool> followedPlan = std::nullopt;
  std::optional<std::string> emotion = std::nullopt;
  std::optional<int64_t> realizedPnlMinor = std::nullopt;
  std::optional<std::string> review = std::nullopt;
  std::optional<int64_t> adviceActionId = std::nullopt;
};

using TradeListWatcher = db::QueryWatcher<std::vector<TradeRecord>>;
using TradePositionsWatcher = db::QueryWatcher<std::vector<TradePosition>>;
using AdviceActionsWatcher = db::QueryWatcher<std::vector<AdviceAction>>;
using AdviceActionWatcher = db::QueryWatcher<std::optional<AdviceAction>>;

class TradeRepository {
 public:
  static constexpr const char* kMissingMessage = "交易不存在";
  static constexpr const char* kForeignAction = "行动项不存在或不属于该账本";
  static constexpr int kOpenAdviceActionsLimit = 20;

  explicit TradeRepository(AppDatabase& db) : db_(db) {}

  // Channel, symbol, name, quantity and price trimmed; reason, stop-loss, take-profit, emotion
  // and review trimmed and NULL when blank; currency as given; updated_at now. Inserts without
  // id and returns the new id; with id rewrites every column of that row (ledger included) and
  // returns the id. The door refuses what breaks a rule in its one text: the values
  // (tradeValuesError), an unknown ledger ("账本不存在：id=" and the id), an action item that is
  // not there or of another ledger's advice session (kForeignAction + "：id=" + id); a rewrite
  // checks what it changes, so what an earlier build stored (a price of 0) stays while an edit
  // leaves it. An id without a row fails with ArgumentError kMissingMessage and writes nothing (an
  // agent's tool reports it instead of a phantom save).
  int64_t save(const TradeValues& values);
  // The trade editor's save: the values that differ between `before` and `after` (what its fields
  // gave when it opened and now) written over the stored trade through save, or nothing when none
  // differs. When the stored trade no longer equals `opened` in a column the editor writes (its
  // update time aside), nothing is written and RowChangedError says so.
  void saveEdit(const TradeRecord& opened, const TradeValues& before, const TradeValues& after);
  // Every value of a stored trade, with its id, as save takes it.
  static TradeValues valuesOf(const TradeRecord& record);
  // Every column but id, texts normalised, updated_at now: what save writes.
  static TradesCompanion companionOf(const TradeValues& values);

  // The accounts a trade moves when it is linked to them (an agent's add_trade): rows of the
  // trade's ledger, or ArgumentError "现金账户不存在：id=", "现金账户不属于该账本：id=" (持仓 for the
  // position account) and the id.
  struct LinkedAccounts {
    std::optional<Account> cash;
    std::optional<Account> position;
  };
  LinkedAccounts linkedAccounts(int64_t ledgerId, std::optional<int64_t> cashId, std::optional<int64_t> positionId);
  // Deletes the trade; returns the number of rows deleted (0 for an unknown id).
  int64_t remove(int64_t id);
  // The window's delete over the row as the person saw it: a row changed since is not deleted
  // (RowChangedError "交易已被其他程序修改，未删除"); a row gone is nothing to do.
  void removeShown(const TradeRecord& shown);

  // The ledger's trades, newest first (trade_date, then id, descending).
  std::vector<TradeRecord> list(int64_t ledgerId);
  // The ledger's trades dated at or after `from` (its second), oldest first (trade_date, then id),
  // handed to fn one at a time: no list is built. Each record is fn's to take (its texts moved out).
  void forEachSince(int64_t ledgerId, const DateTime& from, const std::function<void(TradeRecord&&)>& fn);
  // The ledger's trades in no guaranteed order (the server's tools and the watch-list export).
  std::vector<TradeRecord> listAll(int64_t ledgerId);
  std::optional<TradeRecord> byId(int64_t id);
  // Open action items of the ledger's advice sessions, newest first, at most 20.
  std::vector<AdviceAction> listOpenAdviceActions(int64_t ledgerId);
  // One action item by id, done or not; nothing when no row has that id.
  std::optional<AdviceAction> findAdviceAction(int64_t actionId);

  std::unique_ptr<TradeListWatcher> watch(int64_t ledgerId);
  std::unique_ptr<TradePositionsWatcher> watchPositions(int64_t ledgerId);
  // Re-runs after writes to advice_actions or advice_sessions (an item marked done leaves it).
  std::unique_ptr<AdviceActionsWatcher> openAdviceActions(int64_t ledgerId);
  std::unique_ptr<AdviceActionWatcher> adviceActionById(int64_t actionId);

 private:
  AppDatabase& db_;
};

}  // namespace vellumar
