#!/usr/bin/env bash
# Takes the screenshots on a real X server with a window manager (Xvfb and openbox), so frames,
# open menus and pickers look as a person sees them; the pictures go to the folder given ($2).
# Further arguments go to the tool (--dark: every picture in the dark theme); the screen's size is
# $VELLUMAR_SCREEN (1366x768 by default) and QT_SCALE_FACTOR scales the window as a desktop does.
#   bash tools/screenshots/on_x.sh build/tools/screenshots/vellumar_screenshots build/screenshots-x
#   QT_SCALE_FACTOR=2 bash tools/screenshots/on_x.sh build/tools/screenshots/vellumar_screenshots out --dark
set -euo pipefail
command -v openbox >/dev/null || { echo "on_x.sh: openbox is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
tool=$1
out=$2
shift 2
mkdir -p "$out"
exec xvfb-run -a -s "-screen 0 ${VELLUMAR_SCREEN:-1366x768}x24" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  QT_QPA_PLATFORM=xcb "$0" "$@"
  code=$?
  kill $wm 2>/dev/null || true
  exit $code
' "$tool" "$out" "$@"
