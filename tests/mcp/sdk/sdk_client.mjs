// Drives `vellumar --mcp` through the official TypeScript SDK's stdio client.
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [program, ledger] = process.argv.slice(2);
const transport = new StdioClientTransport({
  command: program,
  args: ["--mcp"],
  env: { ...process.env, LEDGER_DB: ledger },
  stderr: "inherit",
});
const client = new Client({ name: "vellumar-sdk-test", version: "1.0.0" });
await client.connect(transport);

assert.deepEqual(client.getServerVersion(), { name: "vellumar-ledger", version: "1.0.0" });
assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: true } });
assert.match(client.getInstructions() ?? "", /^本服务读写本机记账软件的账本数据库。/);

const { tools } = await client.listTools();
const names = tools.map((t) => t.name);
assert.deepEqual(names.slice(0, 2), ["schema", "query"]);
const query = tools.find((t) => t.name === "query");
assert.deepEqual(query.inputSchema.required, ["sql"]);
assert.equal(query.annotations.readOnlyHint, true);

const schema = await client.callTool({ name: "schema", arguments: {} });
assert.ok(!schema.isError, JSON.stringify(schema));
assert.match(schema.content[0].text, /^数据约定：/);

const rows = await client.callTool({
  name: "query",
  arguments: { sql: "SELECT ? AS n, ? AS t, name FROM sqlite_master WHERE type = 'table' ORDER BY name LIMIT 1", params: [7, "账"] },
});
assert.ok(!rows.isError, JSON.stringify(rows));
const parsed = JSON.parse(rows.content[0].text);
assert.ok(Array.isArray(parsed));
if (parsed.length > 0) {
  assert.deepEqual(Object.keys(parsed[0]), ["n", "t", "name"]);
  assert.equal(parsed[0].n, 7);
  assert.equal(parsed[0].t, "账");
}

const refused = await client.callTool({ name: "query", arguments: { sql: "DELETE FROM sqlite_master" } });
assert.equal(refused.isError, true);
assert.match(refused.content[0].text, /^数据库错误：/);

// Every read tool once, on the new ledger's default ledger (id 1).
assert.deepEqual(names.slice(0, 11), [
  "schema", "query", "list_accounts", "list_categories", "latest_snapshot", "list_account_groups",
  "net_worth", "list_asset_history", "list_trades", "check_stops", "list_actions",
]);
for (const t of tools.slice(0, 11)) assert.equal(t.annotations.readOnlyHint, true, t.name);
const listOf = async (name, args) => {
  const r = await client.callTool({ name, arguments: args });
  assert.ok(!r.isError, `${name}: ${JSON.stringify(r)}`);
  assert.equal(r.structuredContent, undefined, name);
  const value = JSON.parse(r.content[0].text);
  assert.ok(Array.isArray(value), name);
  return value;
};
assert.deepEqual(await listOf("list_accounts", {}), []);
const categories = await listOf("list_categories", {});
assert.ok(categories.length > 0);
assert.equal(categories[0].ledger_id, 1);
assert.deepEqual(await listOf("list_account_groups", { ledger_id: 1 }), []);
assert.deepEqual(await listOf("list_asset_history", { ledger_id: 1, limit: 3, with_accounts: true }), []);
assert.deepEqual(await listOf("list_trades", { ledger_id: 1, open_only: true }), []);
assert.deepEqual(await listOf("check_stops", { ledger_id: 1, prices: { AAPL: "190.5" }, near_pct: "3" }), []);
assert.deepEqual(await listOf("list_actions", { ledger_id: 1, done: false }), []);
const snapshot = await client.callTool({ name: "latest_snapshot", arguments: {} });
assert.deepEqual(snapshot.content, [{ type: "text", text: "还没有快照。" }]);
const worth = await client.callTool({ name: "net_worth", arguments: { ledger_id: 1 } });
assert.ok(!worth.isError, JSON.stringify(worth));
assert.deepEqual(worth.structuredContent, JSON.parse(worth.content[0].text));
assert.deepEqual(Object.keys(worth.structuredContent), [
  "base_currency", "assets_minor", "liabilities_minor", "net_minor", "by_kind", "by_group", "accounts", "missing_fx",
]);
assert.equal(worth.structuredContent.base_currency, "CNY");
const noLedger = await client.callTool({ name: "net_worth", arguments: { ledger_id: 999 } });
assert.equal(noLedger.isError, true);
assert.equal(noLedger.content[0].text, "账本不存在：id=999");

const unknown = await client.callTool({ name: "no_such_tool", arguments: {} });
assert.equal(unknown.isError, true);
assert.equal(unknown.content[0].text, "No tool registered with the name no_such_tool");

await client.ping();
await client.close();
console.log(`sdk client: ${names.length} tools listed, query and every read tool answered`);
