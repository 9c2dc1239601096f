#!/usr/bin/env bash
# Takes the screenshots on a real X server with a window manager (Xvfb and openbox), so frames,
# open menus and pickers look as a person sees them; the pictures go to the folder given ($2).
# Further arguments go to the tool (--dark: every picture in the dark theme; --switched: each taken
# after a live switch to its theme from the other one); the screen's size is $VELLUMAR_SCREEN
# (1366x768 by default) and QT_SCALE_FACTOR scales the window as a desktop does.
#   bash tools/screenshots/on_x.sh build/tools/screenshots/vellumar_screenshots build/screenshots-x
#   QT_SCALE_FACTOR=2 bash tools/screenshots/on_x.sh build/tools/screenshots/vellumar_screenshots out --dark
set -euo pipefail
tool=$1
out=$2
shift 2
mkdir -p "$out"
exec bash "$(dirname "$0")/../../scripts/on-x.sh" "$tool" "$out" "$@"
