#include "mcp/tools/read_tools.h"

#include "mcp/data/read_only_sql.h"

namespace vellumar::mcp {

std::vector<ToolEntry> readTools(McpContext& ctx) {
  std::vector<ToolEntry> out;

  out.push_back(ToolEntry{
      ToolDef{"schema", "返回账本数据库全部表的建表语句和数据约定说明。先看这个再写查询。", Json::object(), {},
              readOnly()},
      [&ctx](const Args&) {
        // The first call an agent is told to make: a ledger that does not exist yet is created and
        // migrated first, so the schema is there to read.
        ctx.db.get();
        return ok(schemaText(ctx.dbPath, ctx.sqlOptions));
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
        ctx.db.get();
        return ok(queryReadOnly(ctx.dbPath, sql, params, ctx.sqlOptions));
      }});

  return out;
}

}  // namespace vellumar::mcp
