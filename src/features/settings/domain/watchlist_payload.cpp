/*
 * Turns account and position inputs plus the reminder form into the watchlist.json object, then
 * into file bytes and into a key for change detection. buildWatchlist filters and sorts the
 * maturities, copies the watched positions in order and appends the form's settings.
 * watchlistFileText and watchlistContentKey both serialise through dumped, so invalid UTF-8
 * becomes U+FFFD instead of an exception. formatWatchTime works from the C library's local
 * broken-down time and its offset field, not from DateTime.
 */
#include "features/settings/domain/watchlist_payload.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/utils/month.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

// Left-pads with zeros up to width and leaves longer digit strings unchanged, e.g. padded(7, 2)
// gives "07" and padded(2026, 4) gives "2026".
std::string padded(long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// A tuple of the local year, month and day, so that tuple comparison orders whole days; the time
// of day plays no part.
std::tuple<int, int, int> localDay(const DateTime& dt) {
  const DateTime local = dt.toLocal();
  return {local.year(), local.month(), local.day()};
}

// Names or other texts that are not valid UTF-8 are written with U+FFFD rather than failing a pass.
std::string dumped(const nlohmann::ordered_json& j, int indent) {
  // The arguments are the indent, a space as indent character, ensure_ascii off (non-ASCII is
  // written as UTF-8) and the replace error handler.
  return j.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// Each enumerator maps to a fixed code; the return after the switch covers a value outside the
// enumerators.
std::string_view watchMarketCode(TradeMarket market) {
  switch (market) {
    case TradeMarket::crypto: return "crypto";
    case TradeMarket::cnStock: return "cn_stock";
    case TradeMarket::cnFund: return "cn_fund";
    case TradeMarket::hk: return "hk";
    case TradeMarket::us: return "us";
    case TradeMarket::other: return "other";
  }
  return "other";
}

std::string formatWatchTime(const DateTime& time) {
  const time_t seconds = static_cast<time_t>(time.seconds());
  std::tm parts{};
  // localtime_r fills the fields in the process's local zone and does not touch shared static
  // storage.
  localtime_r(&seconds, &parts);
  // tm_gmtoff is seconds east of UTC, e.g. 28800 gives "+08:00" and -12600 gives magnitude 12600,
  // so 3 hours and 30 minutes, "-03:30".
  const long offset = parts.tm_gmtoff;
  const long magnitude = std::labs(offset);
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
  return padded(parts.tm_year + 1900L, 4) + "-" + padded(parts.tm_mon + 1, 2) + "-" + padded(parts.tm_mday, 2) + "T" +
         padded(parts.tm_hour, 2) + ":" + padded(parts.tm_min, 2) + ":" + padded(parts.tm_sec, 2) +
         (offset >= 0 ? "+" : "-") + padded(magnitude / 3600, 2) + ":" + padded(magnitude % 3600 / 60, 2);
}

nlohmann::ordered_json buildWatchlist(const std::vector<WatchAccountInput>& accounts, const DateTime& generatedAt,
                                      const std::vector<WatchPositionInput>& positions, const WatchlistForm& form,
                                      const DateTime& today) {
  struct Maturity {
    std::string account, institution, date;
  };
  const auto todayDay = localDay(today);
  std::vector<Maturity> maturities;
  for (const WatchAccountInput& a : accounts) {
    // A maturity on today's local day is kept; one on an earlier day is dropped, as are
    // liabilities and accounts without a date.
    if (a.isLiability || !a.maturityDate || localDay(*a.maturityDate) < todayDay) continue;
    // A missing institution becomes an empty string, so "institution" is always a string.
    maturities.push_back({a.name, text::trim(a.institution.value_or(""), true), formatDate(a.maturityDate->toLocal())});
  }
  // The date text compares first, then the name, both in UTF-16 order; the stable sort keeps input
  // order when both are equal.
  std::stable_sort(maturities.begin(), maturities.end(), [](const Maturity& x, const Maturity& y) {
    if (const int c = text::compareUtf16(x.date, y.date)) return c < 0;
    return text::lessUtf16(x.account, y.account);
  });

  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["version"] = 1;
  doc["generatedAt"] = formatWatchTime(generatedAt);
  doc["maturities"] = nlohmann::ordered_json::array();
  for (const Maturity& m : maturities) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["account"] = m.account;
    item["institution"] = m.institution;
    item["date"] = m.date;
    doc["maturities"].push_back(std::move(item));
  }
  doc["positions"] = nlohmann::ordered_json::array();
  for (const WatchPositionInput& p : positions) {
    if (!p.watch) continue;
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["market"] = p.market;
    item["symbol"] = p.symbol;
    item["name"] = p.name;
    // A missing level is written as JSON null, so both keys are present on every position.
    item["stopLoss"] = p.stopLoss ? nlohmann::ordered_json(*p.stopLoss) : nlohmann::ordered_json(nullptr);
    item["takeProfit"] = p.takeProfit ? nlohmann::ordered_json(*p.takeProfit) : nlohmann::ordered_json(nullptr);
    item["currency"] = p.currency;
    doc["positions"].push_back(std::move(item));
  }
  doc["settings"] = form.toJson();
  return doc;
}

std::string watchlistFileText(const nlohmann::ordered_json& payload) { return dumped(payload, 2) + "\n"; }

std::string watchlistContentKey(const nlohmann::ordered_json& payload) {
  // Works on a copy so the caller's payload keeps "generatedAt"; two payloads that differ only in
  // that time give the same compact key.
  nlohmann::ordered_json content = payload;
  content.erase("generatedAt");
  return dumped(content, -1);
}

}  // namespace vellumar
