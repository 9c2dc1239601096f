#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/asset_history/domain/net_worth.h"
#include "mcp/server/tool_kit.h"
#include "mcp/tools/read_tools.h"

namespace vellumar::mcp {
namespace {

// net_worth's reply is written straight from the result: byte for byte what writing its JSON value
// gives, for names that need escaping (or replacing), plain ones, accounts without a group,
// several missing rates, and none.
TEST(NetWorthText, IsWhatTheJsonValueWrites) {
  NetWorth nw;
  nw.baseCurrency = "CNY";
  nw.assetsMinor = 123456;
  nw.liabilitiesMinor = -5;
  nw.netMinor = 123461;
  nw.byKind = {{"cash", 100}, {"liability", -5}};
  nw.byGroup = {{"日常 \"账户\"", 100}, {kUngroupedName, -5}};
  nw.accounts = {{1, "现金\\钱包\n", "cash", std::string("日常 \"账户\""), "CNY", 100, 100},
                 {2, std::string("broken \xff"), "liability", std::nullopt, "USD", -1, -5},
                 {3, "招商银行储蓄卡（尾号 1234）", "cash", std::string("日常 \"账户\""), "CNY", 0, 0}};
  nw.missingFx = {"EUR", "USD"};
  EXPECT_EQ(netWorthText(nw), dumpCompact(nw.toJson()));
  // The result, its text item written beside the text rather than escaped from it afterwards.
  EXPECT_EQ(dumpCompact(netWorthResult(nw)), dumpCompact(okObjectText(netWorthText(nw))));

  NetWorth empty;
  EXPECT_EQ(netWorthText(empty), dumpCompact(empty.toJson()));
  EXPECT_EQ(dumpCompact(netWorthResult(empty)), dumpCompact(okObjectText(netWorthText(empty))));
}

}  // namespace
}  // namespace vellumar::mcp
