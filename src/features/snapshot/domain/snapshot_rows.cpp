/*
 * Shapes rows read from storage into the records a SnapshotInput holds, and works out the
 * snapshot's month range. toSnapshotAccounts reads the map built by groupsById and converts each
 * balance and holding profit into the base currency through the FxTable it is given. The trade,
 * PnL and asset-record converters copy fields one to one. snapshotMonthKeys yields the keys that
 * snapshotRangeBounds turns into a half-open local interval.
 */
#include "features/snapshot/domain/snapshot_rows.h"

#include <algorithm>
#include <utility>

#include "core/errors.h"
#include "core/money/amount_range.h"
#include "core/money/minor_units.h"
#include "core/utils/month.h"
#include "features/account/domain/holdings.h"

namespace vellumar {

std::map<int64_t, AccountGroup> groupsById(const std::vector<AccountGroup>& groups) {
  std::map<int64_t, AccountGroup> out;
  // emplace leaves an existing entry alone, so when ids repeat the first group in the list wins.
  for (const AccountGroup& g : groups) out.emplace(g.id, g);
  return out;
}

std::vector<Account> countedAccounts(const std::vector<Account>& accounts) {
  std::vector<Account> out;
  std::copy_if(accounts.begin(), accounts.end(), std::back_inserter(out),
               [](const Account& a) { return a.includeInStats && !a.hidden; });
  return out;
}

std::vector<SnapshotAccount> toSnapshotAccounts(const std::vector<Account>& accounts,
                                                const std::map<int64_t, AccountGroup>& groups, FxTable& fx,
                                                const std::string& baseCurrency) {
  std::vector<SnapshotAccount> out;
  out.reserve(accounts.size());
  for (const Account& a : accounts) {
    SnapshotAccount s;
    s.kind = a.kind;
    s.kindLabel = a.kindLabel;
    // A missing id, or one the map does not hold, leaves groupName and groupSortOrder at their
    // defaults.
    if (a.groupId) {
      const auto it = groups.find(*a.groupId);
      if (it != groups.end()) {
        s.groupName = it->second.name;
        s.groupSortOrder = it->second.sortOrder;
      }
    }
    s.name = a.name;
    s.institution = a.institution;
    s.currency = a.currency;
    // baseMinor is the balance in the base currency and feeds every total; balanceMinor below
    // keeps the amount in the account's own currency.
    s.baseMinor = convertAccountMinor(fx, a.name, a.balanceMinor, a.currency, baseCurrency);
    s.balanceMinor = a.balanceMinor;
    s.rate = a.rate;
    s.maturityDate = a.maturityDate;
    s.billDay = a.billDay;
    s.repayDay = a.repayDay;
    // An account without a holding profit leaves the field unset; a range error while getting or
    // converting it is rethrown naming the account and the allowed bound.
    try {
      if (const auto profit = holdingProfitMinor(a)) s.holdingProfitMinor = fx.convert(*profit, a.currency, baseCurrency);
    } catch (const AmountOutOfRangeError&) {
      throw AmountOutOfRangeError("账户「" + a.name + "」的浮动盈亏超出金额范围（" + kInt64AmountBoundText + "）");
    }
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

// One body for both: from a record given to take, the texts are moved instead of copied.
template <class Record>
SnapshotTrade snapshotTradeOf(Record&& t) {
  SnapshotTrade s;
  s.id = t.id;
  s.tradeDate = t.tradeDate;
  s.market = t.market;
  // Each forward touches a different member, so moving several of them out of the same record is
  // sound; scalar fields are plain copies.
  s.symbol = std::forward<Record>(t).symbol;
  s.name = std::forward<Record>(t).name;
  s.side = t.side;
  s.price = std::forward<Record>(t).price;
  s.stopLoss = std::forward<Record>(t).stopLoss;
  s.takeProfit = std::forward<Record>(t).takeProfit;
  s.amountMinor = t.amountMinor;
  s.followedPlan = t.followedPlan;
  s.emotion = std::forward<Record>(t).emotion;
  s.realizedPnlMinor = t.realizedPnlMinor;
  s.reason = std::forward<Record>(t).reason;
  s.review = std::forward<Record>(t).review;
  // Only whether an advice action is linked is kept; the id itself is dropped.
  s.linkedToAdvice = t.adviceActionId.has_value();
  return s;
}

}  // namespace

SnapshotTrade toSnapshotTrade(const TradeRecord& t) { return snapshotTradeOf(t); }

SnapshotTrade toSnapshotTrade(TradeRecord&& t) { return snapshotTradeOf(std::move(t)); }

SnapshotPnlRecord toSnapshotPnlRecord(const InvestmentPnl& r) {
  return {r.year, r.channel, r.assetClass, r.principalMinor, r.pnlMinor, r.note};
}

SnapshotAssetRecord toSnapshotAssetRecord(const AssetRecord& r) {
  return {r.period, r.netWorthMinor, r.incomeMinor, r.expenseMinor, r.surplusMinor, r.note};
}

std::vector<std::string> snapshotMonthKeys(const DateTime& now, int months) {
  // For now = 2025-03-15 and months = 6, start is 2024-10-01 and the keys run 2024-10 … 2025-03;
  // months of 0 or less give the current month only.
  const int n = std::max(months, 1);
  const DateTime start = addMonths(monthStart(now), -(n - 1));
  return monthKeysBetween(start, now);
}

std::pair<DateTime, DateTime> snapshotRangeBounds(const std::vector<std::string>& monthKeys) {
  if (monthKeys.empty()) throw ArgumentError("快照没有统计区间");
  // Relies on the keys being oldest first; the end is exclusive, so keys 2024-10 … 2025-03 give
  // [2024-10-01, 2025-04-01).
  return {parseMonthKey(monthKeys.front()), nextMonthStart(parseMonthKey(monthKeys.back()))};
}

}  // namespace vellumar
