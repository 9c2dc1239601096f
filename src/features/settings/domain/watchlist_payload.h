#pragma once
// The content of watchlist.json, the list a companion monitor on another computer reads to send
// reminders: watched open positions with their stop-loss and take-profit levels, the coming
// maturities of asset accounts, and the reminder settings. It carries no money amounts.
//
// Usage:
//   nlohmann::ordered_json doc = buildWatchlist(accounts, now, positions, form, now);
//   std::string bytes = watchlistFileText(doc);     // two-space indentation, one trailing "\n"
//   std::string key = watchlistContentKey(doc);     // the same without "generatedAt"
//   formatWatchTime(now);                           // "2026-03-14T09:05:07+08:00"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/enums.h"
#include "core/utils/date_time.h"
#include "features/settings/domain/watchlist_form.h"

namespace vellumar {

// One account of the ledger, as far as the list needs it.
struct WatchAccountInput {
  std::string name;
  bool isLiability = false;
  std::optional<std::string> institution;
  std::optional<DateTime> maturityDate;
  bool operator==(const WatchAccountInput&) const = default;
};

// One open position; market is its code (watchMarketCode).
struct WatchPositionInput {
  std::string market;
  std::string symbol;
  std::string name;
  std::string currency;
  bool watch = true;
  std::optional<std::string> stopLoss;
  std::optional<std::string> takeProfit;
  bool operator==(const WatchPositionInput&) const = default;
};

// The market codes of the file: "crypto", "cn_stock", "cn_fund", "hk", "us", "other".
std::string_view watchMarketCode(TradeMarket market);

// The local time as "YYYY-MM-DDTHH:MM:SS" followed by the local offset from UTC, "+HH:MM" or
// "-HH:MM" ("+" for zero). The year has four digits, every other field two.
std::string formatWatchTime(const DateTime& time);

// The file's object, members in this order: "version" (1), "generatedAt", "maturities" (accounts
// that are no liability and mature on today's local day or later, by date text then name),
// "positions" (those with the watch flag, in the given order), "settings" (the form).
nlohmann::ordered_json buildWatchlist(const std::vector<WatchAccountInput>& accounts, const DateTime& generatedAt,
                                      const std::vector<WatchPositionInput>& positions, const WatchlistForm& form,
                                      const DateTime& today);

// The bytes of watchlist.json: the object as UTF-8 JSON with two-space indentation and one line feed.
std::string watchlistFileText(const nlohmann::ordered_json& payload);

// What decides whether the file changed: its JSON text without "generatedAt".
std::string watchlistContentKey(const nlohmann::ordered_json& payload);

}  // namespace vellumar
