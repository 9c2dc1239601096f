/*
 * Checks each open position against its stop-loss and take-profit. A position's price comes from
 * the prices map by exact symbol first. Failing that, it comes from the one priced account whose
 * case-folded name contains the case-folded symbol. A positive price then yields the percent
 * distances to each limit and a status. The code keeps no state between calls, and the rows come
 * out in the positions' order.
 */
#include "mcp/domain/stop_check.h"

#include <algorithm>

#include "core/model/enums.h"
#include "core/utils/text.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

namespace {

// Shifts capital letters to their small forms by fixed offsets. 0xD7 and 0x3A2 are left out of
// their ranges, and Ѐ..Џ map 80 up to ѐ..џ.
char32_t lowerOf(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;                // Latin-1 capitals
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;             // Greek capitals
  if (c >= 0x410 && c <= 0x42F) return c + 32;                           // Cyrillic А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 80;                           // Cyrillic Ѐ..Џ
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;                         // full-width Ａ..Ｚ
  return c;
}

// (a − b) ÷ price, cut toward zero after 10 decimals, as a percent.
Decimal distancePct(const Decimal& a, const Decimal& b, const Decimal& price) {
  // Price 100 with stop 95: (100 − 95) ÷ 100 = 0.05, which is 5 percent. With target 110: (110 −
  // 100) ÷ 100 gives 10 percent.
  return ((a - b) / price).round(10, Rounding::TowardZero) * Decimal::fromInt(100);
}

std::optional<Decimal> decimalOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Decimal::parse(text::trim(*text, true));
}

Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

std::string foldCase(std::string_view utf8) {
  std::u32string cps = text::toCodePoints(utf8);
  for (auto& c : cps) c = lowerOf(c);
  return text::fromCodePoints(cps);
}

std::vector<PricedAccount> pricedAccountsOf(const std::vector<Account>& accounts) {
  std::vector<PricedAccount> out;
  for (const auto& a : accounts)
    if (a.latestPrice) out.push_back({a.id, a.latestPrice, a.name});
  return out;
}

Json checkStops(const std::vector<PricedAccount>& accounts, const Decimal& nearPct,
                const std::vector<TradePosition>& positions, const std::map<std::string, Decimal>& prices) {
  if (nearPct.sign() < 0) throw McpArgError("near_pct 必须是非负十进制数");
  std::vector<std::string> foldedNames;
  foldedNames.reserve(accounts.size());
  // Account names are folded once here, not once per position.
  for (const auto& a : accounts) foldedNames.push_back(foldCase(a.name));

  Json rows = Json::array();
  for (const auto& p : positions) {
    std::optional<Decimal> price;
    Json source = nullptr;
    if (auto given = prices.find(p.symbol); given != prices.end()) {
      price = given->second;
      source = "prices";
    } else {
      const std::string symbol = foldCase(p.symbol);
      const PricedAccount* match = nullptr;
      int matches = 0;
      // Every match is counted, but only the first is kept. Two accounts whose names contain the
      // symbol count as ambiguous and give no price.
      for (size_t i = 0; i < accounts.size(); ++i) {
        if (foldedNames[i].find(symbol) == std::string::npos) continue;
        if (++matches == 1) match = &accounts[i];
      }
      if (matches == 1) {
        // The source is set to the account's id even when its price text does not parse, leaving
        // the price empty.
        price = decimalOf(match->latestPrice);
        source = match->id;
      }
    }

    const auto stop = decimalOf(p.stopLoss);
    const auto target = decimalOf(p.takeProfit);
    std::string status = kNoPrice;
    Json distance = nullptr;
    // A zero or negative price keeps kNoPrice and never reaches the division. Statuses are tried
    // in order: stop hit, target hit, near stop, near target, normal.
    if (price && price->sign() > 0) {
      std::optional<Decimal> toStop, toTarget;
      if (stop) toStop = distancePct(*price, *stop, *price);
      if (target) toTarget = distancePct(*target, *price, *price);
      // With both limits set, the nearer one's distance is shown.
      if (toStop && toTarget) distance = std::min(*toStop, *toTarget).round(2).toString();
      else if (toStop) distance = toStop->round(2).toString();
      else if (toTarget) distance = toTarget->round(2).toString();
      // The unrounded distances decide; only the one shown is rounded.
      if (stop && *price <= *stop) status = kStopHit;
      else if (target && *price >= *target) status = kTargetHit;
      else if (toStop && *toStop <= nearPct) status = kNearStop;
      else if (toTarget && *toTarget <= nearPct) status = kNearTarget;
      else status = kStopNormal;
    }

    Json row = Json::object();
    row["symbol"] = p.symbol;
    row["name"] = p.name;
    row["market"] = std::string(enums::name(p.market));
    row["price"] = price ? Json(price->toString()) : Json(nullptr);
    row["price_source"] = source;
    row["stop_loss"] = textOrNull(p.stopLoss);
    row["take_profit"] = textOrNull(p.takeProfit);
    row["status"] = status;
    row["distance_pct"] = distance;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vellumar::mcp
