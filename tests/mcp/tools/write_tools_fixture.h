#pragma once
// The transaction and account write tools called in process through the tool kit's guard, on a
// real ledger file with two ledgers: the default one (CNY) and a USD one, each with a cash account.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/ledger/data/ledger_repository.h"
#include "core/db/settings_repository.h"
#include "mcp/tools/account_write_tools.h"
#include "mcp/tools/tx_write_tools.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {

class WriteToolsTest : public ::testing::Test {
 protected:
  WriteToolsTest() : ctx((dir / "ledger.sqlite").string()), db(ctx.db.get()) {
    for (auto& t : txWriteTools(ctx)) tools.push_back(std::move(t));
    for (auto& t : accountWriteTools(ctx)) tools.push_back(std::move(t));
    ledger = vellumar::testing::firstLedgerId(db);
    SettingsRepository settings(db);
    usd = LedgerRepository(db, settings).create("美元账本", "USD");
    cash = vellumar::testing::insertAccount(db, ledger, {"现金", AccountKind::cash, 10000});
    usdCash = vellumar::testing::insertAccount(db, usd, {"Checking", AccountKind::cash, 50000, "USD"});
  }

  const ToolEntry& tool(const std::string& name) const {
    for (const auto& t : tools)
      if (t.tool.name == name) return t;
    throw std::logic_error("no tool " + name);
  }
  ToolResult call(const std::string& name, const Json& args) {
    return guard([&] { return tool(name).run(Args(args)); });
  }
  static std::string textOf(const ToolResult& r) { return r.at("content").at(0).at("text").get<std::string>(); }
  // The error text of a call that must fail.
  std::string refusal(const std::string& name, const Json& args) {
    const ToolResult r = call(name, args);
    EXPECT_TRUE(r.value("isError", false)) << name << " " << args.dump() << " → " << textOf(r);
    return textOf(r);
  }
  // The result of a call that must succeed, parsed from its text ("ok" stays a text).
  Json value(const std::string& name, const Json& args) {
    const ToolResult r = call(name, args);
    EXPECT_FALSE(r.contains("isError")) << name << " " << args.dump() << " → " << textOf(r);
    const std::string text = textOf(r);
    return text == "ok" ? Json(text) : Json::parse(text);
  }

  int64_t balance(int64_t accountId) { return vellumar::testing::accountBalance(db, accountId); }
  int64_t count(std::string_view table) { return vellumar::testing::rowCount(db, table); }
  int64_t categoryId(int64_t inLedger, const std::string& name) {
    return vellumar::testing::categoryIdByName(db, inLedger, name);
  }
  // The balance_history value of the account for the current month, or -1 when there is no row.
  int64_t historyNow(int64_t accountId) {
    return db.queryInt("SELECT value_minor FROM balance_history WHERE account_id = ? AND month = ?", accountId,
                       monthKey(clock::now()))
        .value_or(-1);
  }

  vellumar::testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock now{DateTime::local(2026, 3, 5, 9, 7, 3)};
  vellumar::testing::TempDir dir;
  McpContext ctx;
  AppDatabase& db;
  std::vector<ToolEntry> tools;
  int64_t ledger = 0;
  int64_t usd = 0;
  int64_t cash = 0;
  int64_t usdCash = 0;
};

}  // namespace vellumar::mcp
