// The advice archive tools through the real `vellumar --mcp` process: reading sessions with their
// counts, messages and action items; filing an agent's reply and its follow-ups, whose checklist
// lines become action items once; rating, deciding, renaming and deleting; dry runs that write
// nothing; and the window's archive list seeing what the server added.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/db/table.h"
#include "core/utils/month.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/advice_test_data.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/tools/archive_tools_fixture.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;

// Only the "- [ ]" line and the indented "* [x]" line count as checklist items, whatever their
// tick state. The numbered "1. [ ]" line does not. This reply therefore yields two action items.
constexpr const char* kReply = "## 建议\n先补应急金。\n- [ ] 应急金补到 6 个月\n  * [x] 停掉高息信用卡分期\n1. [ ] 不是清单\n";

// Helpers that read the archive through the test's own connection, so the test checks what the
// server process wrote to the shared file.
class AdviceToolsProcess : public ArchiveToolsProcess {
 protected:
  // A new repository is made on each call, so nothing is cached between reads.
  AdviceRepository archive() { return AdviceRepository(*db); }
  AdviceSession session(int64_t id) { return *archive().session(id); }
  std::vector<std::string> actionTexts(int64_t sessionId) {
    std::vector<std::string> out;
    for (const AdviceAction& a : archive().actions(sessionId)) out.push_back(a.content);
    return out;
  }
  std::vector<int64_t> ids(const Json& list) { return list.get<std::vector<int64_t>>(); }
};

TEST_F(AdviceToolsProcess, AddAdviceFilesTheReplyAsADoneSessionOfTheAgent) {
  // Every refusal comes before anything is stored, which the session count of zero checks
  // afterwards.
  const std::pair<Json, std::string> refused[] = {
      {{{"ledger_id", 999}, {"reply", "x"}}, "账本不存在：id=999"},
      {{{"ledger_id", ledger}}, "缺少参数 reply"},
      {{{"ledger_id", ledger}, {"reply", " \u3000\n\t"}}, "reply 不能为空"},
      {{{"ledger_id", ledger}, {"reply", std::string(100001, 'x')}}, "reply 不能超过 100000 字"},
      // 79 letters and one character outside the BMP: 81 UTF-16 code units.
      {{{"ledger_id", ledger}, {"reply", "x"}, {"title", std::string(79, 'a') + "😀"}}, "标题不能超过 80 字"},
      {{{"ledger_id", ledger}, {"reply", "x"}, {"model", "   "}}, "model 不能为空"},
      {{{"ledger_id", ledger}, {"reply", "x"}, {"model", std::string(41, 'm')}}, "model 不能超过 40 字"},
      {{{"ledger_id", ledger}, {"reply", "x"}, {"model", 4}}, "model 必须是字符串"},
  };
  // The dump is cut to 200 characters so that the 100001-character case keeps the failure message
  // readable.
  for (const auto& [args, text] : refused) EXPECT_EQ(refusal("add_advice", args), text) << args.dump().substr(0, 200);
  EXPECT_EQ(count("advice_sessions"), 0);

  // A reply of the full length passes, as does a title of 80 units with blanks around it.
  const Json r = call("add_advice", {{"ledger_id", ledger}, {"reply", kReply}});
  const Json added = Json::parse(textOf(r));
  // The structured result is the same object as the JSON in the text content.
  EXPECT_EQ(r["structuredContent"], added);
  const int64_t id = added["session_id"].get<int64_t>();
  const auto actionIds = ids(added["action_ids"]);
  ASSERT_EQ(actionIds.size(), 2u);
  std::vector<int64_t> stored;
  for (const AdviceAction& a : archive().actions(id)) stored.push_back(a.id);
  // action_ids are returned in the same order as the items are stored.
  EXPECT_EQ(actionIds, stored);
  EXPECT_EQ(actionTexts(id), (std::vector<std::string>{"应急金补到 6 个月", "停掉高息信用卡分期"}));

  // Without a model, both provider and model are "AI Agent". The session is done, the decision is
  // watching, and there is no snapshot or title. The reply is stored verbatim as the only
  // assistant message.
  const AdviceSession s = session(id);
  EXPECT_EQ(s.providerName, "AI Agent");
  EXPECT_EQ(s.model, "AI Agent");
  EXPECT_EQ(s.state, AdviceState::done);
  EXPECT_EQ(s.decision, AdviceDecision::watching);
  EXPECT_EQ(s.snapshotId, std::nullopt);
  EXPECT_EQ(s.title, std::nullopt);
  ASSERT_EQ(archive().messages(id).size(), 1u);
  EXPECT_EQ(archive().messages(id)[0].role, "assistant");
  EXPECT_EQ(archive().messages(id)[0].content, kReply);

  // The model is trimmed; the title is kept as given; a reply without checklist lines makes no item.
  const std::string title80 = std::string(78, 'b') + "😀";
  const Json plain = callJson("add_advice", {{"ledger_id", ledger},
                                             {"reply", std::string(100000, 'y')},
                                             {"title", " " + title80 + " "},
                                             {"model", " deepseek-chat "}});
  // A reply of exactly 100000 characters with no checklist lines is accepted and creates no items.
  EXPECT_EQ(plain["action_ids"].dump(), "[]");
  const AdviceSession p = session(plain["session_id"].get<int64_t>());
  EXPECT_EQ(p.model, "deepseek-chat");
  EXPECT_EQ(p.providerName, "AI Agent");
  EXPECT_EQ(p.title, " " + title80 + " ");
  // The audit entry read back names the operation and the new session's id.
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["op"], "add_advice");
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["id"], p.id);
}

TEST_F(AdviceToolsProcess, FollowUpsAddOnlyTheItemsTheSessionLacks) {
  const int64_t id = callJson("add_advice", {{"ledger_id", ledger}, {"reply", kReply}})["session_id"].get<int64_t>();
  // The decision and rating are set directly, so the test can check that adding messages leaves
  // them alone.
  archive().setDecision(id, AdviceDecision::adopted);
  archive().setRating(id, 4);

  const std::pair<Json, std::string> refused[] = {
      {{{"session_id", 999}, {"role", "user"}, {"content", "x"}}, "建议存档不存在：id=999"},
      {{{"session_id", id}, {"role", "User"}, {"content", "x"}}, "role 必须是 user / assistant"},
      {{{"session_id", id}, {"role", "system"}, {"content", "x"}}, "role 必须是 user / assistant"},
      {{{"session_id", id}, {"role", "user"}, {"content", "  "}}, "content 不能为空"},
      {{{"session_id", id}, {"role", "user"}}, "缺少参数 content"},
  };
  for (const auto& [args, text] : refused) EXPECT_EQ(refusal("add_advice_message", args), text) << args.dump();

  // The same item again, ticked or not, is no new item.
  Json r = call("add_advice_message",
                {{"session_id", id}, {"role", "assistant"}, {"content", "回顾：\n- [x] 应急金补到 6 个月\n"}});
  Json out = Json::parse(textOf(r));
  EXPECT_EQ(r["structuredContent"], out);
  EXPECT_EQ(out["action_ids"].dump(), "[]");
  // Kept so the next message id can be checked to be larger.
  const int64_t repeated = out["message_id"].get<int64_t>();

  // A user's checklist lines are questions, not items.
  out = callJson("add_advice_message", {{"session_id", id}, {"role", "user"}, {"content", "- [ ] 要不要买房？"}});
  EXPECT_EQ(out["action_ids"].dump(), "[]");
  EXPECT_GT(out["message_id"].get<int64_t>(), repeated);

  // Only 每月定投 2000 is new, so exactly one id comes back, and it is the last stored item.
  out = callJson("add_advice_message", {{"session_id", id},
                                        {"role", "assistant"},
                                        {"content", "- [ ] 应急金补到 6 个月\n- [ ] 每月定投 2000\n"}});
  ASSERT_EQ(out["action_ids"].size(), 1u);
  EXPECT_EQ(archive().actions(id).back().id, out["action_ids"][0].get<int64_t>());
  EXPECT_EQ(actionTexts(id), (std::vector<std::string>{"应急金补到 6 个月", "停掉高息信用卡分期", "每月定投 2000"}));
  // Four messages: the original reply and the three follow-ups. The user's checklist text is kept
  // verbatim as a message.
  EXPECT_EQ(archive().messages(id).size(), 4u);
  EXPECT_EQ(archive().messages(id)[2].content, "- [ ] 要不要买房？");

  // The session itself stays as it was.
  const AdviceSession s = session(id);
  EXPECT_EQ(s.state, AdviceState::done);
  EXPECT_EQ(s.decision, AdviceDecision::adopted);
  EXPECT_EQ(s.rating, 4);
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["op"], "add_advice_message");
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["id"], out["message_id"]);
}

TEST_F(AdviceToolsProcess, ListAdviceCountsAndRefusesAnUnknownLedger) {
  EXPECT_EQ(refusal("list_advice", {{"ledger_id", 999}}), "账本不存在：id=999");
  // Unlike list_advice, list_memos answers an unknown ledger with an empty array instead of a
  // refusal.
  EXPECT_EQ(textOf(call("list_memos", {{"ledger_id", 999}})), "[]");

  AdviceRepository a = archive();
  // The two checklist lines give two items. The appended question makes two messages. Ticking the
  // first item leaves one open item.
  const int64_t full = a.createStandalone(ledger, "网页版 AI", kReply, std::nullopt);
  a.appendMessage(full, "user", "还有呢？");
  a.setActionDone(a.actions(full)[0].id, true);
  // A session created this way stays streaming and has no messages or items. Its title is stored
  // as raw_title.
  const int64_t empty = a.createSession(ledger, "gpt-4o", "OpenAI", std::nullopt, std::string("空的"));
  // Same second: the higher id comes first.
  db->run("UPDATE advice_sessions SET created_at = 1700000000");

  const Json list = callJson("list_advice", {{"ledger_id", ledger}});
  ASSERT_EQ(list.size(), 2u);
  const AdviceSession e = session(empty);
  // The dump fixes both the values and the key order of a list entry, including the three counts.
  EXPECT_EQ(list[0].dump(), Json({{"id", empty},
                                  {"ledger_id", ledger},
                                  {"title", "空的"},
                                  {"raw_title", "空的"},
                                  {"provider_name", "OpenAI"},
                                  {"model", "gpt-4o"},
                                  {"state", "streaming"},
                                  {"decision", "watching"},
                                  {"rating", nullptr},
                                  {"snapshot_id", nullptr},
                                  {"created_at", 1700000000},
                                  {"message_count", 0},
                                  {"action_count", 0},
                                  {"open_action_count", 0}})
                                .dump());
  EXPECT_EQ(list[1]["id"], full);
  // With no stored title, the display title is built from provider, model and local creation date,
  // and raw_title stays null.
  EXPECT_EQ(list[1]["title"], "手动粘贴 · 网页版 AI · " + formatDate(DateTime::fromSeconds(1700000000)));
  EXPECT_EQ(list[1]["raw_title"], nullptr);
  EXPECT_EQ(list[1]["message_count"], 2);
  EXPECT_EQ(list[1]["action_count"], 2);
  EXPECT_EQ(list[1]["open_action_count"], 1);
  EXPECT_EQ(e.createdAt.seconds(), 1700000000);

  // limit: default 50, at least 1, at most 200.
  db->transaction([&] {
    for (int i = 0; i < 205; ++i) archive().createSession(ledger, "m", "p");
  });
  // limit is clamped: 0 becomes 1 and 500 becomes 200.
  const std::pair<Json, size_t> cases[] = {
      {Json{{"ledger_id", ledger}}, 50},
      {Json{{"ledger_id", ledger}, {"limit", 0}}, 1},
      {Json{{"ledger_id", ledger}, {"limit", 500}}, 200},
      {Json{{"ledger_id", ledger}, {"limit", 3}}, 3},
  };
  for (const auto& [args, n] : cases) EXPECT_EQ(callJson("list_advice", args).size(), n) << args.dump();
  // The list result comes back without structuredContent.
  EXPECT_FALSE(call("list_advice", {{"ledger_id", ledger}}).contains("structuredContent"));
}

TEST_F(AdviceToolsProcess, GetAdviceGivesTheSessionItsMessagesAndItsItems) {
  EXPECT_EQ(refusal("get_advice", Json::object()), "缺少参数 session_id");
  EXPECT_EQ(refusal("get_advice", {{"session_id", 999}}), "建议存档不存在：id=999");

  // A reply pasted for a stored snapshot: the snapshot's text stays in its row, not in a message.
  const FinanceSnapshot snap = testing::storeSnapshot(*db, ledger, "# 我的快照");
  AdviceRepository a = archive();
  const int64_t id = a.saveManualReply("网页版 AI", kReply, snap.id);
  const auto items = a.actions(id);
  a.setActionDone(items[1].id, true);
  // The due time is set late in the evening in local time. It is reported as only the local
  // calendar day.
  db->run("UPDATE advice_actions SET due_date = ? WHERE id = ?", DateTime::local(2025, 3, 8, 23, 30).seconds(),
          items[0].id);
  // Editing the message gives it an edited_at, which the expected messages below include.
  a.editMessage(a.messages(id)[0].id, std::string(kReply) + "补充", false);

  const Json r = call("get_advice", {{"session_id", id}});
  const Json got = Json::parse(textOf(r));
  EXPECT_EQ(r["structuredContent"], got);
  const AdviceSession s = session(id);
  // The snapshot's id is reported, while the messages hold only the reply, not the snapshot text.
  EXPECT_EQ(got["session"].dump(), Json({{"id", id},
                                         {"ledger_id", ledger},
                                         {"title", adviceTitle(s)},
                                         {"raw_title", nullptr},
                                         {"provider_name", "手动粘贴"},
                                         {"model", "网页版 AI"},
                                         {"state", "done"},
                                         {"decision", "watching"},
                                         {"rating", nullptr},
                                         {"snapshot_id", snap.id},
                                         {"created_at", s.createdAt.seconds()}})
                                       .dump());
  const AdviceMessage m = a.messages(id)[0];
  EXPECT_EQ(got["messages"].dump(), Json::array({Json{{"id", m.id},
                                                      {"role", "assistant"},
                                                      {"content", std::string(kReply) + "补充"},
                                                      {"edited_at", m.editedAt->seconds()},
                                                      {"created_at", m.createdAt.seconds()}}})
                                        .dump());
  ASSERT_EQ(got["actions"].size(), 2u);
  EXPECT_EQ(got["actions"][0].dump(), Json({{"id", items[0].id},
                                            {"content", "应急金补到 6 个月"},
                                            {"done", false},
                                            {"due_date", "2025-03-08"},
                                            {"created_at", items[0].createdAt.seconds()}})
                                          .dump());
  EXPECT_EQ(got["actions"][1]["done"], true);
  EXPECT_EQ(got["actions"][1]["due_date"], nullptr);
}

TEST_F(AdviceToolsProcess, UpdateAdviceChangesOnlyWhatIsPassed) {
  const int64_t id = archive().createStandalone(ledger, "网页版 AI", kReply, std::string("旧标题"));
  const std::pair<Json, std::string> refused[] = {
      {{{"session_id", 999}, {"rating", 3}}, "建议存档不存在：id=999"},
      {{{"session_id", id}}, "没有要修改的字段"},
      {{{"session_id", id}, {"title", nullptr}, {"rating", nullptr}, {"clear_fields", Json::array()}}, "没有要修改的字段"},
      {{{"session_id", id}, {"clear_fields", {"decision"}}}, "clear_fields 只允许 [rating, title]，收到：[decision]"},
      {{{"session_id", id}, {"rating", 2}, {"clear_fields", {"rating"}}}, "字段既传入又在 clear_fields 里：[rating]"},
      {{{"session_id", id}, {"title", 5}}, "title 必须是字符串"},
      {{{"session_id", id}, {"title", std::string(81, 't')}}, "标题不能超过 80 字"},
      // A blank title is refused in the words of the window's rename; clear_fields clears it.
      {{{"session_id", id}, {"title", " \u3000 "}}, "标题不能为空"},
      {{{"session_id", id}, {"title", ""}, {"rating", 3}}, "标题不能为空"},
      {{{"session_id", id}, {"decision", "Adopted"}}, "decision 必须是 watching / adopted / dismissed"},
      {{{"session_id", id}, {"rating", 0}}, "rating 必须是 1–5"},
      {{{"session_id", id}, {"rating", 6}}, "rating 必须是 1–5"},
      {{{"session_id", id}, {"rating", 4.0}}, "rating 必须是整数"},
  };
  for (const auto& [args, text] : refused) EXPECT_EQ(refusal("update_advice", args), text) << args.dump();
  const AdviceSession before = session(id);
  EXPECT_EQ(before.title, "旧标题");

  // The title is stored trimmed, and all three fields change in one call.
  EXPECT_EQ(textOf(call("update_advice", {{"session_id", id}, {"title", "  复盘  "}, {"decision", "adopted"}, {"rating", 5}})),
            "ok");
  AdviceSession s = session(id);
  EXPECT_EQ(s.title, "复盘");
  EXPECT_EQ(s.decision, AdviceDecision::adopted);
  EXPECT_EQ(s.rating, 5);

  // clear_fields rating alone clears the rating and nothing else.
  EXPECT_EQ(textOf(call("update_advice", {{"session_id", id}, {"clear_fields", {"rating"}}})), "ok");
  s = session(id);
  EXPECT_EQ(s.rating, std::nullopt);
  EXPECT_EQ(s.title, "复盘");
  EXPECT_EQ(s.decision, AdviceDecision::adopted);

  // Clearing the title makes the display title fall back to provider, model and date.
  EXPECT_EQ(textOf(call("update_advice", {{"session_id", id}, {"clear_fields", {"title"}}})), "ok");
  const Json row = callJson("get_advice", {{"session_id", id}})["session"];
  EXPECT_EQ(row["raw_title"], nullptr);
  EXPECT_EQ(row["title"], "手动粘贴 · 网页版 AI · " + formatDate(session(id).createdAt.toLocal()));

  // The dry run reports the title going from null to "新" but leaves the stored title null.
  const Json dry = callJson("update_advice", {{"session_id", id}, {"title", "新"}, {"dry_run", true}});
  EXPECT_EQ(dry["changes"].dump(),
            Json::array({Json{{"table", "advice_sessions"}, {"op", "update"}, {"key", id}, {"fields", {{"title", {nullptr, "新"}}}}}})
                .dump());
  EXPECT_EQ(session(id).title, std::nullopt);
  // Clearing an already empty title alongside a real change is accepted.
  EXPECT_EQ(textOf(call("update_advice", {{"session_id", id}, {"clear_fields", {"title"}}, {"decision", "dismissed"}})),
            "ok");
  EXPECT_EQ(session(id).decision, AdviceDecision::dismissed);
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["op"], "update_advice");
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["id"], id);
}

TEST_F(AdviceToolsProcess, DeleteAdviceTakesMessagesAndItemsAndKeepsTheSnapshot) {
  const FinanceSnapshot snap = testing::storeSnapshot(*db, ledger);
  const int64_t id = archive().saveManualReply("网页版 AI", kReply, snap.id);
  const int64_t kept = archive().createStandalone(ledger, "m", "- [ ] 别的\n", std::nullopt);
  const int64_t action = archive().actions(id)[0].id;
  // A trade linked to the first action, so deleting the session has to drop that link while
  // keeping the trade.
  TradeRecord trade;
  trade.ledgerId = ledger;
  trade.tradeDate = DateTime::local(2025, 1, 2);
  trade.channel = "券商";
  trade.market = TradeMarket::cnFund;
  trade.symbol = "510300";
  trade.name = "沪深300ETF";
  trade.quantity = "100";
  trade.price = "3.9";
  trade.amountMinor = 39000;
  trade.adviceActionId = action;
  const int64_t tradeId = db::insert(*db, TradesCompanion::fromRow(trade));

  // The confirm check comes before the existence check, and the string "true" does not count as
  // the boolean.
  EXPECT_EQ(refusal("delete_advice", {{"session_id", 999}}), "删除类操作必须传 confirm: true");
  EXPECT_EQ(refusal("delete_advice", {{"session_id", 999}, {"confirm", "true"}}), "confirm 必须是布尔值");
  EXPECT_EQ(refusal("delete_advice", {{"session_id", 999}, {"confirm", true}}), "建议存档不存在：id=999");

  // The dry run shows every row the cascade takes and the trade's lost link, and changes nothing.
  const Json dry = callJson("delete_advice", {{"session_id", id}, {"confirm", true}, {"dry_run", true}});
  EXPECT_EQ(dry["result"], "ok");
  std::vector<std::string> seen;
  for (const Json& c : dry["changes"]) seen.push_back(c["table"].get<std::string>() + " " + c["op"].get<std::string>());
  // The unlinking of the trade comes first, then the session, its one message and its two actions.
  EXPECT_EQ(seen, (std::vector<std::string>{"trades update", "advice_sessions delete", "advice_messages delete",
                                            "advice_actions delete", "advice_actions delete"}));
  // The link field is shown going from the action's id to null.
  EXPECT_EQ(dry["changes"][0]["fields"].dump(), Json({{"advice_action_id", {action, nullptr}}}).dump());
  EXPECT_TRUE(archive().session(id));

  EXPECT_EQ(textOf(call("delete_advice", {{"session_id", id}, {"confirm", true}})), "ok");
  EXPECT_FALSE(archive().session(id));
  EXPECT_TRUE(archive().messages(id).empty());
  EXPECT_TRUE(archive().actions(id).empty());
  // The trade survives with no link. The snapshot and the other session are not touched.
  EXPECT_EQ(db->queryInt("SELECT advice_action_id FROM trades WHERE id = ?", tradeId), std::nullopt);
  EXPECT_EQ(count("snapshots"), 1);
  EXPECT_TRUE(archive().session(kept));
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["op"], "delete_advice");
}

TEST_F(AdviceToolsProcess, ADryRunWritesNothingAndARealOneReachesTheWindowsArchive) {
  // The archive list as the window watches it, on its own connection to the same file.
  AdviceRepository windowArchive(*db);  // outlives its watcher
  // listen reports the current result at once, which is why one empty list has already been seen
  // before any call.
  auto watched = windowArchive.watchList(ledger);
  std::vector<std::vector<AdviceListItem>> seen;
  auto sub = watched->listen([&](const auto& result) {
    ASSERT_TRUE(result.ok()) << result.errorMessage();
    seen.push_back(*result.value);
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen.back().empty());

  // The dry run reports the same rows a real add would insert, in order, along with the result it
  // would return.
  const Json dry = callJson("add_advice", {{"ledger_id", ledger}, {"reply", kReply}, {"dry_run", true}});
  EXPECT_EQ(dry["dry_run"], true);
  std::vector<std::string> changes;
  for (const Json& c : dry["changes"]) changes.push_back(c["table"].get<std::string>() + " " + c["op"].get<std::string>());
  EXPECT_EQ(changes, (std::vector<std::string>{"advice_sessions insert", "advice_messages insert",
                                               "advice_actions insert", "advice_actions insert"}));
  EXPECT_EQ(dry["changes"][0]["fields"]["provider_name"], "AI Agent");
  EXPECT_EQ(dry["changes"][0]["fields"]["state"], "done");
  EXPECT_EQ(dry["result"]["action_ids"].size(), 2u);
  for (const char* table : {"advice_sessions", "advice_messages", "advice_actions"}) EXPECT_EQ(count(table), 0) << table;
  // The dry run leaves no backup directory, no audit log and no change marker.
  EXPECT_FALSE(fs::exists(dir / "mcp_backups"));
  EXPECT_FALSE(fs::exists(dir / "mcp_audit.log"));
  EXPECT_FALSE(readMarker(dir.str()));

  const Json real = callJson("add_advice", {{"ledger_id", ledger}, {"reply", kReply}, {"title", "三月复盘"}});
  // The rolled-back dry run gave away no id.
  EXPECT_EQ(real["session_id"], dry["result"]["session_id"]);
  EXPECT_EQ(real["action_ids"], dry["result"]["action_ids"]);
  // The real write creates the backup directory that the dry run did not.
  EXPECT_EQ(fs::exists(dir / "mcp_backups"), true);

  // The window learns of the write from the marker and re-runs every watched query.
  const auto marker = readMarker(dir.str());
  ASSERT_TRUE(marker);
  EXPECT_EQ((*marker)["op"], "add_advice");
  EXPECT_EQ((*marker)["id"], real["session_id"]);
  // Marking every table changed makes the watcher re-run its query on this connection. The list it
  // sees then holds the session the server added.
  db->markAllTablesChanged();
  ASSERT_FALSE(seen.back().empty());
  const AdviceSession& s = seen.back().front().session;
  EXPECT_EQ(s.id, real["session_id"].get<int64_t>());
  EXPECT_EQ(s.providerName, "AI Agent");
  EXPECT_EQ(adviceTitle(s), "三月复盘");
  EXPECT_EQ(seen.back().front().snapshot, std::nullopt);
}

}  // namespace
}  // namespace vellumar::mcp
