#pragma once
// computeNetWorth one account at a time, for a caller that passes each account's line on as it
// is read instead of keeping them all: add() gives the line (and throws what computeNetWorth
// throws for that account), totals() the result without its accounts.
//
//   NetWorthTally tally("CNY", groupNames, fx);
//   while (...) write(tally.add(account));
//   NetWorth nw = tally.totals();
#include <cstdint>
#include <map>
#include <string>

#include "core/money/fx_table.h"
#include "core/money/minor_units.h"
#include "features/asset_history/domain/net_worth.h"

namespace vellumar {

class NetWorthTally {
 public:
  // `groups` and `fx` must outlive the tally.
  NetWorthTally(std::string baseCurrency, const std::map<int64_t, std::string>& groups, FxTable& fx);
  NetWorthLine add(NetWorthAccount account);
  // The same, written over `line`: a caller that reads many accounts keeps one line and one
  // account, whose strings keep their room from row to row.
  void add(const NetWorthAccount& account, NetWorthLine& line);
  // The same for a line read in place: `line` holds the account's id, name, kind, currency and
  // balance; its group and base amount are written here.
  void add(NetWorthLine& line, std::optional<int64_t> groupId);
  NetWorth totals() const;

 private:
  NetWorth out_;
  const std::map<int64_t, std::string>& groups_;
  FxTable& fx_;
  MinorSum assets_;
  MinorSum liabilities_;
};

}  // namespace vellumar
