#!/usr/bin/env bash
# Installs the official MCP TypeScript SDK (pinned by package-lock.json) under BUILD/npm-mcp-sdk
# once; later calls with the same lock file do nothing. Prints the folder. Exit 77 when node or
# npm is absent.
set -euo pipefail
BUILD=$1
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "node and npm are not installed" >&2
  exit 77
fi
HERE=$(cd "$(dirname "$0")" && pwd)
DIR="$BUILD/npm-mcp-sdk"
mkdir -p "$DIR"
if ! cmp -s "$HERE/package-lock.json" "$DIR/package-lock.json" ||
   [ ! -f "$DIR/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
  cp "$HERE/package.json" "$HERE/package-lock.json" "$DIR/"
  (cd "$DIR" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) >&2
fi
echo "$DIR"
