#!/usr/bin/env bash
# Installs the official MCP TypeScript SDK (pinned by package-lock.json) under the build tree once
# (install_sdk.sh), then runs sdk_client.mjs against the built program, and sdk_config_client.mjs with the program
# started from an agent configuration written by write_agent_config (the second argument).
# Exit 77 (skipped) only when npm is absent.
set -euo pipefail
BUILD=$1
WRITE_CONFIG=$2
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "SKIPPED: node and npm are not installed, so the MCP SDK client test cannot run"
  exit 77
fi
HERE=$(cd "$(dirname "$0")" && pwd)
DIR=$(bash "$HERE/install_sdk.sh" "$BUILD")
cp "$HERE/sdk_client.mjs" "$HERE/sdk_config_client.mjs" "$DIR/"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
node "$DIR/sdk_client.mjs" "$BUILD/vellumar" "$WORK/ledger.sqlite"

# The configuration a user's client would read: another server already there, ours merged in.
mkdir -p "$WORK/home/.cursor"
printf '{"mcpServers": {"other": {"command": "npx", "args": ["-y", "other-server"]}}}' >"$WORK/home/.cursor/mcp.json"
CONFIG=$("$WRITE_CONFIG" "$WORK/home" "$BUILD/vellumar")
# The ledger the first client has opened, as a user's client meets an existing ledger.
node "$DIR/sdk_config_client.mjs" "$CONFIG" "$WORK/ledger.sqlite"
