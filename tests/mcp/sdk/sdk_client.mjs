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

const unknown = await client.callTool({ name: "no_such_tool", arguments: {} });
assert.equal(unknown.isError, true);
assert.equal(unknown.content[0].text, "No tool registered with the name no_such_tool");

await client.ping();
await client.close();
console.log(`sdk client: ${names.length} tools listed, query answered`);
