#!/usr/bin/env bash
# The Windows side of the host's tests, driven from CTest:
#   wine.sh build SOURCE_DIR BUILD_DIR   cross-builds vellumar.exe, the test engine and the tests
#   wine.sh start STATE_DIR              one X server and one fresh Wine prefix (in a temporary
#                                        folder) for the whole test run, with a wineserver kept up
#   wine.sh run STATE_DIR PROGRAM [ARG...]  runs a Windows program in them
#   wine.sh check-list STATE_DIR PROGRAM NAME...  the test program has exactly these test cases
#   wine.sh stop STATE_DIR               ends both and removes the prefix
# Wine's first start (wineboot) costs most of the time, so it happens once, in `start`.
set -euo pipefail

die() { echo "wine.sh: $*" >&2; exit 1; }

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is missing: the Windows tests need the test packages (bash scripts/setup.sh --test)"
  done
}

load_state() {
  [ -f "$1/env" ] || die "no Wine session in $1 (the start step did not run or failed)"
  # shellcheck disable=SC1091
  . "$1/env"
  export WINEPREFIX DISPLAY
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

stop() {
  local state=$1
  [ -f "$state/env" ] || return 0
  # shellcheck disable=SC1091
  . "$state/env"
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    WINEPREFIX=$WINEPREFIX wineserver -k </dev/null >/dev/null 2>&1 || true
    case "$WINEPREFIX" in /tmp/vellumar-wine.*) rm -rf "$WINEPREFIX" ;; esac
  fi
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  rm -f "$state/env"
}

case "${1:-}" in
  build)
    source_dir=$2 build_dir=$3
    need x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres cmake ninja
    [ -f /usr/src/googletest/googletest/CMakeLists.txt ] || die "GoogleTest sources are missing (libgtest-dev)"
    cmake -S "$source_dir/tests/host/win32" -B "$build_dir" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" >/dev/null
    cmake --build "$build_dir" -j "$(nproc)"
    ;;
  start)
    state=$2
    need wine wineserver Xvfb
    mkdir -p "$state"
    stop "$state"
    # A screen larger than the largest window the tests make (1920x1080 at 144 DPI): Wine keeps a
    # window within the screen's bounds.
    : >"$state/display"
    setsid Xvfb -displayfd 5 -screen 0 2560x1600x24 -nolisten tcp 5>"$state/display" </dev/null >/dev/null \
      2>"$state/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$state/display" ] && break; sleep 0.1; done
    [ -s "$state/display" ] || die "Xvfb did not start: $(cat "$state/xvfb.log")"
    prefix=$(mktemp -d /tmp/vellumar-wine.XXXXXX)
    printf 'WINEPREFIX=%s\nDISPLAY=:%s\nXVFB_PID=%s\n' "$prefix" "$(head -n1 "$state/display")" "$xvfb_pid" >"$state/env"
    load_state "$state"
    started=$(date +%s)
    # Kept up for the whole run, and holding none of CTest's pipes.
    wineserver -p </dev/null >/dev/null 2>&1
    # The first program started in the empty prefix boots it (wineboot). Not wineboot itself: that
    # would boot it twice, leaving two service managers and an RPC service that never starts, which
    # then costs every first window a 10-second wait. The program sets the windows unmanaged: there
    # is no window manager, and Wine would wait 2 seconds for one whenever a window goes.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >"$state/wineboot.log" 2>&1 ||
      die "booting the prefix failed: $(tail -5 "$state/wineboot.log")"
    echo "wine.sh: prefix $prefix ready in $(( $(date +%s) - started )) s on display $DISPLAY ($(wine --version 2>/dev/null))"
    ;;
  run)
    state=$2
    shift 2
    load_state "$state"
    exec wine "$@"
    ;;
  check-list)
    state=$2 program=$3
    shift 3
    load_state "$state"
    listed=$(wine "$program" --gtest_list_tests | tr -d '\r' | awk '/^[^ ]/{suite=$1; next} /^  /{print suite $1}' | sort)
    expected=$(printf '%s\n' "$@" | sort)
    if [ "$listed" != "$expected" ]; then
      echo "The test program's cases and the registered ones differ:" >&2
      diff <(echo "$expected") <(echo "$listed") >&2 || true
      exit 1
    fi
    echo "$(echo "$listed" | wc -l) test cases registered"
    ;;
  stop)
    stop "$2"
    ;;
  *)
    die "usage: wine.sh build|start|run|check-list|stop ..."
    ;;
esac
