// A minimal stdio MCP server on the official TypeScript SDK, the reference the cold-start
// benchmark compares with: it lists one `query` tool and answers it with a fixed row (Node has no
// SQLite of its own here), so it does less work per session than the ledger server.
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { z } from "zod";

const server = new McpServer({ name: "reference", version: "1.0.0" });
server.tool(
  "query",
  "Runs one read-only SQL statement.",
  { sql: z.string(), params: z.array(z.any()).optional() },
  async () => ({ content: [{ type: "text", text: JSON.stringify([{ total_minor: 0 }]) }] }),
);
await server.connect(new StdioServerTransport());
