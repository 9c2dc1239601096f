#include "mcp/tools/read_tools.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "core/db/read_transaction.h"
#include "core/db/sqlite.h"
#include "core/error_text.h"
#include "core/errors.h"
#include "core/model/enums.h"
#include "core/utils/text.h"
#include "features/asset_history/data/net_worth_reads.h"
#include "mcp/data/raw_rows.h"
#include "mcp/data/read_only_sql.h"

namespace vellumar::mcp {

namespace {

// Position of a stored kind name in the kinds' order; a name outside it comes after all of them.
size_t kindRank(const Json& name) {
  if (!name.is_string()) return 99;
  const auto kind = enums::tryFromName<AccountKind>(name.get<std::string>());
  return kind ? enums::index(*kind) : 99;
}

// The ledger's groups with their account counts, by kind, sort order, then name (UTF-16 units).
// Read raw, so a group whose stored kind this build does not know is still listed.
Json listGroups(db::Database& db, int64_t ledgerId) {
  Json rows = rawRows(db,
                      "SELECT g.*, (SELECT COUNT(*) FROM accounts a WHERE a.group_id = g.id) AS n "
                      "FROM account_groups g WHERE g.ledger_id = ?",
                      {ledgerId});
  std::vector<Json> sorted(rows.begin(), rows.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
    const size_t ka = kindRank(a["base_kind"]), kb = kindRank(b["base_kind"]);
    if (ka != kb) return ka < kb;
    const int64_t sa = a["sort_order"].is_number_integer() ? a["sort_order"].get<int64_t>() : 0;
    const int64_t sb = b["sort_order"].is_number_integer() ? b["sort_order"].get<int64_t>() : 0;
    if (sa != sb) return sa < sb;
    return text::lessUtf16(a["name"].is_string() ? a["name"].get<std::string>() : std::string(),
                           b["name"].is_string() ? b["name"].get<std::string>() : std::string());
  });
  Json out = Json::array();
  for (const auto& r : sorted)
    out.push_back(pickAs(r, {{"id", "id"}, {"name", "name"}, {"base_kind", "base_kind"}, {"sort_order", "sort_order"},
                             {"accounts", "n"}}));
  return out;
}

// A day bound: exactly four digits, "-", two digits, "-", two digits; the calendar is not checked.
bool isDayPattern(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The latest `limit` recorded days within [from, to], oldest first.
ToolResult assetHistory(AppDatabase& db, const Args& args) {
  const int64_t ledgerId = args.reqInt("ledger_id");
  // One read for the ledger's check and its days, as the statements are measured bare.
  const db::ReadTransaction read(db);
  {
    auto ledger = db.prepare(AssetHistoryStatements::ledger);
    ledger.bind(1, ledgerId);
    if (!ledger.step()) throw McpArgError("账本不存在：id=" + std::to_string(ledgerId));
  }
  const int64_t limit = args.optInt("limit").value_or(400);
  if (limit < 1 || limit > 1000) throw McpArgError("limit 须在 1–1000 之间");
  const std::string from = args.optStr("from").value_or("0000-01-01");
  if (!isDayPattern(from)) throw McpArgError("from 须为 YYYY-MM-DD");
  const std::string to = args.optStr("to").value_or("9999-12-31");
  if (!isDayPattern(to)) throw McpArgError("to 须为 YYYY-MM-DD");
  const bool withAccounts = args.optBool("with_accounts", false);
  // Only what the reply holds: a day's accounts are read only when asked for, and then passed on
  // as stored. A day whose stored list is damaged (edited by hand, cut short) gives null there;
  // the other days and that day's totals still come back.
  auto days = db.prepare(withAccounts ? AssetHistoryStatements::daysWithAccounts : AssetHistoryStatements::days);
  days.bind(1, ledgerId).bind(2, from).bind(3, to).bind(4, limit);
  std::optional<JsonColumn> accounts;
  if (withAccounts) accounts = JsonColumn{"accounts_json", "accounts"};
  RowsText rows(days.handle(), std::move(accounts));
  while (days.step()) rows.add();
  return rows.result(/*reversed=*/true);
}

// A reply kept for the next call, with the text it was made from.
struct KeptReply {
  std::string text;
  ToolResult result;
};

// A piece of markup of the program's own (keys, brackets: ASCII without backslashes or control
// characters) in both forms, the quoted one made at compile time.
template <std::size_t N>
struct Markup {
  char plain[N] = {};
  char quoted[2 * N] = {};
  std::size_t plainSize = 0;
  std::size_t quotedSize = 0;
  consteval Markup(const char (&text)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
      plain[plainSize++] = text[i];
      if (text[i] == '"') quoted[quotedSize++] = '\\';
      quoted[quotedSize++] = text[i];
    }
  }
};

// A JSON text written in both the forms a result carries it in at once: as it stands (the
// structured content) and as the string of the text item (quoted and escaped). Writing both while
// the values come costs less than escaping the finished text, which is dense with quotes. A
// writer asks for room before a run of markup and numbers, which are then copied unchecked.
class TwinText {
 public:
  // Room for `n` more bytes as the text stands (twice that quoted).
  void room(std::size_t n) {
    plain_.room(n);
    quoted_.room(2 * n);
  }
  template <Markup m>
  void markup() {
    plain_.put(m.plain, m.plainSize);
    quoted_.put(m.quoted, m.quotedSize);
  }
  // Needs room for 20 bytes.
  void number(int64_t v) {
    char* const at = plain_.end();
    const std::size_t n = static_cast<std::size_t>(std::to_chars(at, at + 20, v).ptr - at);
    plain_.used += n;
    quoted_.put(at, n);
  }
  // A string value: as dumpCompact writes it, then that escaped once more. A name with nothing
  // to escape or replace (most) is copied as it is into both forms. Makes its own room.
  void string(std::string_view s) {
    room(s.size() + 2);
    stringInRoom(s);
  }
  // The same, with room for the string as it stands and its quotes already made.
  void stringInRoom(std::string_view s) {
    if (isPlainJsonString(s)) {
      plain_.put("\"", 1);
      plain_.put(s.data(), s.size());
      plain_.put("\"", 1);
      quoted_.put("\\\"", 2);
      quoted_.put(s.data(), s.size());
      quoted_.put("\\\"", 2);
      return;
    }
    scratch_.clear();
    appendJsonString(scratch_, s);
    room(scratch_.size() + 4);
    plain_.put(scratch_.data(), scratch_.size());
    std::string escaped;
    appendEscapedText(escaped, scratch_);
    quoted_.room(escaped.size());
    quoted_.put(escaped.data(), escaped.size());
  }
  std::string_view plain() const { return plain_.view(); }
  std::string_view quoted() const { return quoted_.view(); }

 private:
  // Bytes not zeroed first, grown by doubling.
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
    std::size_t size = 0;
    void room(std::size_t n) {
      if (used + n <= size) return;
      const std::size_t grown = std::max(2 * size, used + n + 256);
      auto next = std::make_unique_for_overwrite<char[]>(grown);
      if (used) std::memcpy(next.get(), bytes.get(), used);
      bytes = std::move(next);
      size = grown;
    }
    char* end() { return bytes.get() + used; }
    void put(const char* p, std::size_t n) {
      std::memcpy(bytes.get() + used, p, n);
      used += n;
    }
    std::string_view view() const { return {bytes.get(), used}; }
  };
  Buffer plain_;
  Buffer quoted_;
  std::string scratch_;
};

void appendTotals(TwinText& out, const NetWorthTotals& totals) {
  out.room(1);
  out.markup<"{">();
  bool first = true;
  for (const auto& [key, minor] : totals) {
    out.room(1);
    if (!first) out.markup<",">();
    first = false;
    out.string(key);
    out.room(24);
    out.markup<":">();
    out.number(minor);
  }
  out.room(1);
  out.markup<"}">();
}

// net_worth's reply, its accounts written as they are read and the totals, which come first in
// the text, put before them at the end. The key order is that of NetWorth::toJson.
class NetWorthReply {
 public:
  NetWorthReply() { accounts_.room(64 * 160); }

  void add(const NetWorthLine& a) {
    // Room for the whole account at once: markup and numbers take under 192 bytes, the strings
    // as they stand the rest (one that must be escaped makes room of its own).
    accounts_.room(192 + a.name.size() + a.kind.size() + (a.group ? a.group->size() : 0) + a.currency.size());
    if (first_) accounts_.markup<"{\"id\":">();
    else accounts_.markup<",{\"id\":">();
    first_ = false;
    accounts_.number(a.id);
    accounts_.markup<",\"name\":">();
    accounts_.stringInRoom(a.name);
    accounts_.markup<",\"kind\":">();
    accounts_.stringInRoom(a.kind);
    accounts_.markup<",\"group\":">();
    if (a.group) accounts_.stringInRoom(*a.group);
    else accounts_.markup<"null">();
    accounts_.markup<",\"currency\":">();
    accounts_.stringInRoom(a.currency);
    accounts_.markup<",\"balance_minor\":">();
    accounts_.number(a.balanceMinor);
    accounts_.markup<",\"base_minor\":">();
    accounts_.number(a.baseMinor);
    accounts_.markup<"}">();
  }

  // The text as it stands.
  std::string text(const NetWorth& totals) const {
    const auto [head, tail] = around(totals);
    std::string out;
    for (const std::string_view part : {head.plain(), accounts_.plain(), tail.plain()}) out += part;
    return out;
  }

  // The result okObjectText(text) gives, from the two forms written here.
  ToolResult result(const NetWorth& totals) const {
    const auto [head, tail] = around(totals);
    return okObjectParts({head.quoted(), accounts_.quoted(), tail.quoted()},
                         {head.plain(), accounts_.plain(), tail.plain()});
  }

 private:
  // What comes before the accounts and after them.
  static std::pair<TwinText, TwinText> around(const NetWorth& nw) {
    TwinText head;
    head.room(32);
    head.markup<"{\"base_currency\":">();
    head.string(nw.baseCurrency);
    head.room(160);
    head.markup<",\"assets_minor\":">();
    head.number(nw.assetsMinor);
    head.markup<",\"liabilities_minor\":">();
    head.number(nw.liabilitiesMinor);
    head.markup<",\"net_minor\":">();
    head.number(nw.netMinor);
    head.markup<",\"by_kind\":">();
    appendTotals(head, nw.byKind);
    head.room(16);
    head.markup<",\"by_group\":">();
    appendTotals(head, nw.byGroup);
    head.room(16);
    head.markup<",\"accounts\":[">();
    TwinText tail;
    tail.room(32);
    tail.markup<"],\"missing_fx\":[">();
    bool first = true;
    for (const std::string& currency : nw.missingFx) {
      tail.room(1);
      if (!first) tail.markup<",">();
      first = false;
      tail.string(currency);
    }
    tail.room(2);
    tail.markup<"]}">();
    return {std::move(head), std::move(tail)};
  }

  TwinText accounts_;
  bool first_ = true;
};

NetWorthReply replyOf(const NetWorth& nw) {
  NetWorthReply reply;
  for (const NetWorthLine& a : nw.accounts) reply.add(a);
  return reply;
}

}  // namespace

std::string netWorthText(const NetWorth& nw) { return replyOf(nw).text(nw); }

ToolResult netWorthResult(const NetWorth& nw) { return replyOf(nw).result(nw); }

std::vector<ToolEntry> readTools(McpContext& ctx) {
  std::vector<ToolEntry> out;

  out.push_back(ToolEntry{
      ToolDef{"schema", "返回账本数据库全部表的建表语句和数据约定说明。先看这个再写查询。", Json::object(), {},
              readOnly()},
      [&ctx, kept = std::make_shared<KeptReply>()](const Args&) {
        // The first call an agent is told to make: a ledger that does not exist yet is created and
        // migrated first, so the schema is there to read.
        ctx.prepareForReading();
        // The same text as last time (the usual case) goes out as the reply made then.
        const std::string& text = ctx.reader.schema(ctx.sqlOptions);
        if (kept->result.is_null() || kept->text != text) {
          kept->result = okTextOnce(text);
          kept->text = text;
        }
        return kept->result;
      }});

  out.push_back(ToolEntry{
      ToolDef{"query",
              "执行一条只读 SQL（参数用 ? 占位、params 传值），最多返回 500 行。写语句会被只读连接拒绝；要改数据请用专门的写工具。",
              propsOf({{"sql", "string", "只读 SQL", std::nullopt},
                       {"params", "array", "? 占位符对应的参数", std::nullopt}}),
              {"sql"},
              readOnly()},
      [&ctx](const Args& args) {
        const std::string sql = args.reqStr("sql");
        const auto params = args.anyList("params");
        // As for schema: a ledger that does not exist yet is created and migrated first, so a
        // first query reads the ledger rather than failing to find a file.
        ctx.prepareForReading();
        try {
          return ok(ctx.reader.query(sql, params, ctx.sqlOptions));
        } catch (const db::SqliteError& e) {
          // The agent's own statement: SQLite's words about it (a write the read-only connection
          // refuses included) are what the agent needs to change it.
          if (isLedgerBusy(e) || isDiskFull(e)) throw;
          throw StateError(std::string("数据库错误：") + e.what());
        }
      }});

  out.push_back(ToolEntry{
      ToolDef{"list_accounts", "全部账户（含当前余额 balance_minor，单位分），按账本与排序号排列。", Json::object(), {},
              readOnly()},
      [&ctx](const Args&) { return okRows(ctx.db.get(), "SELECT * FROM accounts ORDER BY ledger_id, sort_order, id"); }});

  out.push_back(ToolEntry{
      ToolDef{"list_categories", "全部收支分类（两级，parent_id 为空是一级分类）。", Json::object(), {}, readOnly()},
      [&ctx](const Args&) {
        return okRows(ctx.db.get(), "SELECT * FROM categories ORDER BY ledger_id, type, sort_order, id");
      }});

  out.push_back(ToolEntry{
      ToolDef{"latest_snapshot", "最近一次发给 AI 的财务快照原文；还没有快照时返回说明。", Json::object(), {},
              readOnly()},
      [&ctx](const Args&) {
        const Json rows = rawRows(ctx.db.get(), "SELECT content_md FROM snapshots ORDER BY id DESC LIMIT 1");
        if (rows.empty() || !rows[0]["content_md"].is_string()) return ok("还没有快照。");
        return ok(rows[0]["content_md"].get<std::string>());
      }});

  out.push_back(ToolEntry{
      ToolDef{"list_account_groups", "账本的账户归类（含挂靠账户数），按大类与排序号排列。",
              propsOf({{"ledger_id", "integer", std::nullopt, std::nullopt}}), {"ledger_id"}, readOnly()},
      [&ctx](const Args& args) { return ok(listGroups(ctx.db.get(), args.reqInt("ledger_id"))); }});

  out.push_back(ToolEntry{
      ToolDef{"net_worth",
              "账本当前净资产：只算「计入统计」且未隐藏的账户，按当前余额折成本位币分。返回 base_currency / assets_minor / "
              "liabilities_minor / net_minor / by_kind / by_group / accounts / missing_fx（缺汇率币种按 1 计算并列此）。",
              propsOf({{"ledger_id", "integer", std::nullopt, std::nullopt}}), {"ledger_id"}, readOnly()},
      [&ctx](const Args& args) {
        const int64_t ledgerId = args.reqInt("ledger_id");
        // One read of the ledger, each account written into the reply as it comes.
        NetWorthReply reply;
        const auto totals = readNetWorth(ctx.db.get(), ledgerId, [&](const NetWorthLine& a) { reply.add(a); });
        if (!totals) throw McpArgError("账本不存在：id=" + std::to_string(ledgerId));
        return reply.result(*totals);
      }});

  out.push_back(ToolEntry{
      ToolDef{"list_asset_history",
              "账本每日资产历史（软件启动、记账、改余额后自动记录，同一天只留最后一次；本位币按当天汇率冻结），按日期升序。"
              "返回 day / base_currency / assets_minor / liabilities_minor / net_minor / missing_fx；with_accounts=true "
              "时附 accounts（各账户 id / name / kind / group / currency / balance_minor / base_minor）。limit "
              "取区间内最近 N 天（默认 400，最多 1000）。",
              propsOf({{"ledger_id", "integer", std::nullopt, std::nullopt},
                       {"from", "string", "起始日期 YYYY-MM-DD（含），缺省不限", std::nullopt},
                       {"to", "string", "截止日期 YYYY-MM-DD（含），缺省不限", std::nullopt},
                       {"with_accounts", "boolean", "是否附各账户明细，默认 false", std::nullopt},
                       {"limit", "integer", "取区间内最近 N 天，默认 400，1–1000", std::nullopt}}),
              {"ledger_id"},
              readOnly()},
      [&ctx](const Args& args) { return assetHistory(ctx.db.get(), args); }});

  return out;
}

}  // namespace vellumar::mcp
