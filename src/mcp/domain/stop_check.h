#pragma once
// The stop-loss and take-profit check of open positions: a pure calculation over the positions,
// the ledger's priced accounts, the prices an agent gave and the band within which a price counts
// as near a limit.
//
//   Json rows = checkStops(pricedAccountsOf(accounts), Decimal::fromInt(5), positionsOf(trades),
//                          {{"600519", *Decimal::parse("1500")}});
//   rows[0]["status"] == "接近止损"
//
// A row per position, in the positions' order: {"symbol", "name", "market", "price",
// "price_source", "stop_loss", "take_profit", "status", "distance_pct"}.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/tables/accounts.h"
#include "core/money/decimal.h"
#include "features/trade/domain/trade_position.h"

namespace vellumar::mcp {

inline constexpr const char* kStopHit = "止损已触发";
inline constexpr const char* kTargetHit = "止盈已触发";
inline constexpr const char* kNearStop = "接近止损";
inline constexpr const char* kNearTarget = "接近止盈";
inline constexpr const char* kStopNormal = "正常";
inline constexpr const char* kNoPrice = "无价格";

// An account that carries a latest price, by which a position may be priced.
struct PricedAccount {
  int64_t id = 0;
  std::optional<std::string> latestPrice;
  std::string name;
};

// The accounts whose latest price is set, in the given order.
std::vector<PricedAccount> pricedAccountsOf(const std::vector<Account>& accounts);

// A given price wins (source "prices"); else the one priced account whose name contains the
// symbol, case folded (source: its id); else no price. Refuses a negative band with McpArgError
// "near_pct 必须是非负十进制数".
nlohmann::ordered_json checkStops(const std::vector<PricedAccount>& accounts, const Decimal& nearPct,
                                  const std::vector<TradePosition>& positions,
                                  const std::map<std::string, Decimal>& prices);

// Lower case for matching names: ASCII, Latin-1, Greek, Cyrillic and the full-width Latin letters
// (what account names and symbols hold); every other character unchanged.
std::string foldCase(std::string_view utf8);

}  // namespace vellumar::mcp
