#!/usr/bin/env bash
# Installs the benchmarks' npm peers (pinned by package-lock.json) under BUILD/bench-peers once;
# later calls with the same lock file do nothing. Prints the reference MCP server's entry script.
# Exit 77 when node or npm is absent (scripts/setup.sh --bench installs them).
set -euo pipefail
BUILD=$1
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "node and npm are not installed" >&2
  exit 77
fi
HERE=$(cd "$(dirname "$0")" && pwd)
DIR="$BUILD/bench-peers"
ENTRY="$DIR/node_modules/@modelcontextprotocol/server-memory/dist/index.js"
mkdir -p "$DIR"
if ! cmp -s "$HERE/package-lock.json" "$DIR/package-lock.json" || [ ! -f "$ENTRY" ]; then
  cp "$HERE/package.json" "$HERE/package-lock.json" "$DIR/"
  (cd "$DIR" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) >&2
fi
echo "$ENTRY"
