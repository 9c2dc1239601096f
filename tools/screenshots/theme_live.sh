#!/usr/bin/env bash
# The window's theme following the desktop while it runs, on a real X server (Xvfb, openbox) and a
# private session bus with the stand-in settings portal: light at start, then the desktop switches
# to dark and back. Pictures in the folder given ($2): before, during the 200 ms fade, after.
#   bash tools/screenshots/theme_live.sh build build/theme-live
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
mkdir -p "$out"
out=$(cd "$out" && pwd)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export VELLUMAR_DATA_DIR=$data VELLUMAR_SCREEN=${VELLUMAR_SCREEN:-1366x768}
exec xvfb-run -a -s "-screen 0 ${VELLUMAR_SCREEN}x24" dbus-run-session -- bash -c '
  build=$0 out=$1
  openbox >/dev/null 2>&1 &
  fifo=$(mktemp -u); mkfifo "$fifo"
  "$build/tools/screenshots/vellumar_stand_in_portal" 2 <"$fifo" &
  exec 3>"$fifo"
  sleep 0.5
  QT_QPA_PLATFORM=xcb "$build/vellumar" &
  app=$!
  sleep 6
  import -window root "$out/theme-1-light.png"
  echo 1 >&3                       # the desktop goes dark
  sleep 0.08; import -window root "$out/theme-2-fading-to-dark.png"
  sleep 1;    import -window root "$out/theme-3-dark.png"
  echo 2 >&3                       # and light again
  sleep 1;    import -window root "$out/theme-4-light-again.png"
  kill $app; wait $app 2>/dev/null || true
  exec 3>&-
' "$build" "$out"
