/*
 * Exercises TradeRepository against a real database from LedgerTest, whose SetUp adds a second
 * ledger so filtering by ledger can be checked. Saving trims texts, turns blank optional texts
 * into nullopt and stamps the fixed clock's time. An update replaces every column. Unknown ledgers
 * and advice items are refused with readable messages. Watchers over trades, positions and advice
 * items follow writes, including writes made straight through db:: helpers. The last test uses
 * BookkeepingDb to check that ledger-scoped watchers follow the current ledger.
 */
#include "features/trade/data/trade_repository.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "features/ledger/data/ledger_scoped_watcher.h"
#include "features/support/bookkeeping_fixture.h"
#include "support/ledger_fixture.h"

namespace vellumar {
namespace {

using testing::thrownText;

class TradeRepositoryTest : public testing::LedgerTest {
 protected:
  // Runs the base setup first so the database and its ledger exist, then inserts a second CNY
  // ledger whose id goes into other.
  void SetUp() override {
    LedgerTest::SetUp();
    other = db::insert(*db, LedgersCompanion().set(&Ledger::name, "另一个").set(&Ledger::baseCurrency, "CNY"));
  }

  // A buy of 100 units of 510300 at 3.5 on the given local day, with its plan.
  TradeValues buy(int day = 3) {
    // Built on testing::fundBuy for the fixture's ledger at 10:00 local on the given day, so only
    // the added stop-loss differs from the shared helper.
    TradeValues v = testing::fundBuy(ledger, DateTime::local(2026, 3, day, 10));
    v.stopLoss = "3.2";
    return v;
  }

  // Inserts a finished advice session directly with db::insert rather than through the repository,
  // so tests can attach items to any chosen ledger.
  int64_t session(int64_t ledgerId) {
    return db::insert(*db, AdviceSessionsCompanion()
                               .set(&AdviceSession::ledgerId, ledgerId)
                               .set(&AdviceSession::providerName, "手动粘贴")
                               .set(&AdviceSession::model, "m")
                               .set(&AdviceSession::state, AdviceState::done));
  }
  // With done left false the item counts as open for listOpenAdviceActions and openAdviceActions.
  int64_t action(int64_t sessionId, const std::string& content, bool done = false) {
    return db::insert(*db, AdviceActionsCompanion()
                               .set(&AdviceAction::sessionId, sessionId)
                               .set(&AdviceAction::content, content)
                               .set(&AdviceAction::done, done));
  }

  // Declared before fixed, so the local time in fixed's initialiser is already read in this zone.
  testing::ScopedTz tz{"Asia/Shanghai"};
  // Makes clock::now fixed; advance takes milliseconds, so 90'000 moves it on by 90 seconds.
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 14, 9)};
  // Filled in SetUp with the second ledger's id.
  int64_t other = 0;
};

// Every text is trimmed of surrounding blanks. A required text left empty stays the empty string.
// An optional one becomes nullopt.
TEST_F(TradeRepositoryTest, SaveNormalisesTextsAndStampsNow) {
  TradeRepository trades(*db);
  TradeValues v = buy();
  v.channel = "  A 股券商 ";
  v.symbol = "\t510300 ";
  v.name = "　沪深300ETF　";  // ideographic spaces count as blanks
  v.quantity = "";
  v.price = "  ";
  v.currency = " usd";  // stored as given
  v.reason = "   ";
  v.stopLoss = " 3.2 ";
  v.takeProfit = "";
  v.emotion = " 冷静 ";
  v.review = std::nullopt;
  const int64_t id = trades.save(v);

  const TradeRecord row = *trades.byId(id);
  EXPECT_EQ(row.channel, "A 股券商");
  EXPECT_EQ(row.symbol, "510300");
  EXPECT_EQ(row.name, "沪深300ETF");
  EXPECT_EQ(row.quantity, "");
  EXPECT_EQ(row.price, "");
  EXPECT_EQ(row.currency, " usd");
  // An optional text made only of blanks is stored as nullopt, not as an empty string.
  EXPECT_EQ(row.reason, std::nullopt);
  EXPECT_EQ(row.stopLoss, "3.2");
  EXPECT_EQ(row.takeProfit, std::nullopt);
  EXPECT_EQ(row.emotion, "冷静");
  EXPECT_EQ(row.review, std::nullopt);
  // updatedAt is the fixed clock's now, compared in whole seconds.
  EXPECT_EQ(row.updatedAt.seconds(), clock::now().seconds());
  // An empty quantity is the empty text, not NULL.
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM trades WHERE quantity = '' AND price = ''"), 1);
}

// Saving values that carry an existing id rewrites that row in place. The same id comes back, the
// row count stays at 2, and the first row is untouched.
TEST_F(TradeRepositoryTest, UpdateKeepsIdRewritesEveryColumnAndRefreshesUpdatedAt) {
  TradeRepository trades(*db);
  const int64_t first = trades.save(buy());
  const int64_t id = trades.save(buy());
  // Kept so the update can be shown to move updatedAt by exactly the clock advance.
  const DateTime created = trades.byId(id)->updatedAt;

  fixed.advance(90'000);
  TradeValues v = buy();
  v.id = id;
  v.ledgerId = other;  // an update replaces every field, the ledger too
  v.side = TradeSide::sell;
  v.quantity = "40";
  v.reason = std::nullopt;
  v.stopLoss = std::nullopt;
  v.realizedPnlMinor = -1250;  // a loss is allowed
  v.review = "割肉";
  v.followedPlan = false;
  EXPECT_EQ(trades.save(v), id);

  const TradeRecord row = *trades.byId(id);
  EXPECT_EQ(row.id, id);
  EXPECT_EQ(row.ledgerId, other);
  EXPECT_EQ(row.side, TradeSide::sell);
  EXPECT_EQ(row.quantity, "40");
  EXPECT_EQ(row.reason, std::nullopt);
  EXPECT_EQ(row.stopLoss, std::nullopt);
  EXPECT_EQ(row.realizedPnlMinor, -1250);
  EXPECT_EQ(row.review, "割肉");
  EXPECT_EQ(row.followedPlan, false);
  // created + 90 seconds, from the 90'000 ms advance above.
  EXPECT_EQ(row.updatedAt.seconds(), created.seconds() + 90);
  EXPECT_EQ(count("trades"), 2);
  EXPECT_EQ(trades.byId(first)->ledgerId, ledger);
}

// The row is removed first so the id is known to have existed. Saving with it then throws and
// inserts no replacement, leaving the table empty.
TEST_F(TradeRepositoryTest, SaveOfAnIdWithoutARowFailsAndWritesNothing) {
  TradeRepository trades(*db);
  const int64_t id = trades.save(buy());
  trades.remove(id);
  TradeValues v = buy();
  v.id = id;
  EXPECT_EQ(thrownText<ArgumentError>([&] { trades.save(v); }, "saved"), "交易不存在");
  EXPECT_EQ(count("trades"), 0);
}

TEST_F(TradeRepositoryTest, RowsThatAreNotThereAreRefusedInWords) {
  TradeRepository trades(*db);
  TradeValues v = buy();
  // An unknown ledger or action item is refused in words before the foreign key would say it in English.
  v.ledgerId = 999;
  // The message names the id that was not found, 999 here.
  EXPECT_EQ(thrownText<ArgumentError>([&] { trades.save(v); }, "saved"), "账本不存在：id=999");
  v = buy();
  // 12345 matches no action item; the message covers both a missing item and one that belongs to
  // another ledger.
  v.adviceActionId = 12345;
  EXPECT_EQ(thrownText<ArgumentError>([&] { trades.save(v); }, "saved"), "行动项不存在或不属于该账本：id=12345");
  // Neither refused save left a row behind.
  EXPECT_EQ(count("trades"), 0);
}

TEST_F(TradeRepositoryTest, WatchListsNewestFirstAndFollowsWrites) {
  TradeRepository trades(*db);
  auto w = trades.watch(ledger);
  std::vector<std::vector<int64_t>> seen;
  // seen records each emitted list as ids, so the order can be checked after any write.
  auto sub = w->listen([&](const TradeListWatcher::Result& r) {
    ASSERT_TRUE(r.ok());
    std::vector<int64_t> ids;
    for (const auto& t : *r.value) ids.push_back(t.id);
    seen.push_back(ids);
  });
  const int64_t a = trades.save(buy(3));
  const int64_t b = trades.save(buy(5));
  const int64_t c = trades.save(buy(3));  // same date as a: the higher id first
  TradeValues elsewhere = buy(9);
  elsewhere.ledgerId = other;
  trades.save(elsewhere);
  // Four saves give five results here; only the last list is checked for order.
  ASSERT_EQ(seen.size(), 5u);
  // b is dated day 5 and comes first. a and c share day 3, so the higher id c comes before a. The
  // other ledger's trade is absent.
  EXPECT_EQ(seen.back(), (std::vector<int64_t>{b, c, a}));

  // remove returns the number of rows deleted. It is 1 here and 0 for the second remove of the
  // same id, and the watcher emits the shorter list.
  EXPECT_EQ(trades.remove(c), 1);
  EXPECT_EQ(seen.back(), (std::vector<int64_t>{b, a}));
  EXPECT_EQ(trades.remove(c), 0);
  EXPECT_EQ(trades.listAll(ledger).size(), 2u);
  EXPECT_EQ(trades.listAll(other).size(), 1u);
}

// From the given second on (that second included), oldest first (date, then id), this ledger only.
TEST_F(TradeRepositoryTest, ForEachSinceHandsOverTheTradesFromTheGivenSecondOldestFirst) {
  TradeRepository trades(*db);
  // Local midnight at the start of day 5, the lower bound used below.
  const DateTime from = DateTime::local(2026, 3, 5);
  auto at = [&](const DateTime& when, int64_t ledgerId) {
    TradeValues v = buy();
    v.tradeDate = when;
    v.ledgerId = ledgerId;
    return trades.save(v);
  };
  // Inserted out of date order, so the result's order must come from sorting, not from insertion.
  const int64_t later = at(DateTime::local(2026, 3, 9), ledger);
  const int64_t onTheSecond = at(from, ledger);
  at(from.addMs(-1000), ledger);  // the second before: left out
  const int64_t sameSecond = at(from, ledger);  // same date as onTheSecond: after it
  // Same date as later but in the other ledger, so it is left out.
  at(DateTime::local(2026, 3, 9), other);
  auto since = [&](const DateTime& when) {
    std::vector<int64_t> ids;
    trades.forEachSince(ledger, when, [&](const TradeRecord& t) { ids.push_back(t.id); });
    return ids;
  };
  // onTheSecond and sameSecond tie on date, so the lower id comes first; later comes last.
  EXPECT_EQ(since(from), (std::vector<int64_t>{onTheSecond, sameSecond, later}));
  // The same trades as the whole list gives, in reverse.
  std::vector<int64_t> listed;
  // list is newest first, so inserting each kept id at the front yields oldest first.
  for (const auto& t : trades.list(ledger))
    if (t.tradeDate >= from) listed.insert(listed.begin(), t.id);
  EXPECT_EQ(since(from), listed);
  // A start after the last trade gives nothing.
  EXPECT_TRUE(since(DateTime::local(2026, 3, 10)).empty());
}

// Positions are derived from the ledger's trades. One buy of 100 gives a position of 100, and a
// sell of the full 100 a day later closes it, leaving the list empty.
TEST_F(TradeRepositoryTest, WatchPositionsFollowsTrades) {
  TradeRepository trades(*db);
  auto w = trades.watchPositions(ledger);
  // current() can be read at once, without a listener.
  EXPECT_TRUE(w->current().value->empty());
  trades.save(buy());
  ASSERT_EQ(w->current().value->size(), 1u);
  EXPECT_EQ(w->current().value->at(0).quantity, Decimal::fromInt(100));
  TradeValues s = buy(4);
  s.side = TradeSide::sell;
  s.quantity = "100";
  trades.save(s);
  EXPECT_TRUE(w->current().value->empty());
}

// There is one done item here, one open item in the other ledger and 22 open items here. Only this
// ledger's open items are listed, newest first and capped at 20, so open[0] and open[1] drop out
// and open[2] is last.
TEST_F(TradeRepositoryTest, OpenAdviceActionsKeepsTheLedgersOpenItemsNewestFirstAtMostTwenty) {
  TradeRepository trades(*db);
  const int64_t mine = session(ledger);
  const int64_t theirs = session(other);
  action(mine, "已完成的", true);
  action(theirs, "别的账本");
  std::vector<int64_t> open;
  for (int i = 0; i < 22; ++i) open.push_back(action(mine, "第 " + std::to_string(i) + " 项"));

  const auto items = trades.listOpenAdviceActions(ledger);
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items.front().id, open.back());
  EXPECT_EQ(items.back().id, open[2]);
  for (const auto& item : items) {
    EXPECT_EQ(item.sessionId, mine);
    EXPECT_FALSE(item.done);
  }
  // The other ledger sees only its own open item.
  ASSERT_EQ(trades.listOpenAdviceActions(other).size(), 1u);
  EXPECT_EQ(trades.listOpenAdviceActions(other)[0].content, "别的账本");
}

TEST_F(TradeRepositoryTest, MarkingAnItemDoneDropsItFromTheOpenListButNotFromItsOwnWatch) {
  TradeRepository trades(*db);
  const int64_t s = session(ledger);
  const int64_t keep = action(s, "继续定投");
  const int64_t item = action(s, "减仓白酒");
  auto open = trades.openAdviceActions(ledger);
  auto one = trades.adviceActionById(item);
  ASSERT_EQ(open->current().value->size(), 2u);
  int emitted = 0;
  auto sub = open->listen([&](const auto&) { ++emitted; });

  // The row is changed directly with db::update, not through the repository, yet the watchers
  // below still react.
  db::update(*db, AdviceActionsCompanion().set(&AdviceAction::done, true), "WHERE id = ?", item);
  // Two results after one update, counted from when listen was called.
  EXPECT_EQ(emitted, 2);
  ASSERT_EQ(open->current().value->size(), 1u);
  EXPECT_EQ(open->current().value->at(0).id, keep);
  ASSERT_TRUE(one->current().value->has_value());
  // The single-item watch still finds the item, now with done set; it does not filter on done.
  EXPECT_TRUE((*one->current().value)->done);
  // An unknown id gives an empty optional, not an error.
  EXPECT_FALSE(trades.adviceActionById(999)->current().value->has_value());
}

// Deleting the advice item leaves the trade in place with its link cleared, and both the open
// watcher and byId see the cleared link.
TEST_F(TradeRepositoryTest, DeletingTheLinkedItemClearsTheLinkAndTheListSeesIt) {
  TradeRepository trades(*db);
  const int64_t item = action(session(ledger), "买入沪深300");
  TradeValues v = buy();
  v.adviceActionId = item;
  const int64_t id = trades.save(v);
  auto w = trades.watch(ledger);
  ASSERT_EQ(w->current().value->at(0).adviceActionId, item);

  db::deleteWhere<AdviceAction>(*db, "WHERE id = ?", item);
  EXPECT_EQ(w->current().value->at(0).adviceActionId, std::nullopt);
  EXPECT_EQ(trades.byId(id)->adviceActionId, std::nullopt);
}

// The trades page's lists: the current ledger's trades and positions, loading while there is none.
TEST(TradeLists, FollowTheCurrentLedgerAndStayLoadingWithoutOne) {
  // BookkeepingDb opens a fresh database with its default ledger current. The trade is saved into
  // a second ledger, so both lists start empty.
  testing::BookkeepingDb t;
  TradeRepository trades(*t.db);
  const int64_t side = t.ledgers.create("副业", "CNY");
  trades.save({.ledgerId = side, .tradeDate = DateTime::fromSeconds(1'700'000'000), .channel = "券商",
               .market = TradeMarket::us, .symbol = "AAPL", .name = "苹果", .side = TradeSide::buy,
               .quantity = "2", .price = "180", .amountMinor = 260000});

  auto current = t.ledgers.watchCurrent();
  // The factory is called with the current ledger, and the inner watch is replaced whenever that
  // ledger changes.
  LedgerScopedWatcher<std::vector<TradeRecord>> list(*current, [&](const Ledger& l) { return trades.watch(l.id); });
  LedgerScopedWatcher<std::vector<TradePosition>> positions(
      *current, [&](const Ledger& l) { return trades.watchPositions(l.id); });
  EXPECT_TRUE(list.current().value->empty());
  EXPECT_TRUE(positions.current().value->empty());

  // Switching to the side ledger swaps both inner watchers: one trade, and one position of 2.
  t.ledgers.switchTo(side);
  EXPECT_EQ(list.current().value->size(), 1u);
  ASSERT_EQ(positions.current().value->size(), 1u);
  EXPECT_EQ(positions.current().value->at(0).quantity, Decimal::fromInt(2));

  // Child categories go first, then every ledger, inside one transaction, so no current ledger
  // remains.
  t.db->transaction([&] {
    t.db->run("DELETE FROM categories WHERE parent_id IS NOT NULL");
    t.db->run("DELETE FROM ledgers");
  });
  // With no current ledger both watchers report loading rather than an empty list.
  EXPECT_TRUE(list.loading());
  EXPECT_TRUE(positions.loading());
}

}  // namespace
}  // namespace vellumar
