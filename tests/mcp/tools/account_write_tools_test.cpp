// create_account, update_account, update_position and create_account_group in process, and the
// decimal and kind routines the write groups share.
#include "mcp/tools/account_write_tools.h"

#include <gtest/gtest.h>

#include "core/db/tables/all.h"
#include "features/account/data/account_group_repository.h"
#include "mcp/tools/write_tools_fixture.h"

namespace vellumar::mcp {
namespace {

using AccountWriteTools = WriteToolsTest;

// Schema fragment that every write tool's inputSchema ends with. The expected dumps always place
// it last among the properties, so the dumped property order has to match this position exactly.
constexpr const char* kDryRun =
    R"("dry_run":{"type":"boolean","description":"为 true 时只预演：返回将发生的行级变化，不写入、不备份、不记审计"})";
// Properties shared by create_account and update_account. It ends with a comma so kDryRun can
// follow it directly. Each expected dump places it between that tool's own properties and dry_run.
constexpr const char* kAccountFields =
    R"("name":{"type":"string","description":"1–50 字"},)"
    R"("institution":{"type":"string","description":"机构 / 渠道，如「招商银行」"},)"
    R"("kind_label":{"type":"string","description":"自定义类型显示名"},)"
    R"("group_id":{"type":"integer","description":"账户归类（设置页「账户归类」）id；传了则 kind 以归类的 base_kind 为准"},)"
    R"("currency":{"type":"string","description":"非 CNY 必须已在软件的汇率设置里"},)"
    R"("maturity_date":{"type":"string","description":"YYYY-MM-DD"},)"
    R"("rate":{"type":"string","description":"预期年化 / 年利率（%，十进制字符串）"},)"
    R"("note":{"type":"string"},"include_in_stats":{"type":"boolean"},)";
// The accepted kinds in the order the refusal text lists them. Refusals from kindOf and the
// base_kind refusal of create_account_group both end with this text.
constexpr const char* kKinds = "cash / fixedIncome / equity / crypto / other / liability";

// The whole dump of each definition is compared, so the name, description, property order,
// descriptions and required list all have to match. The group must hold exactly four tools in this
// order.
TEST_F(AccountWriteTools, AreListedInTheirOrderWithTheirDefinitions) {
  const auto group = accountWriteTools(ctx);
  ASSERT_EQ(group.size(), 4u);
  // Every definition closes with the same annotations object, which marks the tool as destructive.
  const std::string tail = R"(,"annotations":{"destructiveHint":true}})";
  EXPECT_EQ(group[0].tool.toJson().dump(),
            R"({"name":"create_account","description":"新建账户并写入当月余额记录，返回账户 id。kind：cash / fixedIncome / )"
            R"(equity / crypto / other / liability。同一账本下 (institution, name) 不允许重复。quantity 与 latest_price )"
            R"(都给定时余额 = 数量 × 单价，忽略 balance_minor。","inputSchema":{"type":"object","properties":{)"
            R"("ledger_id":{"type":"integer"},"kind":{"type":"string"},)"
            R"("balance_minor":{"type":"integer","description":"初始余额（分），默认 0"},"quantity":{"type":"string"},)"
            R"("cost_price":{"type":"string"},"latest_price":{"type":"string"},)" +
                std::string(kAccountFields) + kDryRun + R"(},"required":["ledger_id","kind","name"]})" + tail);
  EXPECT_EQ(group[1].tool.toJson().dump(),
            R"({"name":"update_account","description":"部分更新账户资料：只改传入的字段。不改余额 / 数量 / 价格（走 )"
            R"(update_position / set_account_balance），不能直接改 kind（传 group_id 时 kind 跟随归类）。clear_fields )"
            R"(只允许 institution / kind_label / group_id / maturity_date / rate / note / bill_day / repay_day。",)"
            R"("inputSchema":{"type":"object","properties":{"account_id":{"type":"integer"},"hidden":{"type":"boolean"},)"
            R"("sort_order":{"type":"integer"},"bill_day":{"type":"integer"},"repay_day":{"type":"integer"},)"
            R"("clear_fields":{"type":"array","items":{"type":"string"}},)" +
                std::string(kAccountFields) + kDryRun + R"(},"required":["account_id"]})" + tail);
  EXPECT_EQ(group[2].tool.toJson().dump(),
            R"({"name":"update_position","description":"更新持仓字段（十进制字符串），只改传入的字段，返回更新后的余额（分）；)"
            R"(建议始终传 ledger_id。数量与最新价都有值时余额重算为 数量 × 单价并写入当月余额记录；任一为空只存字段、不动余额。",)"
            R"("inputSchema":{"type":"object","properties":{"account_id":{"type":"integer"},"quantity":{"type":"string"},)"
            R"("cost_price":{"type":"string"},"latest_price":{"type":"string"},)"
            R"("ledger_id":{"type":"integer","description":"可选；传了则校验账户属于该账本"},)" +
                std::string(kDryRun) + R"(},"required":["account_id"]})" + tail);
  EXPECT_EQ(group[3].tool.toJson().dump(),
            R"({"name":"create_account_group","description":"新建账户归类（即分组），返回 id。name 不能与内置大类中文名同名、)"
            R"(同账本内不重名；sort_order 自动取同大类最大值 +1。","inputSchema":{"type":"object","properties":{)"
            R"("ledger_id":{"type":"integer"},"name":{"type":"string"},)"
            R"("base_kind":{"type":"string","description":"cash / fixedIncome / equity / crypto / other / liability"},)" +
                std::string(kDryRun) + R"(},"required":["ledger_id","name","base_kind"]})" + tail);
}

// decText normalises parsed decimals. Trailing zeros are dropped ("1.50" → "1.5", "100.000" →
// "100"), exponents are written out ("1e2" → "100") and negative zero becomes "0". kindOf accepts
// only the exact spelling.
TEST(AccountWriteRoutines, DecimalTextsAndKinds) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const auto& c : {Case{"1.50", "1.5"}, Case{"100", "100"}, Case{"100.000", "100"}, Case{"0.0015", "0.0015"},
                        Case{"-2.50", "-2.5"}, Case{"1e2", "100"}, Case{"-0.0", "0"}}) {
    EXPECT_EQ(decText(Decimal::parse(c.in)), c.out) << c.in;
  }
  // An absent decimal stays absent, so optional fields that were not given are not stored as text.
  EXPECT_EQ(decText(std::nullopt), std::nullopt);
  EXPECT_EQ(kindOf("fixedIncome", "kind"), AccountKind::fixedIncome);
  EXPECT_EQ(kindOf("liability", "base_kind"), AccountKind::liability);
  // Case differences, unknown words, the empty string and a leading blank are all refused.
  for (const char* bad : {"Cash", "stock", "", " cash"}) {
    // The refusal text starts with the argument name passed to kindOf and ends with the kind list.
    EXPECT_EQ(vellumar::testing::thrownText<McpArgError>([&] { kindOf(bad, "kind"); }, "(accepted)"),
              std::string("kind 必须是：") + kKinds)
        << bad;
  }
}

// The stored fields are trimmed and normalised. The name, institution and note lose their
// surrounding blanks. A kind_label made only of an ideographic space becomes absent. The currency
// is upper-cased. A rate given as the number 2.10 becomes "2.1" and cost_price "1.00" becomes "1".
// An omitted quantity stays null.
TEST_F(AccountWriteTools, CreateAccountStoresTheGivenFields) {
  // Without this rate row the currency "hkd" would be refused with the missing-rate text, as
  // happens for EUR in the next test.
  db.exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('HKD', '0.91')");
  const int64_t id = value("create_account", {{"ledger_id", ledger}, {"kind", "fixedIncome"}, {"name", " 定期存款 "},
                                              {"institution", " 招商银行 "}, {"kind_label", "\u3000"},
                                              {"currency", "hkd"}, {"balance_minor", 500000},
                                              {"maturity_date", "2027-06-30"}, {"rate", 2.10},
                                              {"include_in_stats", false}, {"note", " 三年期 "}, {"cost_price", "1.00"}})
                         .get<int64_t>();
  const auto a = *db::selectOne<Account>(db, "WHERE id = ?", id);
  EXPECT_EQ(a.ledgerId, ledger);
  EXPECT_EQ(a.kind, AccountKind::fixedIncome);
  EXPECT_EQ(a.name, "定期存款");
  EXPECT_EQ(a.institution, "招商银行");
  EXPECT_EQ(a.kindLabel, std::nullopt);
  EXPECT_EQ(a.currency, "HKD");
  EXPECT_EQ(a.balanceMinor, 500000);
  EXPECT_EQ(a.quantity, std::nullopt);
  EXPECT_EQ(a.costPrice, "1");
  EXPECT_EQ(a.maturityDate, DateTime::local(2027, 6, 30));
  EXPECT_EQ(a.rate, "2.1");
  EXPECT_FALSE(a.includeInStats);
  EXPECT_EQ(a.note, "三年期");
  EXPECT_EQ(a.billDay, std::nullopt);
  // The opening balance is also written to the current month's history, not only to the account
  // row.
  EXPECT_EQ(historyNow(id), 500000);

  // Even an opening balance of 0 reaches the month's history.
  const int64_t empty = value("create_account", {{"ledger_id", usd}, {"kind", "cash"}, {"name", "钱包"}}).get<int64_t>();
  EXPECT_EQ(historyNow(empty), 0);
  // With no currency given, the account is stored as CNY, even in the ledger named usd.
  EXPECT_EQ(db::selectOne<Account>(db, "WHERE id = ?", empty)->currency, "CNY");
}

// Each case passes the checks before the one it targets. A bad ledger is reported before the bad
// kind "nope". The bad kind is reported before the foreign group. A missing rate is reported
// before the empty name. A duplicate name is reported before the foreign group.
TEST_F(AccountWriteTools, CreateAccountRefusesInTheOrderItReads) {
  // This group belongs to ledger usd, so passing it with `ledger` must be refused.
  const int64_t usdGroup = AccountGroupRepository(db).add(AccountKind::equity, usd, "美股");
  struct Case {
    Json args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{{"kind", "cash"}, {"name", "x"}}, "缺少参数 ledger_id"},
      {{{"ledger_id", 999}, {"kind", "nope"}}, "账本不存在：id=999"},
      {{{"ledger_id", ledger}, {"kind", "Cash"}, {"group_id", usdGroup}, {"name", "x"}}, std::string("kind 必须是：") + kKinds},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"currency", "eur"}, {"name", ""}}, "缺少汇率：EUR，请先在软件里设置汇率"},
      {{{"ledger_id", ledger}, {"kind", "cash"}}, "缺少参数 name"},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"name", " \u3000 "}}, "请输入名称"},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"name", std::string(51, 'a')}}, "账户名最多 50 个字"},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"name", std::string(49, 'a') + "\U0001F4B0"}}, "账户名最多 50 个字"},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"name", "现金"}, {"group_id", usdGroup}}, "同名账户已存在：现金"},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"name", "y"}, {"group_id", usdGroup}},
       "归类不存在或不属于该账本：id=" + std::to_string(usdGroup)},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"name", "y"}, {"quantity", true}}, "quantity 不接受布尔值"},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"name", "y"}, {"balance_minor", "1"}}, "balance_minor 必须是整数"},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"name", "y"}, {"maturity_date", "2027-02-29"}}, "maturity_date 不是有效日期"},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"name", "y"}, {"rate", "3%"}}, "rate 必须是十进制数（字符串或数字）"},
      {{{"ledger_id", ledger}, {"kind", "cash"}, {"name", "y"}, {"include_in_stats", 1}}, "include_in_stats 必须是布尔值"},
  };
  // No refused call may leave an account row behind.
  const int64_t before = count("accounts");
  for (const auto& c : cases) EXPECT_EQ(refusal("create_account", c.args), c.text) << c.args.dump();
  EXPECT_EQ(count("accounts"), before);
  // 50 code units are enough, a character outside the basic plane counting two.
  EXPECT_TRUE(value("create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", std::string(48, 'a') + "\U0001F4B0"}})
                  .is_number_integer());
}

// update_account only changes the fields it is given. It never writes the balance or the balance
// history.
TEST_F(AccountWriteTools, UpdateAccountMergesAndNeverTouchesTheBalance) {
  AccountGroupRepository groups(db);
  const int64_t funds = groups.add(AccountKind::fixedIncome, ledger, "理财");
  const int64_t usdGroup = groups.add(AccountKind::equity, usd, "美股");
  const int64_t id = value("create_account", {{"ledger_id", ledger}, {"kind", "liability"}, {"name", "信用卡"},
                                              {"institution", "招行"}, {"balance_minor", 3000}, {"rate", "18"},
                                              {"note", "主卡"}, {"kind_label", "卡"}})
                         .get<int64_t>();
  // A second 信用卡 with no institution, used later to trigger the duplicate check once the first
  // account loses its institution.
  value("create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "信用卡"}});  // no institution
  // History is forced to 1 so that any balance rewrite by update_account would show up in
  // historyNow.
  db.exec("UPDATE balance_history SET value_minor = 1 WHERE account_id = " + std::to_string(id));
  auto row = [&] { return *db::selectOne<Account>(db, "WHERE id = ?", id); };

  // A null note counts as not passed: the note stays "主卡". The balance 3000 and the history value
  // 1 stay as they were.
  EXPECT_EQ(value("update_account", {{"account_id", id}, {"bill_day", 5}, {"repay_day", 25}, {"hidden", true},
                                     {"sort_order", 7}, {"note", nullptr}, {"maturity_date", "2030-01-01"}}),
            "ok");
  Account a = row();
  EXPECT_EQ(a.billDay, 5);
  EXPECT_EQ(a.repayDay, 25);
  EXPECT_TRUE(a.hidden);
  EXPECT_EQ(a.sortOrder, 7);
  EXPECT_EQ(a.note, "主卡");
  EXPECT_EQ(a.maturityDate, DateTime::local(2030, 1, 1));
  EXPECT_EQ(a.balanceMinor, 3000);
  EXPECT_EQ(historyNow(id), 1);  // no balance was written

  // Only the listed fields become null. repay_day and sort_order keep their values, and
  // include_in_stats and hidden take the values passed.
  EXPECT_EQ(value("update_account", {{"account_id", id}, {"clear_fields", {"bill_day", "rate", "kind_label", "maturity_date"}},
                                     {"include_in_stats", false}, {"hidden", false}}),
            "ok");
  a = row();
  EXPECT_EQ(a.billDay, std::nullopt);
  EXPECT_EQ(a.repayDay, 25);
  EXPECT_EQ(a.rate, std::nullopt);
  EXPECT_EQ(a.kindLabel, std::nullopt);
  EXPECT_EQ(a.maturityDate, std::nullopt);
  EXPECT_FALSE(a.includeInStats);
  EXPECT_FALSE(a.hidden);
  EXPECT_EQ(a.sortOrder, 7);

  // The duplicate test: the own name passes; clearing the institution meets the other 信用卡.
  EXPECT_EQ(value("update_account", {{"account_id", id}, {"name", " 信用卡 "}, {"rate", "17.50"}}), "ok");
  // "17.50" is stored normalised as "17.5".
  EXPECT_EQ(row().rate, "17.5");
  EXPECT_EQ(refusal("update_account", {{"account_id", id}, {"clear_fields", {"institution"}}}), "同名账户已存在：信用卡");
  // An institution of only a blank trims to nothing and so collides with the other 信用卡 in the same
  // way that clearing it does.
  EXPECT_EQ(refusal("update_account", {{"account_id", id}, {"institution", " "}}), "同名账户已存在：信用卡");
  EXPECT_EQ(refusal("update_account", {{"account_id", id}, {"name", std::string(51, 'b')}}), "账户名最多 50 个字");

  // A group brings its kind; clearing it keeps the kind; another ledger's group is refused.
  EXPECT_EQ(value("update_account", {{"account_id", id}, {"group_id", funds}}), "ok");
  EXPECT_EQ(row().kind, AccountKind::fixedIncome);
  EXPECT_EQ(row().groupId, funds);
  EXPECT_EQ(value("update_account", {{"account_id", id}, {"clear_fields", {"group_id"}}}), "ok");
  EXPECT_EQ(row().kind, AccountKind::fixedIncome);
  EXPECT_EQ(row().groupId, std::nullopt);
  EXPECT_EQ(refusal("update_account", {{"account_id", id}, {"group_id", usdGroup}}),
            "归类不存在或不属于该账本：id=" + std::to_string(usdGroup));

  struct Case {
    Json args;
    std::string text;
  };
  // The refusal lists both the allowed fields and the received fields sorted, so
  // {"name","currency"} is reported as [currency, name].
  const std::vector<Case> refused = {
      {{{"hidden", true}}, "缺少参数 account_id"},
      {{{"account_id", id}, {"clear_fields", {"name", "currency"}}},
       "clear_fields 只允许 [bill_day, group_id, institution, kind_label, maturity_date, note, rate, repay_day]，收到：[currency, name]"},
      {{{"account_id", id}, {"note", "x"}, {"clear_fields", {"note"}}}, "字段既传入又在 clear_fields 里：[note]"},
      {{{"account_id", id}, {"hidden", "yes"}}, "hidden 必须是布尔值"},
      {{{"account_id", 999}}, "账户不存在：id=999"},
      {{{"account_id", id}, {"currency", "xyz"}}, "缺少汇率：XYZ，请先在软件里设置汇率"},
  };
  for (const auto& c : refused) EXPECT_EQ(refusal("update_account", c.args), c.text) << c.args.dump();
  // None of the refused calls changed the stored balance.
  EXPECT_EQ(row().balanceMinor, 3000);
}

// When both quantity and latest price are set, the balance is recomputed as quantity × price in
// minor units: 10 × 2.345 = 23.45, giving 2345. The balance_minor of 99 is ignored.
TEST_F(AccountWriteTools, UpdatePositionRecomputesTheBalanceFromQuantityAndLatestPrice) {
  const int64_t fund = value("create_account", {{"ledger_id", ledger}, {"kind", "equity"}, {"name", "沪深300"},
                                                {"quantity", "10"}, {"latest_price", "2.345"}, {"balance_minor", 99}})
                           .get<int64_t>();
  EXPECT_EQ(balance(fund), 2345);
  // The balance is set to 100 here, so the next call must be seen to overwrite it.
  value("set_account_balance", {{"account_id", fund}, {"value_minor", 100}});

  // A cost price alone still recomputes from the stored quantity and price.
  EXPECT_EQ(value("update_position", {{"account_id", fund}, {"cost_price", "2.00"}, {"ledger_id", ledger}}), 2345);
  EXPECT_EQ(balance(fund), 2345);
  EXPECT_EQ(historyNow(fund), 2345);
  EXPECT_EQ(db::selectOne<Account>(db, "WHERE id = ?", fund)->costPrice, "2");
  // Numeric input is accepted and padded text is trimmed: 12.5 × 3.0 = 37.5, giving 3750. Both
  // values are stored normalised as "12.5" and "3".
  EXPECT_EQ(value("update_position", {{"account_id", fund}, {"quantity", 12.5}, {"latest_price", " 3.0 "}}), 3750);
  const auto a = *db::selectOne<Account>(db, "WHERE id = ?", fund);
  EXPECT_EQ(a.quantity, "12.5");
  EXPECT_EQ(a.latestPrice, "3");
  EXPECT_EQ(a.name, "沪深300");

  // Without a stored quantity the price is only stored.
  const int64_t gold = value("create_account", {{"ledger_id", ledger}, {"kind", "equity"}, {"name", "黄金ETF"},
                                                {"balance_minor", 4200}})
                           .get<int64_t>();
  // With no stored quantity, the price is saved and the call returns the untouched balance of
  // 4200.
  EXPECT_EQ(value("update_position", {{"account_id", gold}, {"latest_price", "560.5"}}), 4200);
  EXPECT_EQ(db::selectOne<Account>(db, "WHERE id = ?", gold)->latestPrice, "560.5");
  EXPECT_EQ(balance(gold), 4200);

  EXPECT_EQ(refusal("update_position", {{"account_id", fund}, {"quantity", "1"}, {"ledger_id", usd}}),
            "账户不属于该账本：id=" + std::to_string(fund));
  EXPECT_EQ(refusal("update_position", {{"account_id", fund}, {"quantity", "abc"}}), "quantity 必须是十进制数（字符串或数字）");
  EXPECT_EQ(refusal("update_position", {{"quantity", "1"}}), "缺少参数 account_id");
  // The three refusals left the balance at the 3750 from the last successful update.
  EXPECT_EQ(balance(fund), 3750);
}

// sort_order counts per base kind. The two equity groups get 0 and 1, and the first liability
// group starts again at 0. The name is stored trimmed.
TEST_F(AccountWriteTools, CreateAccountGroupPlacesTheGroupAfterItsKind) {
  const int64_t first = value("create_account_group", {{"ledger_id", ledger}, {"name", " 美股 "}, {"base_kind", "equity"}})
                            .get<int64_t>();
  const int64_t second = value("create_account_group", {{"ledger_id", ledger}, {"name", "港股"}, {"base_kind", "equity"}})
                             .get<int64_t>();
  const int64_t debt = value("create_account_group", {{"ledger_id", ledger}, {"name", "房贷"}, {"base_kind", "liability"}})
                           .get<int64_t>();
  auto group = [&](int64_t id) { return *db::selectOne<AccountGroup>(db, "WHERE id = ?", id); };
  EXPECT_EQ(group(first).name, "美股");
  EXPECT_EQ(group(first).sortOrder, 0);
  EXPECT_EQ(group(second).sortOrder, 1);
  EXPECT_EQ(group(debt).sortOrder, 0);
  EXPECT_EQ(group(debt).baseKind, AccountKind::liability);

  struct Case {
    Json args;
    std::string text;
  };
  // The unknown ledger is reported before the bad base_kind "x". "美股" is refused even with the
  // cash kind, because names must be unique across the whole ledger, not per kind.
  const std::vector<Case> refused = {
      {{{"ledger_id", 999}, {"base_kind", "x"}}, "账本不存在：id=999"},
      {{{"ledger_id", ledger}, {"name", "x"}, {"base_kind", "stock"}}, std::string("base_kind 必须是：") + kKinds},
      {{{"ledger_id", ledger}, {"base_kind", "cash"}}, "缺少参数 name"},
      {{{"ledger_id", ledger}, {"name", " "}, {"base_kind", "cash"}}, "归类名不能为空"},
      {{{"ledger_id", ledger}, {"name", "负债"}, {"base_kind", "cash"}}, "归类名不能与内置大类「负债」同名"},
      {{{"ledger_id", ledger}, {"name", "美股"}, {"base_kind", "cash"}}, "本账本已有同名归类「美股」"},
      // Over-long names are the repository's refusal, not a storage failure.
      {{{"ledger_id", ledger}, {"name", std::string(31, 'g')}, {"base_kind", "cash"}}, "归类名最多 30 个字"},
  };
  for (const auto& c : refused) EXPECT_EQ(refusal("create_account_group", c.args), c.text) << c.args.dump();
  // Only the three groups created above exist after the refusals.
  EXPECT_EQ(count("account_groups"), 3);
  // The same name is accepted in another ledger, since uniqueness is only checked within a ledger.
  EXPECT_TRUE(value("create_account_group", {{"ledger_id", usd}, {"name", "美股"}, {"base_kind", "equity"}}).is_number_integer());
}

}  // namespace
}  // namespace vellumar::mcp
