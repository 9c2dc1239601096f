// add_transaction, update_transaction, delete_transaction and set_account_balance in process, and
// the argument routines the write groups share.
#include "mcp/tools/tx_write_tools.h"

#include <gtest/gtest.h>

#include "core/db/tables/all.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/tools/write_tools_fixture.h"

namespace vellumar::mcp {
namespace {

using TxWriteTools = WriteToolsTest;

// Runs fn and returns the text of the McpArgError it throws, or "(accepted)" when nothing is
// thrown, so a case that should fail but passes shows up as a plain text mismatch.
std::string argRefusal(const std::function<void()>& fn) {
  return vellumar::testing::thrownText<McpArgError>(fn, "(accepted)");
}

// Each tool's JSON is compared with dump(), byte for byte, so key order and wording in the
// definitions count as much as content.
TEST_F(TxWriteTools, AreListedInTheirOrderWithTheirDefinitions) {
  const auto group = txWriteTools(ctx);
  ASSERT_EQ(group.size(), 4u);
  // The dry_run property that closes the property list of all four tools.
  const char* dryRun = R"("dry_run":{"type":"boolean","description":"为 true 时只预演：返回将发生的行级变化，不写入、不备份、不记审计"})";
  // The properties add_transaction and update_transaction share. The trailing comma lets dryRun
  // follow directly in both schemas.
  const std::string fields =
      R"("type":{"type":"string","description":"expense 支出 / income 收入 / transfer 转账"},)"
      R"("amount_minor":{"type":"integer","description":"金额，单位分，正整数"},)"
      R"("occurred_at":{"type":"string","description":"发生时间 YYYY-MM-DD HH:MM（本地时间）"},)"
      R"("account_id":{"type":"integer","description":"收付款账户；转账时为转出账户"},)"
      R"("category_id":{"type":"integer","description":"支出 / 收入必填"},)"
      R"("to_account_id":{"type":"integer","description":"转账的转入账户"},)"
      R"("to_amount_minor":{"type":"integer","description":"跨币种转账的转入金额（分）"},)"
      R"("note":{"type":"string"},"counterparty":{"type":"string","description":"交易对手"},)"
      R"("currency":{"type":"string","description":"流水的币种就是账户的币种：不传则取账户的币种（没有账户时取账本本位币），传了须与账户一致"},)";
  // Closes each tool object. All four tools in this group carry destructiveHint true.
  const std::string destructive = R"(,"annotations":{"destructiveHint":true}})";
  // Only ledger_id, type, amount_minor and occurred_at are required by the schema. Account and
  // category presence are left to the draft rules checked at call time.
  EXPECT_EQ(group[0].tool.toJson().dump(),
            R"({"name":"add_transaction","description":"记一笔流水并同步调整账户余额，返回新流水 id。支出 / 收入：)"
            R"(account_id + category_id 必填；转账：account_id 转出 + to_account_id 转入，跨币种填 to_amount_minor。",)"
            R"("inputSchema":{"type":"object","properties":{"ledger_id":{"type":"integer"},)" +
                fields + dryRun + R"(},"required":["ledger_id","type","amount_minor","occurred_at"]})" + destructive);
  // update_transaction takes id in place of ledger_id, and only id is required. clear_fields comes
  // after dry_run, so the shared fields string can be reused unchanged.
  EXPECT_EQ(group[1].tool.toJson().dump(),
            R"({"name":"update_transaction","description":"部分更新一笔流水：只改传入的字段，未传的保留原值；)"
            R"(余额先撤销旧影响再应用新影响。clear_fields 把字段置空，只允许 note / counterparty / category_id / )"
            R"(account_id / to_account_id / to_amount_minor。","inputSchema":{"type":"object","properties":)"
            R"({"id":{"type":"integer"},)" +
                fields + dryRun + R"(,"clear_fields":{"type":"array","items":{"type":"string"}}},"required":["id"]})" +
                destructive);
  // dryRun is a const char*, so it is wrapped in std::string. The joined raw literals before it
  // would otherwise be added to a pointer.
  EXPECT_EQ(group[2].tool.toJson().dump(),
            R"({"name":"delete_transaction","description":"删除一笔流水并撤销它对余额的影响；必须传 confirm: true。)"
            R"(流水不存在时报错。","inputSchema":{"type":"object","properties":{"id":{"type":"integer"},)"
            R"("confirm":{"type":"boolean"},)" +
                std::string(dryRun) + R"(},"required":["id","confirm"]})" + destructive);
  // Here ledger_id is optional, and only account_id and value_minor are required.
  EXPECT_EQ(group[3].tool.toJson().dump(),
            R"({"name":"set_account_balance","description":"盘点 / 更新市值：直接设定账户余额（分），并写入当月余额记录；)"
            R"(建议始终传 ledger_id。","inputSchema":{"type":"object","properties":{"account_id":{"type":"integer"},)"
            R"("value_minor":{"type":"integer"},"ledger_id":{"type":"integer","description":"可选；传了则校验账户属于该账本"},)" +
                std::string(dryRun) + R"(},"required":["account_id","value_minor"]})" + destructive);
}

TEST_F(TxWriteTools, SharedRoutinesNormaliseCurrenciesAndCheckAccounts) {
  // in is the currency argument, with nullopt meaning none was given; out is the normalised code.
  struct Case {
    std::optional<std::string> in;
    std::string out;
  };
  // Leading and trailing ASCII spaces, the ideographic space U+3000 and the BOM U+FEFF are
  // trimmed, and letters are upper-cased. Passing nothing gives CNY.
  for (const auto& c : {Case{std::nullopt, "CNY"}, Case{" usd ", "USD"}, Case{"\u3000eUr\ufeff", "EUR"},
                        Case{"CNY", "CNY"}, Case{"usdt", "USDT"}, Case{"usdc", "USDC"}, Case{"btc", "BTC"}}) {
    // Streaming the input names the failing case in the test output.
    EXPECT_EQ(normCurrency(c.in), c.out) << c.in.value_or("(none)");
  }
  // Anything but three ASCII letters or a known stable coin is no currency code (before, "HK$"
  // and any four letters were taken as one).
  for (const char* bad : {"hk$", "A B", "€", "DOLLAR", "US", "EURO", "ABCD", "usdx"})
    EXPECT_EQ(argRefusal([&] { normCurrency(bad); }), "币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC") << bad;
  // A string that trims to nothing gets the empty-currency refusal, not the format one, so
  // trimming comes before the format check.
  EXPECT_EQ(argRefusal([] { normCurrency(" \u3000 "); }), "币种不能为空");
  EXPECT_EQ(argRefusal([] { normCurrency(""); }), "币种不能为空");

  // CNY needs no rate. Any other code is refused until fx_rates holds a row for it, and once that
  // row exists the same call passes with its space trimmed.
  EXPECT_EQ(checkCurrency(db, std::nullopt), "CNY");
  EXPECT_EQ(checkCurrency(db, "cny"), "CNY");
  EXPECT_EQ(argRefusal([&] { checkCurrency(db, "usd"); }), "缺少汇率：USD，请先在软件里设置汇率");
  db.exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '7.1')");
  EXPECT_EQ(checkCurrency(db, " usd"), "USD");

  // With no ledger given, only existence is checked. With a ledger, the account must also belong
  // to it. The optional fourth argument is put in front of the word for account in both refusals.
  EXPECT_EQ(requireAccount(db, cash).name, "现金");
  EXPECT_EQ(requireAccount(db, cash, ledger).id, cash);
  EXPECT_EQ(argRefusal([&] { requireAccount(db, 999); }), "账户不存在：id=999");
  EXPECT_EQ(argRefusal([&] { requireAccount(db, cash, usd); }), "账户不属于该账本：id=" + std::to_string(cash));
  EXPECT_EQ(argRefusal([&] { requireAccount(db, 999, ledger, "现金"); }), "现金账户不存在：id=999");
  EXPECT_EQ(argRefusal([&] { requireAccount(db, cash, usd, "持仓"); }), "持仓账户不属于该账本：id=" + std::to_string(cash));
  // ledgerCheckProp is the same optional ledger_id property that set_account_balance publishes.
  EXPECT_EQ(propsOf({ledgerCheckProp()}).dump(),
            R"({"ledger_id":{"type":"integer","description":"可选；传了则校验账户属于该账本"}})");
}

TEST_F(TxWriteTools, AddRecordsTheTransactionAndMovesTheBalance) {
  const int64_t meals = categoryId(ledger, "三餐");
  // Whitespace-only counterparty is given on purpose: it must be stored as null, not as an empty
  // string.
  const Json id = value("add_transaction", {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 1250},
                                            {"occurred_at", "2026-03-04 12:30"}, {"category_id", meals},
                                            {"account_id", cash}, {"note", " 午饭 "}, {"counterparty", "\u3000"}});
  // add_transaction answers with the new row's id, which value() parses into a JSON integer.
  ASSERT_TRUE(id.is_number_integer());
  const auto row = db::selectOne<TxRecord>(db, "WHERE id = ?", id.get<int64_t>());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->ledgerId, ledger);
  // No currency was passed, so the cash account's CNY is taken.
  EXPECT_EQ(row->currency, "CNY");
  // The time is read as local time in the fixture's Asia/Shanghai zone.
  EXPECT_EQ(row->occurredAt, DateTime::local(2026, 3, 4, 12, 30));
  EXPECT_EQ(row->note, "午饭");
  EXPECT_EQ(row->counterparty, std::nullopt);
  // A transaction added through the tool is tied to no recurring rule.
  EXPECT_EQ(row->recurringRuleId, std::nullopt);
  // 10000 − 1250 = 8750. The balance_history row for the current month (March 2026 on the fixed
  // clock) is written with the same value.
  EXPECT_EQ(balance(cash), 8750);
  EXPECT_EQ(historyNow(cash), 8750);

  // An expense or income needs no account: nothing moves.
  value("add_transaction", {{"ledger_id", ledger}, {"type", "income"}, {"amount_minor", 500},
                            {"occurred_at", "2026-03-04"}, {"category_id", categoryId(ledger, "工资")}});
  EXPECT_EQ(balance(cash), 8750);
}

TEST_F(TxWriteTools, AddRefusesBadArgumentsInTheirOrderAndTouchesNothing) {
  const int64_t meals = categoryId(ledger, "三餐");
  // A valid expense. Each case below changes one or two keys, so the refusal shows which check ran
  // first.
  const Json base = {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 100},
                     {"occurred_at", "2026-03-04"}, {"category_id", meals}, {"account_id", cash}};
  // Copies base and applies the changes. The value "(drop)" removes the key instead of setting it.
  auto with = [&](Json changes) {
    Json a = base;
    for (auto& [k, v] : changes.items()) {
      if (v.is_string() && v.get<std::string>() == "(drop)") a.erase(k);
      else a[k] = v;
    }
    return a;
  };
  struct Case {
    Json changes;
    std::string text;
  };
  // The first two cases show that ledger_id is checked, for presence and then for existence,
  // before type. Type matching is case-sensitive, a float amount is not an integer, and a date
  // that is well formed but does not exist differs from a wrong format.
  const std::vector<Case> cases = {
      {{{"ledger_id", "(drop)"}, {"type", "(drop)"}}, "缺少参数 ledger_id"},
      {{{"ledger_id", 999}, {"type", "nope"}}, "账本不存在：id=999"},
      {{{"type", "Expense"}}, "type 必须是 expense / income / transfer"},
      {{{"type", "(drop)"}}, "缺少参数 type"},
      {{{"amount_minor", 1.0}}, "amount_minor 必须是整数"},
      {{{"occurred_at", "2024-02-30"}}, "occurred_at 不是有效日期"},
      {{{"occurred_at", "2024/02/03"}}, "occurred_at 格式须为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM"},
      {{{"currency", " "}}, "币种不能为空"},
      {{{"currency", "jpy"}}, "流水的币种 JPY 与账户的币种 CNY 不一致：id=" + std::to_string(cash)},
      {{{"account_id", "3"}}, "account_id 必须是整数"},
      {{{"note", 5}}, "note 必须是字符串"},
      {{{"dry_run", "yes"}}, "dry_run 必须是布尔值"},
      // The draft's own rules, with the window's texts.
      {{{"amount_minor", 0}}, "金额必须大于 0"},
      {{{"category_id", "(drop)"}}, "请选择分类"},
      {{{"type", "transfer"}, {"to_account_id", "(drop)"}}, "转账需要选择转出和转入账户"},
      {{{"type", "transfer"}, {"to_account_id", cash}}, "转出和转入不能是同一个账户"},
  };
  // Each call runs against the same untouched database, because every case is refused.
  for (const auto& c : cases) EXPECT_EQ(refusal("add_transaction", with(c.changes)), c.text) << c.changes.dump();
  EXPECT_EQ(count("transactions"), 0);
  // The fixture's starting balance of 10000 is unchanged.
  EXPECT_EQ(balance(cash), 10000);
  // No backup directory is created, so every refusal comes before any backup is taken.
  EXPECT_FALSE(std::filesystem::exists(dir / "mcp_backups"));
}

TEST_F(TxWriteTools, AddAndUpdateKeepToTheTransactionsOwnLedger) {
  const int64_t meals = categoryId(ledger, "三餐");
  // A category with the same name in the USD ledger, under a different id.
  const int64_t usdMeals = categoryId(usd, "三餐");
  const int64_t salary = categoryId(ledger, "工资");
  // With a USD rate present, the refusals below come from ledger and category checks.
  db.exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '7.1')");
  const std::string usdCashId = std::to_string(usdCash);
  const Json expense = {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 100},
                        {"occurred_at", "2026-03-04"}, {"category_id", meals}, {"account_id", cash}};
  struct Case {
    Json changes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{{"account_id", usdCash}}, "账户不属于该账本：id=" + usdCashId},
      {{{"account_id", 999}}, "账户不存在：id=999"},
      {{{"type", "transfer"}, {"category_id", nullptr}, {"to_account_id", usdCash}}, "账户不属于该账本：id=" + usdCashId},
      {{{"category_id", usdMeals}}, "分类不存在或不属于该账本：id=" + std::to_string(usdMeals)},
      {{{"category_id", 99999}}, "分类不存在或不属于该账本：id=99999"},
      {{{"category_id", salary}}, "分类类型与流水类型不一致：id=" + std::to_string(salary)},
      {{{"type", "income"}}, "分类类型与流水类型不一致：id=" + std::to_string(meals)},
  };
  for (const auto& c : cases) {
    Json a = expense;
    // Unlike the earlier helper, keys are only set; nullptr stores a JSON null.
    for (auto& [k, v] : c.changes.items()) a[k] = v;
    EXPECT_EQ(refusal("add_transaction", a), c.text) << c.changes.dump();
  }
  EXPECT_EQ(count("transactions"), 0);
  // usdCash keeps its fixture balance of 50000.
  EXPECT_EQ(balance(usdCash), 50000);

  // An update is checked against the stored transaction's ledger, whatever the arguments say.
  const int64_t id = value("add_transaction", expense).get<int64_t>();
  EXPECT_EQ(refusal("update_transaction", {{"id", id}, {"account_id", usdCash}}), "账户不属于该账本：id=" + usdCashId);
  EXPECT_EQ(refusal("update_transaction", {{"id", id}, {"category_id", usdMeals}}),
            "分类不存在或不属于该账本：id=" + std::to_string(usdMeals));
  EXPECT_EQ(refusal("update_transaction", {{"id", id}, {"type", "income"}}),
            "分类类型与流水类型不一致：id=" + std::to_string(meals));
  EXPECT_EQ(refusal("update_transaction",
                    {{"id", id}, {"type", "transfer"}, {"clear_fields", {"category_id"}}, {"to_account_id", usdCash}}),
            "账户不属于该账本：id=" + usdCashId);
  // All four refused updates left both balances as they were.
  EXPECT_EQ(balance(cash), 9900);
  EXPECT_EQ(balance(usdCash), 50000);
  // With an income category of its own ledger the same transaction becomes an income.
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"type", "income"}, {"category_id", salary}}), "ok");
  EXPECT_EQ(balance(cash), 10100);
}

TEST_F(TxWriteTools, ForeignCurrenciesAgainstTheLedgersBase) {
  const int64_t usdMeals = categoryId(usd, "三餐");
  Json a = {{"ledger_id", usd}, {"type", "expense"}, {"amount_minor", 300}, {"occurred_at", "2026-03-04"},
            {"category_id", usdMeals}, {"account_id", usdCash}, {"currency", "usd"}};
  // No currency refusal arises because the account is in USD too.
  EXPECT_TRUE(value("add_transaction", a).is_number_integer());  // the base currency needs no rate
  // A transaction is in its account's currency: another one is refused in words naming both.
  a["currency"] = "EUR";
  // The requested currency is refused whatever it is; only the account's currency is allowed, even
  // CNY.
  EXPECT_EQ(refusal("add_transaction", a), "流水的币种 EUR 与账户的币种 USD 不一致：id=" + std::to_string(usdCash));
  a["currency"] = "CNY";
  EXPECT_EQ(refusal("add_transaction", a), "流水的币种 CNY 与账户的币种 USD 不一致：id=" + std::to_string(usdCash));
  // Left out, the account's (not CNY).
  a.erase("currency");
  // With currency left out, the row takes the account's USD, not CNY.
  EXPECT_TRUE(value("add_transaction", a).is_number_integer());
  EXPECT_EQ(db.queryText("SELECT group_concat(currency, ',') FROM (SELECT currency FROM transactions ORDER BY id)"),
            "USD,USD");
  // An update to another currency than its account's is refused the same way.
  const int64_t first = db.queryInt("SELECT MIN(id) FROM transactions").value();
  // The refusal names the code after normalisation, and the stored row keeps USD.
  EXPECT_EQ(refusal("update_transaction", {{"id", first}, {"currency", " gbp "}}),
            "流水的币种 GBP 与账户的币种 USD 不一致：id=" + std::to_string(usdCash));
  EXPECT_EQ(db::selectOne<TxRecord>(db, "WHERE id = ?", first)->currency, "USD");
}

TEST_F(TxWriteTools, UpdateMergesGivenClearedAndStoredFields) {
  const int64_t meals = categoryId(ledger, "三餐");
  // A liability account whose balance of 2000 is debt, so an expense on it raises the balance.
  const int64_t card = vellumar::testing::insertAccount(db, ledger, {"信用卡", AccountKind::liability, 2000});
  const int64_t id = value("add_transaction", {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 1000},
                                               {"occurred_at", "2026-03-04 08:00"}, {"category_id", meals},
                                               {"account_id", cash}, {"note", "早饭"}, {"counterparty", "食堂"}})
                         .get<int64_t>();
  // Re-reads the stored row on each call, so every check sees the latest update.
  auto row = [&] { return *db::selectOne<TxRecord>(db, "WHERE id = ?", id); };

  // A null note is treated as not given and keeps the stored note. Only clear_fields empties it.
  // 10000 − 1500 = 8500.
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"note", nullptr}, {"amount_minor", 1500}}), "ok");
  EXPECT_EQ(row().note, "早饭");
  EXPECT_EQ(row().amountMinor, 1500);
  EXPECT_EQ(balance(cash), 8500);
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"clear_fields", {"note"}}}), "ok");
  EXPECT_EQ(row().note, std::nullopt);
  EXPECT_EQ(row().counterparty, "食堂");
  // A whitespace-only counterparty is stored as null, the same result as clearing it.
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"counterparty", " "}}), "ok");
  EXPECT_EQ(row().counterparty, std::nullopt);

  // Moving the expense onto the card gives the cash back and raises the debt.
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"account_id", card}, {"occurred_at", "2026-03-01"}}), "ok");
  // The old effect is undone first (cash 8500 + 1500 = 10000), then the new one applied (card 2000
  // + 1500 = 3500).
  EXPECT_EQ(balance(cash), 10000);
  EXPECT_EQ(balance(card), 3500);
  // A date-only occurred_at means midnight local time.
  EXPECT_EQ(row().occurredAt, DateTime::local(2026, 3, 1));
  // A transfer from cash to the card repays debt. It is stored as the editor would store it: no
  // category, and between two accounts of one currency no arriving amount (what left arrives; one
  // given other than that is refused below).
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"type", "transfer"}, {"account_id", cash},
                                         {"to_account_id", card}, {"to_amount_minor", 1500}}),
            "ok");
  // Undoing the card expense gives 3500 − 1500 = 2000, and the repayment gives 500. Cash 10000 −
  // 1500 = 8500.
  EXPECT_EQ(balance(cash), 8500);
  EXPECT_EQ(balance(card), 500);
  // The stored category is dropped without being named in clear_fields, and an arriving amount
  // equal to the leaving one is not kept.
  EXPECT_EQ(row().categoryId, std::nullopt);
  EXPECT_EQ(row().toAmountMinor, std::nullopt);

  struct Case {
    Json args;
    std::string text;
  };
  // A missing id is checked before clear_fields. Overlap names only the fields both given and
  // cleared, so to_amount_minor is not listed. Disallowed names appear sorted, without the allowed
  // note.
  const std::vector<Case> refused = {
      {{{"clear_fields", {"note"}}}, "缺少参数 id"},
      {{{"id", 999}}, "流水不存在：id=999"},
      {{{"id", id}, {"note", "x"}, {"clear_fields", {"note", "to_amount_minor"}}}, "字段既传入又在 clear_fields 里：[note]"},
      {{{"id", id}, {"clear_fields", {"type", "amount_minor", "note"}}},
       "clear_fields 只允许 [account_id, category_id, counterparty, note, to_account_id, to_amount_minor]，收到：[amount_minor, type]"},
      {{{"id", id}, {"clear_fields", "note"}}, "clear_fields 必须是字符串数组"},
      {{{"id", id}, {"type", "loan"}}, "type 必须是 expense / income / transfer"},
      {{{"id", id}, {"clear_fields", {"to_account_id"}}}, "转账需要选择转出和转入账户"},
      // A transfer turned into an expense needs a category again.
      {{{"id", id}, {"type", "expense"}, {"clear_fields", {"category_id"}}}, "请选择分类"},
      {{{"id", id}, {"to_amount_minor", 0}}, "转入金额必须大于 0"},
      {{{"id", id}, {"to_amount_minor", 1400}}, "同币种转账的转入金额须等于转出金额；手续费请另记一笔支出"},
  };
  // The refusals run in sequence on the same row, so each must leave it untouched for the next
  // one.
  for (const auto& c : refused) EXPECT_EQ(refusal("update_transaction", c.args), c.text) << c.args.dump();
  EXPECT_EQ(balance(cash), 8500);
  EXPECT_EQ(balance(card), 500);
  // The row is still the transfer stored above.
  EXPECT_EQ(row().type, TxType::transfer);
}

TEST_F(TxWriteTools, DeleteReadsConfirmFirstAndReversesTheEffect) {
  const int64_t id = value("add_transaction", {{"ledger_id", ledger}, {"type", "income"}, {"amount_minor", 700},
                                               {"occurred_at", "2026-03-04"}, {"category_id", categoryId(ledger, "工资")},
                                               {"account_id", cash}})
                         .get<int64_t>();
  // 10000 + 700 = 10700.
  EXPECT_EQ(balance(cash), 10700);
  // confirm is read before id. A missing or false confirm gives the same refusal even when id is
  // of the wrong type.
  EXPECT_EQ(refusal("delete_transaction", Json::object()), "删除类操作必须传 confirm: true");
  EXPECT_EQ(refusal("delete_transaction", {{"id", "x"}, {"confirm", false}}), "删除类操作必须传 confirm: true");
  // A string "true" is a type error, not a missing confirmation.
  EXPECT_EQ(refusal("delete_transaction", {{"id", id}, {"confirm", "true"}}), "confirm 必须是布尔值");
  EXPECT_EQ(refusal("delete_transaction", {{"confirm", true}}), "缺少参数 id");
  EXPECT_EQ(refusal("delete_transaction", {{"id", 999}, {"confirm", true}}), "流水不存在：id=999");
  // A dry run reports three row-level changes and leaves the balance as it was.
  EXPECT_EQ(value("delete_transaction", {{"id", id}, {"confirm", true}, {"dry_run", true}})["changes"].size(), 3u);
  EXPECT_EQ(balance(cash), 10700);
  EXPECT_EQ(value("delete_transaction", {{"id", id}, {"confirm", true}}), "ok");
  EXPECT_EQ(balance(cash), 10000);
  // The current month's balance_history row follows the deletion.
  EXPECT_EQ(historyNow(cash), 10000);
  EXPECT_EQ(count("transactions"), 0);
  // The deleted id is now refused as not found.
  EXPECT_EQ(refusal("delete_transaction", {{"id", id}, {"confirm", true}}), "流水不存在：id=" + std::to_string(id));
}

TEST_F(TxWriteTools, SetAccountBalanceReplacesTheBalanceOfAnAccountOfTheLedger) {
  // value_minor is required even when the account is valid.
  EXPECT_EQ(refusal("set_account_balance", {{"account_id", cash}}), "缺少参数 value_minor");
  EXPECT_EQ(refusal("set_account_balance", {{"account_id", cash}, {"value_minor", 1}, {"ledger_id", usd}}),
            "账户不属于该账本：id=" + std::to_string(cash));
  EXPECT_EQ(refusal("set_account_balance", {{"account_id", 999}, {"value_minor", 1}}), "账户不存在：id=999");
  // A string ledger_id is refused by type, even though it looks numeric.
  EXPECT_EQ(refusal("set_account_balance", {{"account_id", cash}, {"value_minor", 1}, {"ledger_id", "1"}}),
            "ledger_id 必须是整数");
  // None of the refused calls wrote a balance_history row.
  EXPECT_EQ(historyNow(cash), -1);

  // A negative value is accepted and written to both the balance and the month's history.
  EXPECT_EQ(value("set_account_balance", {{"account_id", cash}, {"value_minor", -4200}, {"ledger_id", ledger}}), "ok");
  EXPECT_EQ(balance(cash), -4200);
  EXPECT_EQ(historyNow(cash), -4200);
  // Without ledger_id, an account of another ledger is accepted, and zero is a valid value.
  EXPECT_EQ(value("set_account_balance", {{"account_id", usdCash}, {"value_minor", 0}}), "ok");
  EXPECT_EQ(balance(usdCash), 0);
  // Setting a balance creates no transaction.
  EXPECT_EQ(count("transactions"), 0);
  // The entry read back from the audit log names usdCash, the account of the last call.
  EXPECT_EQ(vellumar::mcp::readAudit(dir.str(), 1)[0]["id"], usdCash);
}

}  // namespace
}  // namespace vellumar::mcp
