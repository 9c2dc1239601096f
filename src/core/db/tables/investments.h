/*
 * Declares the row structs of the trades, investment_pnls and asset_records tables and the tableOf
 * specializations that tables.cpp defines for them, with fields in column order and std::optional
 * for nullable columns. Amounts are integers in minor units, while prices and quantities stay
 * decimal texts. A trade may point at an advice action, a link tables.cpp declares with set-null
 * on delete. Asset records are keyed by ledger and period rather than by an id. The defaulted
 * operator== compares every field.
 */
#pragma once
// Rows of trades, investment_pnls and asset_records.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/table_fwd.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

// Table trades. quantity and price are decimal texts ("" when the trade records no quantity).
struct TradeRecord {
  int64_t id = 0;
  int64_t ledgerId = 0;
  DateTime tradeDate;
  std::string channel;
  TradeMarket market = TradeMarket::crypto;
  std::string symbol;
  std::string name;
  TradeSide side = TradeSide::buy;
  // A new value must be a positive decimal, while a stored plain decimal is kept; quantity and
  // price are either both filled or both blank.
  std::string quantity;
  std::string price;
  std::string currency = "CNY";
  int64_t feeMinor = 0;
  int64_t amountMinor = 0;
  std::optional<std::string> reason;
  std::optional<std::string> stopLoss;
  std::optional<std::string> takeProfit;
  // When set, the value must be at least 1.
  std::optional<int64_t> plannedHoldDays;
  bool watch = true;
  std::optional<bool> followedPlan;
  std::optional<std::string> emotion;
  std::optional<int64_t> realizedPnlMinor;
  std::optional<std::string> review;
  std::optional<int64_t> adviceActionId;
  DateTime updatedAt;
  bool operator==(const TradeRecord&) const = default;
};

// Table investment_pnls.
struct InvestmentPnl {
  int64_t id = 0;
  int64_t ledgerId = 0;
  // Only years 1000 to 9999 pass the column's rule.
  int64_t year = 0;
  std::string channel;
  std::string assetClass;
  std::optional<int64_t> principalMinor;
  int64_t pnlMinor = 0;
  std::optional<std::string> note;
  DateTime updatedAt;
  bool operator==(const InvestmentPnl&) const = default;
};

// Table asset_records; PRIMARY KEY (ledger_id, period).
struct AssetRecord {
  int64_t ledgerId = 0;
  std::string period;  // "YYYY" or "YYYY-MM" (4..7)
  int64_t netWorthMinor = 0;
  int64_t incomeMinor = 0;
  int64_t expenseMinor = 0;
  std::optional<int64_t> surplusMinor;
  std::optional<std::string> note;
  DateTime updatedAt;
  bool operator==(const AssetRecord&) const = default;
};

namespace db {
template <> const Table<TradeRecord>& tableOf<TradeRecord>();
template <> const Table<InvestmentPnl>& tableOf<InvestmentPnl>();
template <> const Table<AssetRecord>& tableOf<AssetRecord>();
}  // namespace db

using TradesCompanion = db::Companion<TradeRecord>;
using InvestmentPnlsCompanion = db::Companion<InvestmentPnl>;
using AssetRecordsCompanion = db::Companion<AssetRecord>;

}  // namespace vellumar
