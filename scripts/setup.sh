#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vellumar need.
#   setup.sh         what `make run` needs: the build, the program and its native tests
#   setup.sh --test  that, and what only the tests need: the mingw-w64 cross compiler and Wine for
#                    the Windows host's tests (never pulled in by `make run`)
#   setup.sh --fuzz  that, and clang with its libFuzzer runtime for `make fuzz`
#   setup.sh --bench that, and the peer tools `make bench` measures against: hledger, ledger-cli,
#                    node and npm (for bench/peers), and jq for its closing summary; the tests
#                    never need them
# Idempotent: installs only what is missing, and refreshes the package lists only then.
set -euo pipefail

WITH_TESTS=0
WITH_FUZZ=0
WITH_BENCH=0
for arg in "$@"; do
  case "$arg" in
    --test) WITH_TESTS=1 ;;
    --fuzz) WITH_FUZZ=1 ;;
    --bench) WITH_BENCH=1 ;;
    *) echo "setup: unknown option $arg (use --test, --fuzz or --bench)" >&2; exit 2 ;;
  esac
done

PACKAGES=(
  cmake ninja-build pkg-config g++ make ccache
  libsqlite3-dev libgmp-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  qt6-base-dev libqt6opengl6-dev qt6-charts-dev libqt6svg6 qt6-translations-l10n libfontconfig-dev
  # md4c: the Markdown reader Qt's own reading runs on; the reply view reads with it too.
  libmd4c-dev
  fonts-wqy-microhei fonts-material-design-icons-iconfont fonts-dejavu-core
  xvfb xauth dbus dbus-x11 qtkeychain-qt6-dev libsecret-1-dev libsecret-tools gnome-keyring
  sqlite3 locales xdg-utils
  openbox
  # Looking at the real window: xdotool drives it, import (ImageMagick) and xwininfo capture it.
  xdotool imagemagick x11-utils
)
# The Windows host, cross-built and run under Wine with Xvfb (xvfb is in the list above).
TEST_PACKAGES=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
)
if [ "$WITH_TESTS" -eq 1 ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi
# `make fuzz` builds the libFuzzer targets with clang.
if [ "$WITH_FUZZ" -eq 1 ]; then PACKAGES+=(clang libclang-rt-14-dev); fi
# `make bench`: the peers of the benchmarks (a node already on the path is kept as it is).
if [ "$WITH_BENCH" -eq 1 ]; then
  PACKAGES+=(hledger ledger jq)
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The UI runs in zh_CN; the tests also prove that formatting ignores a German process locale.
need_locales=()
for loc in zh_CN de_DE; do
  if ! locale -a 2>/dev/null | grep -qix "${loc}.utf8"; then need_locales+=("$loc"); fi
done
if [ ${#need_locales[@]} -gt 0 ]; then
  for loc in "${need_locales[@]}"; do
    if ! grep -q "^${loc}.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "${loc}.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  done
  $SUDO locale-gen >/dev/null
fi
