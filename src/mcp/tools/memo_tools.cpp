/*
 * Turns agent tool calls into reads and writes of the investment diary through MemoRepository.
 * list_memos runs at once and returns rows shaped by memoRow. Each write tool checks its arguments
 * against the current database and then returns a WriteBody closure to writeTool, which runs it
 * later on the database it is handed; the entry is looked up again there. update_memo merges its
 * changes with the row as it stands when the body runs, so a field that is neither passed nor
 * cleared keeps its stored value.
 */
#include "mcp/tools/memo_tools.h"

#include <algorithm>
#include <set>

#include "core/utils/clock.h"
#include "core/utils/text.h"
#include "features/memo/data/memo_repository.h"
#include "mcp/data/raw_rows.h"
#include "mcp/data/write_guard.h"
#include "mcp/tools/advice_tools.h"
#include "mcp/tools/write_args.h"

namespace vellumar::mcp {

namespace {

// Absent optional fields come out as JSON null rather than being left out, so every row has the
// same keys; times are given in seconds.
Json memoRow(const InvestmentMemo& m) {
  Json row = Json::object();
  row["id"] = m.id;
  row["ledger_id"] = m.ledgerId;
  row["occurred_at"] = m.occurredAt.seconds();
  row["kind"] = std::string(enums::name(m.kind));
  row["title"] = m.title ? Json(*m.title) : Json(nullptr);
  row["body"] = m.body;
  row["account_id"] = m.accountId ? Json(*m.accountId) : Json(nullptr);
  row["symbol"] = m.symbol ? Json(*m.symbol) : Json(nullptr);
  row["archived"] = m.archived;
  row["created_at"] = m.createdAt.seconds();
  row["updated_at"] = m.updatedAt.seconds();
  return row;
}

// Exactly one of the two stored names; "Mindset" is refused.
InvestmentMemoKind kindOf(const Args& args) {
  const auto kind = enums::tryFromName<InvestmentMemoKind>(args.reqStr("kind"));
  if (!kind) throw McpArgError("kind 必须是 mindset / decision");
  return *kind;
}

// Returns a copy of the row, or throws an argument error that names the id; both the checks and
// the write bodies use it.
InvestmentMemo requireMemo(AppDatabase& db, int64_t id) {
  auto memo = MemoRepository(db).byId(id);
  if (!memo) throw McpArgError("日记不存在：id=" + std::to_string(id));
  return *memo;
}

// A body of only whitespace is refused in the repository's own words, so the tool and the diary
// page give the same message.
void rejectBlankBody(const std::string& body) {
  if (text::trim(body, true).empty()) throw McpArgError(MemoRepository::kEmptyBody);
}

// The repository filters by kind, dates, text and archive state; account, symbol and limit are
// applied afterwards over its result.
ToolResult listMemos(McpContext& ctx, const Args& args) {
  // The ledger is not looked up: an id that names none lists nothing.
  const int64_t ledgerId = args.reqInt("ledger_id");
  MemoFilter filter;
  // Kind filters only when passed; a kind that is passed but unknown throws instead of listing
  // everything.
  if (args.has("kind")) filter.kind = kindOf(args);
  filter.from = args.optDate("from");
  filter.to = args.optDate("to");
  filter.q = args.optStr("q").value_or("");
  filter.includeArchived = args.optBool("include_archived", false);
  const auto memos = MemoRepository(ctx.db.get()).listMemos(ledgerId, filter);

  // These three act on the listed entries, so limit counts matching entries only.
  const auto accountId = args.optInt("account_id");
  const std::string symbol = text::trim(args.optStr("symbol").value_or(""), true);
  // limit is clamped into 1..500: 0 becomes 1, 1000 becomes 500, and an absent limit gives 100.
  const auto limit = static_cast<size_t>(std::clamp<int64_t>(args.optInt("limit").value_or(100), 1, 500));
  Json out = Json::array();
  for (const InvestmentMemo& m : memos) {
    // Compares optionals, so when account_id is given an entry with no account never matches.
    if (accountId && m.accountId != accountId) continue;
    // The symbol argument is trimmed but the stored symbol is not; an entry with no symbol never
    // matches a non-empty one.
    if (!symbol.empty() && m.symbol != symbol) continue;
    out.push_back(memoRow(m));
    // Stops as soon as limit matching rows are collected, so later entries are never turned into
    // JSON.
    if (out.size() >= limit) break;
  }
  return ok(out);
}

// Every argument is checked here, before the write runs; the body captures copies of the ledger id
// and the values.
WriteBody addMemo(McpContext& ctx, const Args& args) {
  AppDatabase& db = ctx.db.get();
  const int64_t ledgerId = args.reqInt("ledger_id");
  requireLedger(db, ledgerId);
  MemoValues values;
  values.kind = kindOf(args);
  values.body = args.reqStr("body");
  rejectBlankBody(values.body);
  values.title = args.optStr("title");
  rejectLongTitle(values.title);
  values.accountId = args.optInt("account_id");  // the repository checks it is the ledger's
  // The default time is taken when the arguments are read, not when the body runs.
  values.occurredAt = args.optDate("occurred_at").value_or(clock::now());
  values.symbol = args.optStr("symbol");
  return [ledgerId, values](AppDatabase& db) -> WriteOutcome {
    const int64_t id = MemoRepository(db).add(ledgerId, values);
    return {id, id};
  };
}

// What update_memo changes; every field left empty keeps the entry's value.
struct MemoChanges {
  std::optional<InvestmentMemoKind> kind;
  std::optional<std::string> body;
  std::optional<std::string> title;
  std::optional<int64_t> accountId;
  std::optional<DateTime> occurredAt;
  std::optional<bool> archived;
  std::optional<std::string> symbol;
  std::set<std::string> clear;
};

// A cleared field wins over a passed one: clear_fields ["title"] together with title "x" stores no
// title. Otherwise the passed value replaces the stored one.
template <class T>
std::optional<T> merged(const std::set<std::string>& clear, const char* field, const std::optional<T>& passed,
                        const std::optional<T>& stored) {
  if (clear.count(field)) return std::nullopt;
  return passed ? passed : stored;
}

// Only the checks run here; the stored entry is read again inside the body, so a change made
// between the check and the write is kept for every field left alone.
WriteBody updateMemo(McpContext& ctx, const Args& args) {
  AppDatabase& db = ctx.db.get();
  const int64_t id = args.reqInt("memo_id");
  requireMemo(db, id);  // "日记不存在" before any other argument
  MemoChanges c;
  // Only title, account_id and symbol may be cleared; the other fields have no empty state and can
  // only be replaced.
  c.clear = clearFieldsOf(args, {"title", "account_id", "symbol"});
  if (args.has("kind")) c.kind = kindOf(args);
  c.body = args.optStr("body");
  if (c.body) rejectBlankBody(*c.body);
  c.title = args.optStr("title");
  rejectLongTitle(c.title);
  c.accountId = args.optInt("account_id");  // the repository checks it is the entry's ledger's
  // Read only when passed, so a missing occurred_at leaves the entry's time alone.
  if (args.has("occurred_at")) c.occurredAt = args.reqDate("occurred_at");
  c.archived = args.optBoolOrNull("archived");
  c.symbol = args.optStr("symbol");
  return [id, c](AppDatabase& db) -> WriteOutcome {
    // The entry as it is when the body runs supplies what the call leaves alone.
    const InvestmentMemo stored = requireMemo(db, id);
    MemoValues v;
    // Fields that cannot be cleared simply fall back to the stored value.
    v.kind = c.kind.value_or(stored.kind);
    v.body = c.body.value_or(stored.body);
    v.occurredAt = c.occurredAt.value_or(stored.occurredAt);
    v.archived = c.archived.value_or(stored.archived);
    v.title = merged(c.clear, "title", c.title, stored.title);
    v.accountId = merged(c.clear, "account_id", c.accountId, stored.accountId);
    v.symbol = merged(c.clear, "symbol", c.symbol, stored.symbol);
    MemoRepository(db).update(id, v);
    return {"ok", id};
  };
}

// The confirm flag is checked before the id, so a call without it is refused even for an id that
// exists.
WriteBody deleteMemo(McpContext& ctx, const Args& args) {
  requireConfirm(args);
  const int64_t id = args.reqInt("memo_id");
  requireMemo(ctx.db.get(), id);
  return [id](AppDatabase& db) -> WriteOutcome {
    // Looked up again because the entry may have been removed between the check and the write.
    requireMemo(db, id);
    MemoRepository(db).remove(id);
    return {"ok", id};
  };
}

}  // namespace

// All three write tools share one WriteGuard; list_memos is registered as read-only and does not
// go through writeTool.
std::vector<ToolEntry> memoTools(McpContext& ctx) {
  WriteGuard guard(ctx);
  // Item schema for the clear_fields array: each entry is a string field name.
  const Json stringItems = Json{{"type", "string"}};
  const char* const kKindDescription = "mindset 或 decision";
  std::vector<ToolEntry> out;

  out.push_back(ToolEntry{
      ToolDef{"list_memos",
              "账本的投资日记，按发生时间、id 倒序。kind：mindset / decision。from / to 为本地日 YYYY-MM-DD，含两端。"
              "q 匹配标题或正文。include_archived 默认 false，只返回未归档。",
              propsOf({{"ledger_id", "integer", std::nullopt, std::nullopt},
                       {"kind", "string", kKindDescription, std::nullopt},
                       {"account_id", "integer", std::nullopt, std::nullopt},
                       {"symbol", "string", "标的，精确匹配", std::nullopt},
                       {"from", "string", "YYYY-MM-DD，含当天", std::nullopt},
                       {"to", "string", "YYYY-MM-DD，含当天", std::nullopt},
                       {"q", "string", "标题或正文子串", std::nullopt},
                       {"include_archived", "boolean", "默认 false", std::nullopt},
                       {"limit", "integer", "默认 100，上限 500", std::nullopt}}),
              {"ledger_id"},
              readOnly()},
      [&ctx](const Args& args) { return listMemos(ctx, args); }});

  out.push_back(writeTool(
      guard,
      ToolDef{"add_memo",
              "记一条投资日记，返回新 id。kind 为 mindset（心态）或 decision（决策）。有截止日、要勾完成的待办请用 add_action。",
              propsOf({{"ledger_id", "integer", std::nullopt, std::nullopt},
                       {"kind", "string", kKindDescription, std::nullopt},
                       {"body", "string", std::nullopt, std::nullopt},
                       {"title", "string", std::nullopt, std::nullopt},
                       {"occurred_at", "string", "YYYY-MM-DD 或 YYYY-MM-DD HH:MM，默认现在", std::nullopt},
                       {"account_id", "integer", std::nullopt, std::nullopt},
                       {"symbol", "string", std::nullopt, std::nullopt}}),
              {"ledger_id", "kind", "body"}, {}},
      [&ctx](const Args& args) { return addMemo(ctx, args); }));

  out.push_back(writeTool(
      guard,
      ToolDef{"update_memo", "部分更新投资日记。clear_fields 只允许 title、account_id、symbol。",
              propsOf({{"memo_id", "integer", std::nullopt, std::nullopt},
                       {"kind", "string", kKindDescription, std::nullopt},
                       {"title", "string", std::nullopt, std::nullopt},
                       {"body", "string", std::nullopt, std::nullopt},
                       {"occurred_at", "string", "YYYY-MM-DD 或 YYYY-MM-DD HH:MM", std::nullopt},
                       {"account_id", "integer", std::nullopt, std::nullopt},
                       {"symbol", "string", std::nullopt, std::nullopt},
                       {"archived", "boolean", std::nullopt, std::nullopt},
                       {"clear_fields", "array", std::nullopt, stringItems}}),
              {"memo_id"}, {}},
      [&ctx](const Args& args) { return updateMemo(ctx, args); }));

  out.push_back(writeTool(
      guard,
      ToolDef{"delete_memo", "删除投资日记；必须传 confirm: true。",
              propsOf({{"memo_id", "integer", std::nullopt, std::nullopt},
                       {"confirm", "boolean", std::nullopt, std::nullopt}}),
              {"memo_id", "confirm"}, {}},
      [&ctx](const Args& args) { return deleteMemo(ctx, args); }));

  return out;
}

}  // namespace vellumar::mcp
