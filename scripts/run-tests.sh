#!/usr/bin/env bash
# Runs every test through CTest with no display: offscreen Qt, a private runtime folder and,
# for the key-store tests, a private Secret Service session on a private D-Bus.
set -euo pipefail
BUILD=${1:-build}
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$(mktemp -d /tmp/vellumar-runtime.XXXXXX)
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
JOBS=$(nproc)

inner='echo -n vellumar-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
ctest --test-dir "$0" --output-on-failure -j "$1"'

if command -v dbus-run-session >/dev/null 2>&1; then
  dbus-run-session -- bash -c "$inner" "$BUILD" "$JOBS"
else
  bash -c "$inner" "$BUILD" "$JOBS"
fi
