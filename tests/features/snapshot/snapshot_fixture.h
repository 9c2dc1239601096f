#pragma once
// A small ledger built through the repositories, with the clock fixed at 2025-03-15 10:00 in
// Asia/Shanghai, and the gathering of its snapshot input.
#include <gtest/gtest.h>

#include "core/money/decimal.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/utils/clock.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/data/investment_pnl_repository.h"
#include "core/db/settings_repository.h"
#include "features/snapshot/data/snapshot_repository.h"
#include "features/trade/data/trade_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/ledger_fixture.h"

namespace vellumar::testing {

class SnapshotLedgerTest : public LedgerTest {
 protected:
  // An account as the editor adds it; hidden afterwards when asked.
  int64_t addAccount(const std::string& name, AccountKind kind, int64_t balanceMinor,
                     std::optional<int64_t> groupId = std::nullopt, bool includeInStats = true, bool hidden = false,
                     std::optional<std::string> kindLabel = std::nullopt,
                     std::optional<std::string> institution = std::nullopt, const std::string& currency = "CNY") {
    AccountDraft d = accountDraft(name, kind, balanceMinor, currency);
    d.groupId = groupId;
    d.includeInStats = includeInStats;
    d.kindLabel = std::move(kindLabel);
    d.institution = std::move(institution);
    AccountRepository repo(*db);
    const int64_t id = repo.add(ledger, d);
    if (hidden) repo.setHidden(id, true);
    return id;
  }

  int64_t addTx(TxType type, int64_t amountMinor, const DateTime& at, const std::string& category) {
    TxDraft d;
    d.type = type;
    d.amountMinor = amountMinor;
    d.occurredAt = at;
    d.categoryId = categoryId(category);
    return TransactionRepository(*db).add(ledger, d);
  }

  // A buy or sell of 100 units through the trade store.
  int64_t addTrade(TradeSide side, const DateTime& at, const std::string& symbol, const std::string& price,
                   std::optional<std::string> stopLoss = std::nullopt, std::optional<bool> followed = std::nullopt,
                   std::optional<std::string> emotion = std::nullopt,
                   std::optional<int64_t> realizedPnl = std::nullopt) {
    TradeValues v;
    v.ledgerId = ledger;
    v.tradeDate = at;
    v.channel = "券商";
    v.market = TradeMarket::cnStock;
    v.symbol = symbol;
    v.name = "标的" + symbol;
    v.side = side;
    v.quantity = "100";
    v.price = price;
    v.amountMinor = 10000;
    v.stopLoss = std::move(stopLoss);
    v.followedPlan = followed;
    v.emotion = std::move(emotion);
    v.realizedPnlMinor = realizedPnl;
    // A stop-loss that is no number is stored as an older version could have stored it: the
    // repository refuses one now.
    std::optional<std::string> unreadable;
    if (v.stopLoss && !Decimal::parseTrimmed(*v.stopLoss)) std::swap(unreadable, v.stopLoss);
    const int64_t id = TradeRepository(*db).save(v);
    if (unreadable) db->run("UPDATE trades SET stop_loss = ? WHERE id = ?", *unreadable, id);
    return id;
  }

  // A finished advice session created at the given time (the table's default is the real clock).
  int64_t adviceSession(const DateTime& createdAt, AdviceState state, const std::string& reply = "",
                        AdviceDecision decision = AdviceDecision::watching) {
    AdviceRepository archive(*db);
    const int64_t id = archive.createSession(ledger, "gpt-4o", "OpenAI");
    if (state != AdviceState::streaming) archive.finishReply(id, reply, state);
    archive.setDecision(id, decision);
    db->run("UPDATE advice_sessions SET created_at = ? WHERE id = ?", createdAt.seconds(), id);
    return id;
  }

  SnapshotInput gather(const SnapshotOptions& options = {}) {
    const auto row = db::selectOne<Ledger>(*db, "WHERE id = ?", ledger);
    return SnapshotRepository(*db).buildInput(*row, options);
  }

  // Declared before the clock: the fixed moment is a local time of this zone.
  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2025, 3, 15, 10, 0)};
};

}  // namespace vellumar::testing
