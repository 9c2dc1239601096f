#!/usr/bin/env bash
# Runs every test through CTest with no display: offscreen Qt, a private runtime folder and,
# for the key-store tests, a private Secret Service session on a private D-Bus. The Windows host's
# tests bring their own X server and Wine prefix (tests/host/win32/wine.sh).
set -euo pipefail
BUILD=${1:-build}
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$(mktemp -d /tmp/vellumar-runtime.XXXXXX)
chmod 700 "$XDG_RUNTIME_DIR"
# CTest ends the Wine session of the Windows host's tests itself; this also covers an interrupted run.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
trap 'bash "$ROOT/tests/host/win32/wine.sh" stop "$BUILD/win32-wine" || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
JOBS=${JOBS:-$(nproc)}

# The keyring's files go to the private folder too, never into the user's own keyrings.
mkdir -p "$XDG_RUNTIME_DIR/keyring-data"
inner='echo -n vellumar-test | XDG_DATA_HOME="$XDG_RUNTIME_DIR/keyring-data" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
ctest --test-dir "$0" --output-on-failure -j "$1"'

if command -v dbus-run-session >/dev/null 2>&1; then
  dbus-run-session -- bash -c "$inner" "$BUILD" "$JOBS"
else
  bash -c "$inner" "$BUILD" "$JOBS"
fi
