#!/usr/bin/env bash
# Runs a command on a real X server with a window manager (Xvfb and openbox), where a window
# changes size, is maximized and paints as on a person's desktop (offscreen it does neither), with
# QT_QPA_PLATFORM=xcb. The screen is $VELLUMAR_SCREEN (1366x768 by default); the command's exit
# status is this script's.
#   bash scripts/on-x.sh COMMAND [ARG...]
#   bash scripts/on-x.sh --check    # exit status 0 when an X server can be started here, else why
set -euo pipefail
missing=()
for tool in xvfb-run Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "on-x: cannot start an X server: ${missing[*]} missing (bash scripts/setup.sh installs them)" >&2
  exit 2
fi
if [ "${1:-}" = "--check" ]; then
  # Started once for real: a machine may have the programs and still refuse a server.
  if xvfb-run -a -s "-screen 0 640x480x24" xprop -root >/dev/null 2>&1; then exit 0; fi
  echo "on-x: Xvfb would not start here" >&2
  exit 2
fi
exec xvfb-run -a -s "-screen 0 ${VELLUMAR_SCREEN:-1366x768}x24" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  # Until the window manager has taken the screen (it then names itself on the root window), so
  # the first window is already managed: framed, placed, and maximizable.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  code=0
  QT_QPA_PLATFORM=xcb "$@" || code=$?
  kill $wm 2>/dev/null || true
  exit $code
' on-x "$@"
