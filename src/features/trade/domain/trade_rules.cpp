/*
 * Checks trade values against the trades table's declared rules and names the editor field that
 * the first broken rule belongs under. The new values and any stored ones both go through
 * TradeRepository::companionOf, so db::rowFaultOf compares column values of the same shape.
 */
#include "features/trade/domain/trade_rules.h"

#include <map>

#include "core/db/table.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

// Maps a trades column name to its editor field. A column not listed here gives nothing, which
// TradeRuleBreak carries as a break with no field.
std::optional<TradeField> fieldOf(const std::string& column) {
  static const std::map<std::string, TradeField> fields = {
      {"channel", TradeField::channel},      {"symbol", TradeField::symbol},
      {"name", TradeField::name},            {"quantity", TradeField::quantity},
      {"price", TradeField::price},          {"fee_minor", TradeField::fee},
      {"amount_minor", TradeField::amount},  {"reason", TradeField::reason},
      {"stop_loss", TradeField::stopLoss},   {"take_profit", TradeField::takeProfit},
      {"planned_hold_days", TradeField::holdDays}, {"emotion", TradeField::emotion},
      {"realized_pnl_minor", TradeField::realizedPnl}};
  const auto it = fields.find(column);
  return it == fields.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

std::optional<TradeRuleBreak> tradeValuesError(const TradeValues& v, const TradeValues* stored) {
  const auto& table = db::tableOf<TradeRecord>();
  const TradesCompanion c = TradeRepository::companionOf(v);
  // With stored values, their column values become the baseline handed to rowFaultOf; without
  // them, there is no baseline.
  const std::optional<TradesCompanion> before = stored ? std::optional(TradeRepository::companionOf(*stored)) : std::nullopt;
  const std::optional<db::RowFault> fault = db::rowFaultOf(table, c.values(), before ? &before->values() : nullptr);
  if (!fault) return std::nullopt;
  // A fault tied to a column is placed under that column's field, in the rule's own words.
  if (fault->column) return TradeRuleBreak{fieldOf(table.columnInfo(*fault->column).name), fault->words};
  // The pair's rule: under the blank one of the two.
  const bool noQuantity = text::trim(v.quantity, true).empty();
  // For example, quantity "100" with a blank price puts the message under price.
  return TradeRuleBreak{noQuantity ? TradeField::quantity : TradeField::price, fault->words};
}

}  // namespace vellumar
