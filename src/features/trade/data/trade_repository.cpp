/*
 * Reads and writes a ledger's trades and the advice action items a trade may link to, over
 * AppDatabase. companionOf normalises a TradeValues into the column set that save writes, and save
 * inserts or rewrites inside one transaction. saveEdit and removeShown hand the opened or shown
 * row to db::saveOverOpened and db::removeOverShown, with save or remove as the write those
 * helpers run. Reads select by ledger or id in fixed orders, and forEachSince streams rows through
 * a mapper built on the first row. Each watcher re-runs its query on a fresh TradeRepository over
 * the same database after writes to the tables it names.
 */
#include "features/trade/data/trade_repository.h"

#include "features/trade/domain/trade_rules.h"

#include "core/db/ledger_references.h"
#include "core/db/row_edit.h"
#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

// The ledger filter goes through the action's session, so the join is what ties an item to a
// ledger. The second placeholder takes the row limit, and the newest id comes first.
constexpr const char* kOpenActionsSql =
    "SELECT a.* FROM \"advice_actions\" a JOIN \"advice_sessions\" s ON s.\"id\" = a.\"session_id\" "
    "WHERE s.\"ledger_id\" = ? AND a.\"done\" = 0 ORDER BY a.\"id\" DESC LIMIT ?";

}  // namespace

// Every column but id is set, so an update built from this rewrites the whole row, ledger
// included. The optional texts go through trimOrNone rather than trim.
TradesCompanion TradeRepository::companionOf(const TradeValues& v) {
  TradesCompanion c;
  // updatedAt is stamped with the current time, so two companions built from equal values still
  // differ in that column; saveEdit unsets it before comparing.
  c.set(&TradeRecord::ledgerId, v.ledgerId)
      .set(&TradeRecord::tradeDate, v.tradeDate)
      .set(&TradeRecord::channel, text::trim(v.channel))
      .set(&TradeRecord::market, v.market)
      .set(&TradeRecord::symbol, text::trim(v.symbol))
      .set(&TradeRecord::name, text::trim(v.name))
      .set(&TradeRecord::side, v.side)
      .set(&TradeRecord::quantity, text::trim(v.quantity))
      .set(&TradeRecord::price, text::trim(v.price))
      .set(&TradeRecord::currency, v.currency)
      .set(&TradeRecord::feeMinor, v.feeMinor)
      .set(&TradeRecord::amountMinor, v.amountMinor)
      .set(&TradeRecord::reason, text::trimOrNone(v.reason))
      .set(&TradeRecord::stopLoss, text::trimOrNone(v.stopLoss))
      .set(&TradeRecord::takeProfit, text::trimOrNone(v.takeProfit))
      .set(&TradeRecord::plannedHoldDays, v.plannedHoldDays)
      .set(&TradeRecord::watch, v.watch)
      .set(&TradeRecord::followedPlan, v.followedPlan)
      .set(&TradeRecord::emotion, text::trimOrNone(v.emotion))
      .set(&TradeRecord::realizedPnlMinor, v.realizedPnlMinor)
      .set(&TradeRecord::review, text::trimOrNone(v.review))
      .set(&TradeRecord::adviceActionId, v.adviceActionId)
      .set(&TradeRecord::updatedAt, clock::now());
  return c;
}

// The companion is built before the transaction opens, so the stamped time and the normalised
// texts are fixed before anything is written.
int64_t TradeRepository::save(const TradeValues& values) {
  const TradesCompanion c = companionOf(values);
  return db_.transaction([&] {
    // A value without an id is a new trade, and the insert's result is returned as its id.
    if (!values.id) return db::insert(db_, c);
    // The row either exists and is rewritten, or nothing is written at all.
    if (db::update(db_, c, "WHERE \"id\" = ?", *values.id) == 0) throw ArgumentError(kMissingMessage);
    return *values.id;
  });
}

// Each id given is checked by requireLedgerAccount against the ledger, with 现金 or 持仓 naming the
// account in its error. An id left out leaves that member empty and is not looked up.
TradeRepository::LinkedAccounts TradeRepository::linkedAccounts(int64_t ledgerId, std::optional<int64_t> cashId,
                                                                std::optional<int64_t> positionId) {
  LinkedAccounts out;
  if (cashId) out.cash = requireLedgerAccount(db_, *cashId, ledgerId, "现金");
  if (positionId) out.position = requireLedgerAccount(db_, *positionId, ledgerId, "持仓");
  return out;
}

// The id is copied along with every value, so save(valuesOf(r)) rewrites r's own row rather than
// inserting a new one.
TradeValues TradeRepository::valuesOf(const TradeRecord& r) {
  return {.id = r.id,
          .ledgerId = r.ledgerId,
          .tradeDate = r.tradeDate,
          .channel = r.channel,
          .market = r.market,
          .symbol = r.symbol,
          .name = r.name,
          .side = r.side,
          .quantity = r.quantity,
          .price = r.price,
          .currency = r.currency,
          .feeMinor = r.feeMinor,
          .amountMinor = r.amountMinor,
          .reason = r.reason,
          .stopLoss = r.stopLoss,
          .takeProfit = r.takeProfit,
          .plannedHoldDays = r.plannedHoldDays,
          .watch = r.watch,
          .followedPlan = r.followedPlan,
          .emotion = r.emotion,
          .realizedPnlMinor = r.realizedPnlMinor,
          .review = r.review,
          .adviceActionId = r.adviceActionId};
}

void TradeRepository::saveEdit(const TradeRecord& opened, const TradeValues& before, const TradeValues& after) {
  // The update time is the save's own, not a value the user sees or changes.
  auto written = [](const TradeValues& v) { return TradeRepository::companionOf(v).unset(&TradeRecord::updatedAt); };
  // The merged row comes back as a TradeRecord and goes through valuesOf and save. The door's
  // rules and kMissingMessage therefore apply to an edit just as they do to a direct save.
  db::saveOverOpened(db_, opened, written(before), written(after), db::EditMessages::of("交易", kMissingMessage),
                     [&](const TradeRecord& merged) { save(valuesOf(merged)); });
}

void TradeRepository::removeShown(const TradeRecord& shown) {
  // remove is the delete run for the row once the helper has compared it with what was shown.
  db::removeOverShown(db_, shown, "交易", [&](const TradeRecord& row) { remove(row.id); });
}

// Returns the count of deleted rows, which is 0 when no row has the id.
int64_t TradeRepository::remove(int64_t id) { return db::deleteWhere<TradeRecord>(db_, "WHERE \"id\" = ?", id); }

std::vector<TradeRecord> TradeRepository::list(int64_t ledgerId) {
  // id DESC breaks ties among trades on the same date, so the newest insert of a day comes first.
  return db::select<TradeRecord>(db_, "WHERE \"ledger_id\" = ? ORDER BY \"trade_date\" DESC, \"id\" DESC", ledgerId);
}

void TradeRepository::forEachSince(int64_t ledgerId, const DateTime& from,
                                   const std::function<void(TradeRecord&&)>& fn) {
  // The comparison is >=, so a trade dated exactly at from's second is included, and ascending
  // order puts the oldest first.
  auto st = db_.prepare("SELECT * FROM \"trades\" WHERE \"ledger_id\" = ? AND \"trade_date\" >= ? "
                        "ORDER BY \"trade_date\", \"id\"");
  st.bindAll(ledgerId, from.seconds());
  // The mapper is built from the statement only once a row exists; with no matching rows none is
  // built and fn is never called.
  std::optional<db::RowMapper<TradeRecord>> mapper;
  while (st.step()) {
    if (!mapper) mapper.emplace(st);
    // Each record read is passed as an rvalue, so fn may move its texts out.
    fn(mapper->read(st));
  }
}

std::vector<TradeRecord> TradeRepository::listAll(int64_t ledgerId) {
  // There is no ORDER BY, unlike list.
  return db::select<TradeRecord>(db_, "WHERE \"ledger_id\" = ?", ledgerId);
}

std::optional<TradeRecord> TradeRepository::byId(int64_t id) {
  return db::selectOne<TradeRecord>(db_, "WHERE \"id\" = ?", id);
}

std::vector<AdviceAction> TradeRepository::listOpenAdviceActions(int64_t ledgerId) {
  // The limit is bound as int64_t, alongside the ledger id.
  return db::query<AdviceAction>(db_, kOpenActionsSql, ledgerId, int64_t{kOpenAdviceActionsLimit});
}

std::optional<AdviceAction> TradeRepository::findAdviceAction(int64_t actionId) {
  return db::selectOne<AdviceAction>(db_, "WHERE \"id\" = ?", actionId);
}

std::unique_ptr<TradeListWatcher> TradeRepository::watch(int64_t ledgerId) {
  // The query captures the database reference and the ledger id, not this, so a watcher outlives
  // the repository object that made it; the database must outlive the watcher.
  return std::make_unique<TradeListWatcher>(db_, std::vector<std::string>{"trades"},
                                            [&db = db_, ledgerId] { return TradeRepository(db).list(ledgerId); });
}

std::unique_ptr<TradePositionsWatcher> TradeRepository::watchPositions(int64_t ledgerId) {
  return std::make_unique<TradePositionsWatcher>(
      db_, std::vector<std::string>{"trades"},
      [&db = db_, ledgerId] { return positionsOf(TradeRepository(db).list(ledgerId)); });
}

std::unique_ptr<AdviceActionsWatcher> TradeRepository::openAdviceActions(int64_t ledgerId) {
  // Both tables are watched because the query reads both: a session write can change which items
  // belong to the ledger.
  return std::make_unique<AdviceActionsWatcher>(
      db_, std::vector<std::string>{"advice_actions", "advice_sessions"},
      [&db = db_, ledgerId] { return TradeRepository(db).listOpenAdviceActions(ledgerId); });
}

std::unique_ptr<AdviceActionWatcher> TradeRepository::adviceActionById(int64_t actionId) {
  // Only advice_actions is watched, since the lookup reads that table alone.
  return std::make_unique<AdviceActionWatcher>(db_, std::vector<std::string>{"advice_actions"}, [&db = db_, actionId] {
    return TradeRepository(db).findAdviceAction(actionId);
  });
}

}  // namespace vellumar
