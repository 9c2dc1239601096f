// What one agent trade does to its linked accounts, case by case: amounts, cash, average cost,
// position value, realised profit, roundings, and the refusals in the order they are made.
#include "mcp/domain/trade_link.h"

#include <gtest/gtest.h>

#include <variant>

#include "core/errors.h"

namespace vellumar::mcp {
namespace {

// Dereferences without a check: every quantity, price and rate literal in the table must parse.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// A cash account carries only its currency; quantity and cost stay absent.
TradeLinkAccount cashIn(const char* currency) { return {currency, std::nullopt, std::nullopt}; }
// Quantity and cost are stored texts, so cases can pass blanks, padding, words or no value at all.
TradeLinkAccount holding(const char* currency, std::optional<std::string> quantity, std::optional<std::string> cost) {
  return {currency, std::move(quantity), std::move(cost)};
}

// One table row: the trade's side, quantity, price, fee in minor units, currency and its rate to
// yuan, the optional cash and position accounts, and either the expected link or the exact refusal
// text.
struct Case {
  const char* name;
  TradeSide side;
  const char* quantity;
  const char* price;
  int64_t feeMinor;
  const char* currency;
  const char* rate;
  std::optional<TradeLinkAccount> cash;
  std::optional<TradeLinkAccount> position;
  std::variant<TradeLink, std::string> expected;  // the link, or the refusal's text
};

// Short aliases keep each table row to a few lines.
constexpr auto buy = TradeSide::buy;
constexpr auto sell = TradeSide::sell;
constexpr auto none = std::nullopt;

// Arguments follow TradeLink's field order: amount, cash change, new quantity, new cost, position
// value and realised profit. Those not given stay absent.
TradeLink link(int64_t amount, std::optional<int64_t> cash, std::optional<std::string> quantity = none,
               std::optional<std::string> cost = none, std::optional<int64_t> balance = none,
               std::optional<int64_t> pnl = none) {
  return TradeLink{amount, cash, std::move(quantity), std::move(cost), balance, pnl};
}

// More traces. Tie: (2 × 1.00000001 + 2 × 1.00000002) ÷ 4 = 1.000000015, rounded to 1.00000002.
// Cash rounding: 3 × 0.333 = 0.999 → 100 minor before any fee. Loss: (4 − 5) × 10 − 1 = −11 →
// −1100. HKD: 10 × 4 × 0.92 = 36.8 → 3680. Overflow: 10^11 × 10^11 = 10^22 yuan, too many minor
// units to hold.
TEST(ComputeTradeLink, EveryCase) {
  // First row: 50 × 12 = 600 → 60000 minor; cash −(60000 + 500). Cost is (100 × 10 + 600) ÷ 150 =
  // 10.666… → 10.66666667, and value is 150 × 12 → 180000. Second row: 40 × 15 × 7.1 = 4260 yuan →
  // 426000; cash 60000 − 300 in dollars. Profit is (15 − 10.66666667) × 40 − 3 = 170.3333332 USD,
  // × 7.1 → 120937 minor yuan.
  const std::vector<Case> cases = {
      {"buy with both accounts: the fee is paid in cash but stays out of the cost", buy, "50", "12", 500, "CNY", "1",
       cashIn("CNY"), holding("CNY", "100", "10"), link(60000, -60500, "150", "10.66666667", 180000)},
      {"sell in USD: cash in dollars, profit in yuan after the fee", sell, "40", "15", 300, "USD", "7.1",
       cashIn("USD"), holding("USD", "150", "10.66666667"),
       link(426000, 59700, "110", "10.66666667", 165000, 120937)},
      {"a tie at the 8th place rounds away from zero", buy, "2", "1.00000002", 0, "CNY", "1", none,
       holding("CNY", "2", "1.00000001"), link(200, none, "4", "1.00000002", 400)},
      {"the cash amount is rounded before the fee", buy, "3", "0.333", 0, "CNY", "1", cashIn("CNY"), none,
       link(100, -100)},
      {"a position with no quantity starts from nothing", buy, "3", "2.5", 0, "CNY", "1", none,
       holding("CNY", none, none), link(750, none, "3", "2.5", 750)},
      {"blank and unreadable stored texts count as 0", buy, "3", "2.5", 0, "CNY", "1", none,
       holding("CNY", "  ", "abc"), link(750, none, "3", "2.5", 750)},
      {"nothing to sell from a position with no quantity", sell, "1", "2.5", 0, "CNY", "1", none,
       holding("CNY", none, none), std::string(kSellExceedsHolding)},
      {"selling more than the holding", sell, "10.5", "3", 0, "CNY", "1", cashIn("CNY"), holding("CNY", "10", "2"),
       std::string(kSellExceedsHolding)},
      {"selling the whole holding leaves 0 and the cost text as stored", sell, "10", "3", 0, "CNY", "1", none,
       holding("CNY", " 10 ", "2.50"), link(3000, none, "0", "2.50", 0, 500)},
      {"after a sale a missing cost stays missing (counted as 0 for the profit)", sell, "1", "3", 0, "CNY", "1", none,
       holding("CNY", "5", none), link(300, none, "4", none, 1200, 300)},
      {"a sale below the cost is a loss", sell, "10", "4", 100, "CNY", "1", cashIn("CNY"), holding("CNY", "10", "5"),
       link(4000, 3900, "0", "5", 0, -1100)},
      {"a sale with cash only has no realised profit", sell, "10", "4", 100, "CNY", "1", cashIn("CNY"), none,
       link(4000, 3900)},
      {"a sale with no account changes nothing but is priced in yuan", sell, "10", "4", 0, "HKD", "0.92", none, none,
       link(3680, none)},
      {"a price of 0 is a zero amount", buy, "10", "0", 0, "CNY", "1", cashIn("CNY"), holding("CNY", "0", none),
       link(0, 0, "10", "0", 0)},
      {"a cash account in another currency is refused", buy, "1", "1", 0, "CNY", "1", cashIn("HKD"),
       holding("CNY", "1", "1"), std::string(kCashCurrencyMismatch)},
      {"the cash currency is checked before the position's", sell, "100", "1", 0, "CNY", "1", cashIn("HKD"),
       holding("USD", "1", "1"), std::string(kCashCurrencyMismatch)},
      {"a position in another currency is refused", buy, "1", "1", 0, "USD", "7.1", cashIn("USD"),
       holding("CNY", "1", "1"), std::string(kPositionCurrencyMismatch)},
      {"the currency checks come before the holding", sell, "100", "1", 0, "USD", "7.1", none,
       holding("CNY", "1", "1"), std::string(kPositionCurrencyMismatch)},
      {"a buy that leaves exactly nothing has no average cost", buy, "5", "2", 0, "CNY", "1", cashIn("CNY"),
       holding("CNY", "-5", "2"), std::string(kBuyLeavesNoHolding)},
      {"a buy that leaves a negative quantity is refused too", buy, "5", "2", 0, "CNY", "1", none,
       holding("CNY", "-10", "2"), std::string(kBuyLeavesNoHolding)},
      {"an amount beyond what can be summed is refused, not clamped", buy, "100000000000", "100000000000", 0, "CNY",
       "1", none, none, std::string("金额超出范围")},
      {"a fee that cannot be subtracted is refused", buy, "1", "1", INT64_MAX, "CNY", "1", cashIn("CNY"), none,
       std::string("金额超出范围")},
  };
  // Each case is traced by its name, so a failure points at the row that broke.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Quantity, price and rate are parsed from the table's texts; the fee and currency pass
    // unchanged.
    const TradeLinkInput input{c.side, dec(c.quantity), dec(c.price), c.feeMinor, c.currency, dec(c.rate)};
    // A case expecting a link compares every field, so a change to any one of them fails that row.
    if (const auto* expected = std::get_if<TradeLink>(&c.expected)) {
      TradeLink got;
      ASSERT_NO_THROW(got = computeTradeLink(input, c.cash, c.position));
      EXPECT_EQ(got.amountMinor, expected->amountMinor);
      EXPECT_EQ(got.cashDeltaMinor, expected->cashDeltaMinor);
      EXPECT_EQ(got.positionQuantity, expected->positionQuantity);
      EXPECT_EQ(got.positionCostPrice, expected->positionCostPrice);
      EXPECT_EQ(got.positionBalanceMinor, expected->positionBalanceMinor);
      EXPECT_EQ(got.realizedPnlMinor, expected->realizedPnlMinor);
    } else {
      // A refusal must be an ArgumentError carrying exactly the expected text. Returning normally
      // is a failure, and an exception of any other type escapes the loop.
      try {
        computeTradeLink(input, c.cash, c.position);
        ADD_FAILURE() << "accepted";
      } catch (const ArgumentError& e) {
        EXPECT_EQ(std::string(e.what()), std::get<std::string>(c.expected));
      }
    }
  }
}

}  // namespace
}  // namespace vellumar::mcp
