/*
 * Exposes the advice archive to agents: AI advisor sessions with their messages and action items.
 * There are two read tools that turn AdviceRepository rows into JSON, and four write tools. The
 * write tools check their arguments against ctx.db, then return a body for the write guard. Each
 * write body that changes an existing session looks it up again on its own database first, because
 * the earlier check and the write are separate steps. add_advice and add_advice_message report
 * action items by reading the session's action ids after the repository call, and for a message
 * also before it.
 */
#include "mcp/tools/advice_tools.h"

#include <algorithm>
#include <set>

#include "core/db/table.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/domain/archive_texts.h"
#include "mcp/data/raw_rows.h"
#include "mcp/data/write_guard.h"
#include "mcp/tools/write_args.h"

namespace vellumar::mcp {

namespace {

// Used as the default model name and also passed to createStandalone when a standalone session is
// created.
constexpr const char* kAgentName = "AI Agent";
// The limits are counted in UTF-16 units through text::utf16Length, not in bytes.
constexpr std::size_t kMaxTitleUnits = 80;
constexpr std::size_t kMaxBodyUnits = 100000;
constexpr std::size_t kMaxModelUnits = 40;

// Missing values become JSON null, so every row carries the same keys.
Json jsonOrNull(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json jsonOrNull(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// title is the display title from adviceTitle, while raw_title is the stored one or null; state
// and decision are given as their enum names and created_at as seconds.
Json sessionRow(const AdviceSession& s) {
  Json row = Json::object();
  row["id"] = s.id;
  row["ledger_id"] = s.ledgerId;
  row["title"] = adviceTitle(s);
  row["raw_title"] = jsonOrNull(s.title);
  row["provider_name"] = s.providerName;
  row["model"] = s.model;
  row["state"] = std::string(enums::name(s.state));
  row["decision"] = std::string(enums::name(s.decision));
  row["rating"] = jsonOrNull(s.rating);
  row["snapshot_id"] = jsonOrNull(s.snapshotId);
  row["created_at"] = s.createdAt.seconds();
  return row;
}

Json messageRow(const AdviceMessage& m) {
  Json row = Json::object();
  row["id"] = m.id;
  row["role"] = m.role;
  row["content"] = m.content;
  // null when the message was never edited.
  row["edited_at"] = m.editedAt ? Json(m.editedAt->seconds()) : Json(nullptr);
  row["created_at"] = m.createdAt.seconds();
  return row;
}

Json actionRow(const AdviceAction& a) {
  Json row = Json::object();
  row["id"] = a.id;
  row["content"] = a.content;
  row["done"] = a.done;
  // The due date is converted to local time and formatted as a date.
  row["due_date"] = a.dueDate ? Json(formatDate(a.dueDate->toLocal())) : Json(nullptr);
  row["created_at"] = a.createdAt.seconds();
  return row;
}

// The same lookup serves the checks made against ctx.db and those made inside write bodies.
AdviceSession requireSession(db::Database& db, int64_t id) {
  auto session = AdviceRepository(db).session(id);
  if (!session) throw McpArgError("建议存档不存在：id=" + std::to_string(id));
  return *session;
}

// A reply or message text: present, not blank and not too long once trimmed; it passes on as given.
std::string requiredBody(const Args& args, const std::string& key) {
  // Only the trimmed copy is checked; the untrimmed text is returned. For example, "  hi  " is
  // stored with its spaces, while "   " is refused as empty.
  std::string value = args.reqStr(key);
  const std::string trimmed = text::trim(value, true);
  if (trimmed.empty()) throw McpArgError(key + " 不能为空");
  if (text::utf16Length(trimmed) > kMaxBodyUnits)
    throw McpArgError(key + " 不能超过 " + std::to_string(kMaxBodyUnits) + " 字");
  return value;
}

std::string modelOf(const Args& args) {
  // Unlike a body, a given model is stored trimmed; absent gives "AI Agent", and a blank model is
  // refused rather than defaulted.
  const auto model = args.optStr("model");
  if (!model) return kAgentName;
  std::string trimmed = text::trim(*model, true);
  if (trimmed.empty()) throw McpArgError("model 不能为空");
  if (text::utf16Length(trimmed) > kMaxModelUnits) throw McpArgError("model 不能超过 40 字");
  return trimmed;
}

// The ids come in the order archive.actions returns them.
std::vector<int64_t> actionIds(AdviceRepository& archive, int64_t sessionId) {
  std::vector<int64_t> ids;
  for (const AdviceAction& a : archive.actions(sessionId)) ids.push_back(a.id);
  return ids;
}

ToolResult listAdvice(McpContext& ctx, const Args& args) {
  const int64_t ledgerId = args.reqInt("ledger_id");
  requireLedger(ctx.db.get(), ledgerId);
  // Absent gives 50; 0 becomes 1 and 500 becomes 200.
  const int64_t limit = std::clamp<int64_t>(args.optInt("limit").value_or(50), 1, 200);
  AdviceRepository archive(ctx.db.get());
  const auto sessions = archive.sessions(ledgerId, limit);
  // Counts are read once for all sessions; a session missing from the map gets a default
  // AdviceCounts.
  const auto counts = archive.countsBySession();
  Json out = Json::array();
  for (const AdviceSession& s : sessions) {
    Json row = sessionRow(s);
    const auto it = counts.find(s.id);
    const AdviceCounts c = it == counts.end() ? AdviceCounts{} : it->second;
    row["message_count"] = c.messages;
    row["action_count"] = c.actions;
    row["open_action_count"] = c.openActions;
    out.push_back(std::move(row));
  }
  return ok(out);
}

ToolResult getAdvice(McpContext& ctx, const Args& args) {
  const int64_t sessionId = args.reqInt("session_id");
  // An unknown id is refused before messages or actions are read.
  const AdviceSession session = requireSession(ctx.db.get(), sessionId);
  AdviceRepository archive(ctx.db.get());
  Json messages = Json::array();
  for (const AdviceMessage& m : archive.messages(sessionId)) messages.push_back(messageRow(m));
  Json actions = Json::array();
  for (const AdviceAction& a : archive.actions(sessionId)) actions.push_back(actionRow(a));
  Json out = Json::object();
  out["session"] = sessionRow(session);
  out["messages"] = std::move(messages);
  out["actions"] = std::move(actions);
  return ok(out);
}

WriteBody addAdvice(McpContext& ctx, const Args& args) {
  const int64_t ledgerId = args.reqInt("ledger_id");
  requireLedger(ctx.db.get(), ledgerId);
  std::string reply = requiredBody(args, "reply");
  // Stored as the agent gave it (an empty or padded title shows as it is).
  std::optional<std::string> title = args.optStr("title");
  rejectLongTitle(title);
  std::string model = modelOf(args);
  return [ledgerId, reply = std::move(reply), title = std::move(title), model = std::move(model)](
             AppDatabase& db) -> WriteOutcome {
    AdviceRepository archive(db);
    // The new session is created with the reply as its content and with no snapshot.
    const int64_t id = archive.createStandalone(ledgerId, model, reply, title, kAgentName);
    Json result = Json::object();
    result["session_id"] = id;
    // The session is new, so every action it holds was split out of this reply.
    result["action_ids"] = actionIds(archive, id);
    return {std::move(result), id};
  };
}

WriteBody addAdviceMessage(McpContext& ctx, const Args& args) {
  const int64_t sessionId = args.reqInt("session_id");
  requireSession(ctx.db.get(), sessionId);
  std::string role = args.reqStr("role");
  // Any other role, such as "system", is refused before the body is built.
  if (role != "user" && role != "assistant") throw McpArgError("role 必须是 user / assistant");
  std::string content = requiredBody(args, "content");
  return [sessionId, role = std::move(role), content = std::move(content)](AppDatabase& db) -> WriteOutcome {
    // Again here: the body may run after another process deleted the session.
    requireSession(db, sessionId);
    AdviceRepository archive(db);
    // Ids are compared before and after the append: if the session had actions 3 and 4 and the
    // message adds 5 and 6, only [5, 6] is returned.
    const auto before = actionIds(archive, sessionId);
    const std::set<int64_t> had(before.begin(), before.end());
    const int64_t messageId = archive.appendMessage(sessionId, role, content);
    Json added = Json::array();
    for (const int64_t id : actionIds(archive, sessionId))
      if (!had.count(id)) added.push_back(id);
    Json result = Json::object();
    result["message_id"] = messageId;
    result["action_ids"] = std::move(added);
    return {std::move(result), messageId};
  };
}

WriteBody updateAdvice(McpContext& ctx, const Args& args) {
  const int64_t sessionId = args.reqInt("session_id");
  requireSession(ctx.db.get(), sessionId);
  // Only title and rating may be cleared.
  const std::set<std::string> clear = clearFieldsOf(args, {"title", "rating"});
  std::optional<std::string> title;
  if (args.has("title")) {
    title = args.reqStr("title");
    // A blank title is refused as the window's rename refuses it; clear_fields clears the title.
    title = renamedTitle(*title);
    rejectLongTitle(title);
  }
  std::optional<AdviceDecision> decision;
  if (args.has("decision")) {
    decision = enums::tryFromName<AdviceDecision>(args.reqStr("decision"));
    // The name must match an AdviceDecision exactly.
    if (!decision) throw McpArgError("decision 必须是 watching / adopted / dismissed");
  }
  std::optional<int64_t> rating;
  if (args.has("rating")) {
    rating = args.reqInt("rating");
    if (*rating < 1 || *rating > 5) throw McpArgError("rating 必须是 1–5");
  }
  // A call with nothing to change or clear is refused rather than written as a no-op.
  if (!title && !decision && !rating && clear.empty()) throw McpArgError("没有要修改的字段");
  const bool clearTitle = clear.count("title") > 0;
  const bool clearRating = clear.count("rating") > 0;
  return [=](AppDatabase& db) -> WriteOutcome {
    requireSession(db, sessionId);
    AdviceRepository archive(db);
    // Clearing wins over a new title given in the same call; the rating below follows the same
    // rule.
    if (clearTitle) archive.clearTitle(sessionId);
    else if (title) archive.rename(sessionId, *title);
    if (decision) archive.setDecision(sessionId, *decision);
    if (clearRating) archive.setRating(sessionId, std::nullopt);
    else if (rating) archive.setRating(sessionId, rating);
    return {"ok", sessionId};
  };
}

WriteBody deleteAdvice(McpContext& ctx, const Args& args) {
  // Confirmation is checked before the session id is even read.
  requireConfirm(args);
  const int64_t sessionId = args.reqInt("session_id");
  requireSession(ctx.db.get(), sessionId);
  return [sessionId](AppDatabase& db) -> WriteOutcome {
    requireSession(db, sessionId);
    // Messages and action items go by the cascade; the snapshot stays; trades lose their link.
    AdviceRepository(db).deleteSession(sessionId);
    return {"ok", sessionId};
  };
}

}  // namespace

// No title passes; a present one is measured after trimming but is not changed.
void rejectLongTitle(const std::optional<std::string>& title) {
  if (title && text::utf16Length(text::trim(*title, true)) > kMaxTitleUnits)
    throw McpArgError("标题不能超过 80 字");
}

std::vector<ToolEntry> adviceTools(McpContext& ctx) {
  WriteGuard guard(ctx);
  // The item schema for clear_fields: an array of strings.
  const Json stringItems = Json{{"type", "string"}};
  std::vector<ToolEntry> out;

  // Read tools go straight into a ToolEntry marked readOnly and are not passed through the write
  // guard.
  out.push_back(ToolEntry{
      ToolDef{"list_advice",
              "账本的建议存档（AI 顾问会话），按创建时间、id 倒序。title 为显示标题（未命名时是「提供商 · 模型 · 日期」），"
              "raw_title 为存库的原始标题（可空）。message_count / action_count / open_action_count 为消息数、行动项总数、"
              "未完成行动项数。",
              propsOf({{"ledger_id", "integer", std::nullopt, std::nullopt},
                       {"limit", "integer", "默认 50，1–200", std::nullopt}}),
              {"ledger_id"},
              readOnly()},
      [&ctx](const Args& args) { return listAdvice(ctx, args); }});

  out.push_back(ToolEntry{
      ToolDef{"get_advice",
              "一份建议存档的完整内容：session 字段同 list_advice 的单行；messages 按 id 升序（有快照的会话首条 user 消息 "
              "content 为空，原文见快照）；actions 为该会话的行动项，done 为 true / false，due_date 为 YYYY-MM-DD 或 null。",
              propsOf({{"session_id", "integer", std::nullopt, std::nullopt}}),
              {"session_id"},
              readOnly()},
      [&ctx](const Args& args) { return getAdvice(ctx, args); }});

  // Each write tool goes through writeTool with the one guard made above.
  out.push_back(writeTool(
      guard,
      ToolDef{"add_advice",
              "新建一份建议存档（不关联快照）：回复存为 assistant 消息、状态为已完成；回复里的「- [ ]」/「- [x]」行会自动拆成"
              "行动项（已写进 reply 的待办不要再调 add_action，否则会重复）。返回 {session_id, action_ids}。",
              propsOf({{"ledger_id", "integer", std::nullopt, std::nullopt},
                       {"reply", "string", "AI 回复原文，≤100000 字", std::nullopt},
                       {"title", "string", "标题，≤80 字", std::nullopt},
                       {"model", "string", "模型名，默认 AI Agent，1–40 字", std::nullopt}}),
              {"ledger_id", "reply"}, {}},
      [&ctx](const Args& args) { return addAdvice(ctx, args); }));

  out.push_back(writeTool(
      guard,
      ToolDef{"add_advice_message",
              "把后续追问或回答续进同一份建议存档；role 只允许 user / assistant，assistant 消息里新出现的「- [ ]」/「- [x]」"
              "行动项会自动追加到行动清单。返回 {message_id, action_ids}。",
              propsOf({{"session_id", "integer", std::nullopt, std::nullopt},
                       {"role", "string", "user 或 assistant", std::nullopt},
                       {"content", "string", "消息原文，≤100000 字", std::nullopt}}),
              {"session_id", "role", "content"}, {}},
      [&ctx](const Args& args) { return addAdviceMessage(ctx, args); }));

  out.push_back(writeTool(
      guard,
      ToolDef{"update_advice",
              "部分更新建议存档：title / decision / rating 只改传入的；clear_fields 只允许 title、rating。",
              propsOf({{"session_id", "integer", std::nullopt, std::nullopt},
                       {"title", "string", "标题，≤80 字", std::nullopt},
                       {"decision", "string", "watching / adopted / dismissed", std::nullopt},
                       {"rating", "integer", "1–5", std::nullopt},
                       {"clear_fields", "array", std::nullopt, stringItems}}),
              {"session_id"}, {}},
      [&ctx](const Args& args) { return updateAdvice(ctx, args); }));

  out.push_back(writeTool(
      guard,
      ToolDef{"delete_advice", "删除一份建议存档（消息与行动项级联删除，关联快照保留）；必须传 confirm: true。",
              propsOf({{"session_id", "integer", std::nullopt, std::nullopt},
                       {"confirm", "boolean", std::nullopt, std::nullopt}}),
              {"session_id", "confirm"}, {}},
      [&ctx](const Args& args) { return deleteAdvice(ctx, args); }));

  return out;
}

}  // namespace vellumar::mcp
