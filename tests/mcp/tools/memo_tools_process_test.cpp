// The diary tools through the real `vellumar --mcp` process: their definitions and place in the
// list, the filters of list_memos, and the refusals and writes of add_memo, update_memo and
// delete_memo, read back from the ledger file.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/db/table.h"
#include "core/utils/clock.h"
#include "features/memo/data/memo_repository.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/tools/archive_tools_fixture.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;

// Fixture helpers over ArchiveToolsProcess. Rows are written through the repository into the same
// ledger file the server process reads, so tests can set up state and check it without going
// through the tools.
class MemoToolsProcess : public ArchiveToolsProcess {
 protected:
  // Defaults to a mindset entry with no symbol or account, not archived. Returns the new row's id.
  int64_t memo(const std::string& body, const DateTime& at, InvestmentMemoKind kind = InvestmentMemoKind::mindset,
               std::optional<std::string> symbol = std::nullopt, std::optional<int64_t> accountId = std::nullopt,
               bool archived = false) {
    // Always inserts into the fixture's ledger. Entries in other ledgers would need a different
    // id.
    return MemoRepository(*db).add(ledger, {.occurredAt = at, .kind = kind, .body = body, .accountId = accountId,
                                            .symbol = symbol, .archived = archived});
  }
  // The bodies list_memos answers, in its order.
  std::vector<std::string> bodies(const Json& arguments) {
    std::vector<std::string> out;
    // callJson parses the tool's text answer as JSON. at() throws if an entry lacks a body.
    for (const Json& m : callJson("list_memos", arguments)) out.push_back(m.at("body").get<std::string>());
    return out;
  }
  // Dereferences the optional from byId, so call it only with an id that exists.
  InvestmentMemo stored(int64_t id) { return *MemoRepository(*db).byId(id); }
  // Inserts a second ledger row directly and returns its id, so accounts can be made that belong
  // elsewhere.
  int64_t otherLedger() {
    return db::insert(*db, LedgersCompanion().set(&Ledger::name, "旅行").set(&Ledger::baseCurrency, "CNY"));
  }
};

using Names = std::vector<std::string>;

TEST_F(MemoToolsProcess, BothGroupsAreListedInOrderBeforeTheGuardTools) {
  const Json tools = listedTools();
  Names names;
  for (const Json& t : tools) names.push_back(t.at("name").get<std::string>());
  // The two groups must form one run of 13 names from list_memos, ending with the three guard
  // tools.
  const auto first = std::find(names.begin(), names.end(), "list_memos");
  ASSERT_NE(first, names.end());
  EXPECT_EQ(Names(first, first + 13),
            (Names{"list_memos", "add_memo", "update_memo", "delete_memo", "list_advice", "get_advice", "add_advice",
                   "add_advice_message", "update_advice", "delete_advice", "list_audit", "list_backups",
                   "rollback_backup"}));
  std::map<std::string, Json> byName;
  // Keyed by tool name. A duplicate name would replace the earlier definition.
  for (const Json& t : tools) byName[t.at("name").get<std::string>()] = t;

  // The read tools carry readOnlyHint and no dry_run; the writes are destructive with dry_run last.
  for (const char* name : {"list_memos", "list_advice", "get_advice"}) {
    EXPECT_EQ(byName[name]["annotations"].dump(), R"({"readOnlyHint":true})") << name;
    EXPECT_FALSE(byName[name]["inputSchema"]["properties"].contains("dry_run")) << name;
  }
  // The comparison is a vector compare, so it is order-sensitive. The Json type must keep
  // insertion order, and each write schema must declare its properties in exactly this order, with
  // dry_run last.
  const std::pair<const char*, Names> writes[] = {
      {"add_memo", {"ledger_id", "kind", "body", "title", "occurred_at", "account_id", "symbol", "dry_run"}},
      {"update_memo",
       {"memo_id", "kind", "title", "body", "occurred_at", "account_id", "symbol", "archived", "clear_fields", "dry_run"}},
      {"delete_memo", {"memo_id", "confirm", "dry_run"}},
      {"add_advice", {"ledger_id", "reply", "title", "model", "dry_run"}},
      {"add_advice_message", {"session_id", "role", "content", "dry_run"}},
      {"update_advice", {"session_id", "title", "decision", "rating", "clear_fields", "dry_run"}},
      {"delete_advice", {"session_id", "confirm", "dry_run"}},
  };
  for (const auto& [name, props] : writes) {
    EXPECT_EQ(byName[name]["annotations"].dump(), R"({"destructiveHint":true})") << name;
    Names listed;
    for (const auto& [key, _] : byName[name]["inputSchema"]["properties"].items()) listed.push_back(key);
    EXPECT_EQ(listed, props) << name;
  }

  // The whole list_memos definition is pinned, key order included.
  EXPECT_EQ(byName["list_memos"].dump(),
            R"({"name":"list_memos","description":"账本的投资日记，按发生时间、id 倒序。kind：mindset / decision。from / to 为本地日 YYYY-MM-DD，含两端。q 匹配标题或正文。include_archived 默认 false，只返回未归档。","inputSchema":{"type":"object","properties":{"ledger_id":{"type":"integer"},"kind":{"type":"string","description":"mindset 或 decision"},"account_id":{"type":"integer"},"symbol":{"type":"string","description":"标的，精确匹配"},"from":{"type":"string","description":"YYYY-MM-DD，含当天"},"to":{"type":"string","description":"YYYY-MM-DD，含当天"},"q":{"type":"string","description":"标题或正文子串"},"include_archived":{"type":"boolean","description":"默认 false"},"limit":{"type":"integer","description":"默认 100，上限 500"}},"required":["ledger_id"]},"annotations":{"readOnlyHint":true}})");
  EXPECT_EQ(byName["update_memo"]["description"], "部分更新投资日记。clear_fields 只允许 title、account_id、symbol。");
  EXPECT_EQ(byName["update_memo"]["inputSchema"]["properties"]["clear_fields"].dump(),
            R"({"type":"array","items":{"type":"string"}})");
  EXPECT_EQ(byName["delete_memo"]["inputSchema"]["required"].dump(), R"(["memo_id","confirm"])");
  EXPECT_EQ(byName["add_memo"]["inputSchema"]["required"].dump(), R"(["ledger_id","kind","body"])");
  EXPECT_EQ(byName["get_advice"]["description"],
            "一份建议存档的完整内容：session 字段同 list_advice 的单行；messages 按 id 升序（有快照的会话首条 user 消息 "
            "content 为空，原文见快照）；actions 为该会话的行动项，done 为 true / false，due_date 为 YYYY-MM-DD 或 null。");
  EXPECT_EQ(byName["add_advice"]["inputSchema"]["properties"]["model"]["description"], "模型名，默认 AI Agent，1–40 字");
  EXPECT_EQ(byName["list_advice"]["inputSchema"]["properties"]["limit"]["description"], "默认 50，1–200");
  EXPECT_EQ(byName["update_advice"]["inputSchema"]["required"].dump(), R"(["session_id"])");
  EXPECT_EQ(byName["add_advice_message"]["inputSchema"]["required"].dump(), R"(["session_id","role","content"])");
}

TEST_F(MemoToolsProcess, ListsWholeLocalDaysAndTakesTheKeywordLiterally) {
  const int64_t wallet = account("券商", AccountKind::equity, 0);
  // Four entries around two local midnights. Only the last one is archived.
  memo("前一天深夜", DateTime::local(2024, 4, 30, 23, 59));
  memo("仓位守住 50% 以下", DateTime::local(2024, 5, 1, 0, 0));
  const int64_t bought = memo("加仓 50 股", DateTime::local(2024, 5, 1, 23, 59), InvestmentMemoKind::decision, "AAPL",
                              wallet);
  memo("次日零点", DateTime::local(2024, 5, 2, 0, 0), InvestmentMemoKind::decision, std::nullopt, std::nullopt, true);

  // "%" is no wildcard: "50 股" does not contain "50%".
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"q", "50%"}}), Names{"仓位守住 50% 以下"});
  // The query " 50 " is trimmed before matching, so both bodies containing "50" match, newest
  // occurrence first.
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"q", " 50 "}}), (Names{"加仓 50 股", "仓位守住 50% 以下"}));
  // Both ends are whole local days, whatever time the dates carry.
  const Names mayFirst{"加仓 50 股", "仓位守住 50% 以下"};
  // A from and to on the same day cover that whole local day, so the 23:59 entry is included.
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"from", "2024-05-01"}, {"to", "2024-05-01"}}), mayFirst);
  // Times in the date strings are ignored. Even a to time earlier than from's time still yields
  // the whole day.
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"from", "2024-05-01 12:00"}, {"to", "2024-05-01 08:30"}}), mayFirst);
  // The archived entry appears only with include_archived. It sits at the start of the to day, so
  // it falls inside the range.
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"from", "2024-05-01"}, {"to", "2024-05-02"}, {"include_archived", true}}),
            (Names{"次日零点", "加仓 50 股", "仓位守住 50% 以下"}));
  // to alone bounds only the end. Of the unarchived entries, only the one before the first
  // midnight is on or before that day.
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"to", "2024-04-30"}}), Names{"前一天深夜"});

  // kind: exactly one of the two names; null lists both.
  EXPECT_EQ(refusal("list_memos", {{"ledger_id", ledger}, {"kind", "Mindset"}}), "kind 必须是 mindset / decision");
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"kind", "decision"}}), Names{"加仓 50 股"});
  // A null kind is treated as absent, giving the three unarchived entries.
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"kind", nullptr}}).size(), 3u);
  // symbol: exact and case-sensitive; blanks do not filter. account_id: entries without one never match.
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"symbol", " AAPL "}}), Names{"加仓 50 股"});
  EXPECT_TRUE(bodies({{"ledger_id", ledger}, {"symbol", "aapl"}}).empty());
  // A blank symbol is trimmed to nothing and does not filter, so all three unarchived entries come
  // back.
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"symbol", "  "}}).size(), 3u);
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"account_id", wallet}}), Names{"加仓 50 股"});
  // A ledger that does not exist lists nothing (list_advice refuses it instead).
  EXPECT_EQ(textOf(call("list_memos", {{"ledger_id", 999}})), "[]");
  // An impossible day is refused rather than rolled into the next month.
  EXPECT_EQ(refusal("list_memos", {{"ledger_id", ledger}, {"from", "2024-02-30"}}), "from 不是有效日期");

  // The entry as agents read it: every column, times in Unix seconds, archived as a boolean.
  const InvestmentMemo row = stored(bought);
  const Json listed = callJson("list_memos", {{"ledger_id", ledger}, {"account_id", wallet}});
  // Key order and values as served. An unset title is null and archived is a JSON boolean.
  EXPECT_EQ(listed.dump(), Json::array({Json{{"id", bought},
                                             {"ledger_id", ledger},
                                             {"occurred_at", DateTime::local(2024, 5, 1, 23, 59).seconds()},
                                             {"kind", "decision"},
                                             {"title", nullptr},
                                             {"body", "加仓 50 股"},
                                             {"account_id", wallet},
                                             {"symbol", "AAPL"},
                                             {"archived", false},
                                             {"created_at", row.createdAt.seconds()},
                                             {"updated_at", row.updatedAt.seconds()}}})
                               .dump());
  // Answers are text only, with no structured copy.
  EXPECT_FALSE(call("list_memos", {{"ledger_id", ledger}}).contains("structuredContent"));
}

TEST_F(MemoToolsProcess, LimitCountsMatchingEntriesBetweenOneAndFiveHundred) {
  // 505 entries one second apart, plus one older decision entry with a symbol, inserted in one
  // transaction.
  db->transaction([&] {
    for (int i = 0; i < 505; ++i) memo("第 " + std::to_string(i) + " 条", DateTime::local(2024, 1, 1).addMs(i * 1000LL));
    memo("要找的", DateTime::local(2023, 1, 1), InvestmentMemoKind::decision, "510300");
  });
  // The default is 100. Zero and negative limits are raised to 1, and 1000 is cut to 500.
  const std::pair<Json, size_t> cases[] = {
      {Json{{"ledger_id", ledger}}, 100}, {Json{{"ledger_id", ledger}, {"limit", 0}}, 1},
      {Json{{"ledger_id", ledger}, {"limit", -5}}, 1}, {Json{{"ledger_id", ledger}, {"limit", 1000}}, 500},
      {Json{{"ledger_id", ledger}, {"limit", 7}}, 7},
  };
  for (const auto& [args, n] : cases) EXPECT_EQ(callJson("list_memos", args).size(), n) << args.dump();
  // The newest occurrence time comes first, so limit 1 gives entry 504.
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"limit", 1}})[0], "第 504 条");
  // The filters after the query: the one match is found past the first entries.
  EXPECT_EQ(bodies({{"ledger_id", ledger}, {"symbol", "510300"}, {"limit", 1}}), Names{"要找的"});
  // A numeric string limit is refused. It must be a JSON integer.
  EXPECT_EQ(refusal("list_memos", {{"ledger_id", ledger}, {"limit", "5"}}), "limit 必须是整数");
}

TEST_F(MemoToolsProcess, AddMemoChecksInItsOrderThenWritesThroughTheGuard) {
  // An account in another ledger, for the check that the account belongs to the entry's ledger.
  const int64_t elsewhere = account("别处", AccountKind::cash, 0, "CNY", otherLedger());
  const std::string title80 = std::string(78, 'a') + "😀";  // 80 UTF-16 code units
  // Each case fails one check after passing the earlier ones. With ledger 999 and kind "x", the
  // ledger error wins, so ledger existence is checked before kind.
  const std::pair<Json, std::string> refused[] = {
      {Json::object(), "缺少参数 ledger_id"},
      {{{"ledger_id", 999}, {"kind", "x"}, {"body", "x"}}, "账本不存在：id=999"},
      {{{"ledger_id", ledger}, {"kind", "Mindset"}, {"body", "x"}}, "kind 必须是 mindset / decision"},
      {{{"ledger_id", ledger}, {"kind", "mindset"}}, "缺少参数 body"},
      {{{"ledger_id", ledger}, {"kind", "mindset"}, {"body", " \u3000\n"}}, "正文不能为空"},
      {{{"ledger_id", ledger}, {"kind", "mindset"}, {"body", "x"}, {"title", title80 + "b"}}, "标题不能超过 80 字"},
      {{{"ledger_id", ledger}, {"kind", "mindset"}, {"body", "x"}, {"account_id", elsewhere}},
       "账户不存在或不属于该账本：id=" + std::to_string(elsewhere)},
      {{{"ledger_id", ledger}, {"kind", "mindset"}, {"body", "x"}, {"occurred_at", "2024-1-5"}},
       "occurred_at 格式须为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM"},
      {{{"ledger_id", ledger}, {"kind", "mindset"}, {"body", "x"}, {"symbol", 510300}}, "symbol 必须是字符串"},
  };
  for (const auto& [args, text] : refused) EXPECT_EQ(refusal("add_memo", args), text) << args.dump();
  // The refusals leave no row and no audit log.
  EXPECT_EQ(count("investment_memos"), 0);
  EXPECT_FALSE(fs::exists(dir / "mcp_audit.log"));

  // A dry run shows the one insert and writes nothing.
  const Json dry = callJson("add_memo", {{"ledger_id", ledger}, {"kind", "decision"}, {"body", "止盈一半"},
                                         {"occurred_at", "2024-05-01 10:75"}, {"dry_run", true}});
  EXPECT_EQ(dry["dry_run"], true);
  ASSERT_EQ(dry["changes"].size(), 1u);
  EXPECT_EQ(dry["changes"][0]["table"], "investment_memos");
  EXPECT_EQ(dry["changes"][0]["op"], "insert");
  EXPECT_EQ(dry["changes"][0]["fields"]["occurred_at"], DateTime::local(2024, 5, 1, 11, 15).seconds());
  EXPECT_EQ(count("investment_memos"), 0);
  // A dry run creates no backup folder either.
  EXPECT_FALSE(fs::exists(dir / "mcp_backups"));

  // Texts are trimmed by the repository; blank title and symbol are stored as none; no time means now.
  const int64_t before = clock::now().seconds();
  const Json r = call("add_memo", {{"ledger_id", ledger}, {"kind", "mindset"}, {"body", "  别追高  "},
                                   {"title", "  " + title80 + "  "}, {"symbol", " "}, {"account_id", nullptr}});
  const int64_t after = clock::now().seconds();
  // A successful add answers only the new id as text.
  const int64_t id = std::stoll(textOf(r));
  EXPECT_FALSE(r.contains("structuredContent"));
  const InvestmentMemo m = stored(id);
  EXPECT_EQ(m.body, "别追高");
  EXPECT_EQ(m.title, title80);
  EXPECT_EQ(m.symbol, std::nullopt);
  EXPECT_EQ(m.accountId, std::nullopt);
  EXPECT_GE(m.occurredAt.seconds(), before);
  EXPECT_LE(m.occurredAt.seconds(), after);
  // Both the audit log and the last-write marker record the new id.
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["op"], "add_memo");
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["id"], id);
  EXPECT_EQ((*readMarker(dir.str()))["id"], id);
}

TEST_F(MemoToolsProcess, UpdateMemoKeepsWhatTheCallLeavesAlone) {
  const int64_t wallet = account("券商", AccountKind::equity, 0);
  const int64_t elsewhere = account("别处", AccountKind::cash, 0, "CNY", otherLedger());
  const int64_t id = memo("持有", DateTime::local(2024, 3, 1, 9, 30), InvestmentMemoKind::mindset, "510300", wallet);
  // Direct SQL sets a title and an updated_at of 1000, so a later rewrite shows up as a moved
  // update time.
  db->run("UPDATE investment_memos SET title = '原标题', updated_at = 1000 WHERE id = ?", id);
  const InvestmentMemo original = stored(id);

  const std::pair<Json, std::string> refused[] = {
      {{{"memo_id", 999}}, "日记不存在：id=999"},
      {{{"memo_id", id}, {"title", "新"}, {"clear_fields", {"title"}}}, "字段既传入又在 clear_fields 里：[title]"},
      {{{"memo_id", id}, {"clear_fields", {"body", "title"}}}, "clear_fields 只允许 [account_id, symbol, title]，收到：[body]"},
      {{{"memo_id", id}, {"kind", "Decision"}}, "kind 必须是 mindset / decision"},
      {{{"memo_id", id}, {"body", "  "}}, "正文不能为空"},
      {{{"memo_id", id}, {"title", std::string(81, 'x')}}, "标题不能超过 80 字"},
      {{{"memo_id", id}, {"account_id", elsewhere}}, "账户不存在或不属于该账本：id=" + std::to_string(elsewhere)},
      {{{"memo_id", id}, {"occurred_at", "2024-01-31 24:00"}}, "occurred_at 不是有效日期"},
      {{{"memo_id", id}, {"archived", "true"}}, "archived 必须是布尔值"},
  };
  for (const auto& [args, text] : refused) EXPECT_EQ(refusal("update_memo", args), text) << args.dump();
  // No refusal changed the stored entry.
  EXPECT_EQ(stored(id), original);

  // Only the id: the entry is rewritten with its own values; only its update time moves.
  EXPECT_EQ(textOf(call("update_memo", {{"memo_id", id}})), "ok");
  // A bare update rewrites the row. Once updated_at is reset to its old value, everything else
  // must be identical.
  InvestmentMemo now = stored(id);
  EXPECT_GT(now.updatedAt.seconds(), 1000);
  now.updatedAt = original.updatedAt;
  EXPECT_EQ(now, original);

  // A dry run of that lists nothing: updated_at is no change.
  EXPECT_EQ(callJson("update_memo", {{"memo_id", id}, {"dry_run", true}})["changes"].dump(), "[]");

  // title and account_id are cleared through clear_fields. A blank symbol clears the symbol as
  // well, while a null body leaves the body as it was.
  EXPECT_EQ(textOf(call("update_memo", {{"memo_id", id},
                                        {"clear_fields", {"title", "account_id"}},
                                        {"kind", "decision"},
                                        {"occurred_at", "2024-03-02"},
                                        {"archived", true},
                                        {"symbol", "  "},
                                        {"body", nullptr}})),
            "ok");
  const InvestmentMemo changed = stored(id);
  EXPECT_EQ(changed.title, std::nullopt);
  EXPECT_EQ(changed.accountId, std::nullopt);
  EXPECT_EQ(changed.symbol, std::nullopt);
  EXPECT_EQ(changed.kind, InvestmentMemoKind::decision);
  EXPECT_EQ(changed.occurredAt, DateTime::local(2024, 3, 2));
  EXPECT_TRUE(changed.archived);
  // The body survives the null.
  EXPECT_EQ(changed.body, "持有");
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["op"], "update_memo");
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["id"], id);
}

TEST_F(MemoToolsProcess, DeleteMemoAsksForConfirmBeforeAnything) {
  const int64_t id = memo("删掉我", DateTime::local(2024, 3, 1));
  // confirm is checked before memo_id, so the invalid id "x" is never reached.
  EXPECT_EQ(refusal("delete_memo", {{"memo_id", "x"}, {"confirm", false}}), "删除类操作必须传 confirm: true");
  EXPECT_EQ(refusal("delete_memo", {{"memo_id", "x"}}), "删除类操作必须传 confirm: true");
  EXPECT_EQ(refusal("delete_memo", {{"memo_id", 999}, {"confirm", true}}), "日记不存在：id=999");

  // A dry run also needs confirm. It answers ok and lists the delete with the row's current
  // fields, while the row stays in place.
  const Json dry = callJson("delete_memo", {{"memo_id", id}, {"confirm", true}, {"dry_run", true}});
  EXPECT_EQ(dry["result"], "ok");
  ASSERT_EQ(dry["changes"].size(), 1u);
  EXPECT_EQ(dry["changes"][0]["op"], "delete");
  EXPECT_EQ(dry["changes"][0]["key"], id);
  EXPECT_EQ(dry["changes"][0]["fields"]["body"], "删掉我");
  EXPECT_EQ(count("investment_memos"), 1);

  EXPECT_EQ(textOf(call("delete_memo", {{"memo_id", id}, {"confirm", true}})), "ok");
  EXPECT_EQ(count("investment_memos"), 0);
  // Deleting again finds nothing and is refused.
  EXPECT_EQ(refusal("delete_memo", {{"memo_id", id}, {"confirm", true}}), "日记不存在：id=" + std::to_string(id));
}

}  // namespace
}  // namespace vellumar::mcp
