// Starts the server exactly as a client reads it from the configuration file that the program wrote,
// through the official TypeScript SDK's stdio client.
import assert from "node:assert/strict";
import { readFileSync, realpathSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [configPath, ledger] = process.argv.slice(2);
const config = JSON.parse(readFileSync(configPath, "utf8"));
assert.deepEqual(Object.keys(config.mcpServers), ["other", "vellumar"]);
assert.deepEqual(config.mcpServers.other, { command: "npx", args: ["-y", "other-server"] });
const { command, args } = config.mcpServers.vellumar;
assert.deepEqual(args, ["--mcp"]);
assert.equal(realpathSync(command), command, "the command is the program's real path");

const transport = new StdioClientTransport({
  command,
  args,
  env: { ...process.env, LEDGER_DB: ledger },
  stderr: "inherit",
});
const client = new Client({ name: "vellumar-config-test", version: "1.0.0" });
await client.connect(transport);
const { tools } = await client.listTools();
assert.ok(tools.some((t) => t.name === "query"));
const rows = await client.callTool({ name: "query", arguments: { sql: "SELECT name FROM ledgers ORDER BY id" } });
assert.ok(!rows.isError, JSON.stringify(rows));
assert.deepEqual(JSON.parse(rows.content[0].text), [{ name: "日常" }]);
await client.close();
console.log(`sdk client from ${configPath}: started ${command} ${args.join(" ")}, query answered`);
