#!/usr/bin/env bash
# Sets up a Debian 12 machine for Kestrap 2, builds it, then either starts the
# program (./build.sh run) or runs every test (./build.sh test).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake ninja-build ccache g++ lld pkg-config python3
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-tools-dev qt6-tools-dev-tools
  libqt6sql6-sqlite libqt6sql6-odbc libqt6sql6-psql postgresql libgl-dev qt6-httpserver-dev qt6-websockets-dev qt6-pdf-dev
  zlib1g-dev libgcrypt20-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-aiosmtpd unixodbc-dev libsqliteodbc sqlite3 tzdata openssl shared-mime-info
  qt6-svg-dev qt6-translations-l10n
  libshp-dev
)

# How long to wait for another installation holding the package manager's
# lock (seconds).
APT_LOCK_WAIT="${KESTRAP_APT_LOCK_WAIT:-300}"

# apt-get that waits for the package manager's lock instead of failing while
# another installation runs: apt waits for the dpkg lock itself, and a run
# refused for a lock (the package lists' one, say) is tried again until the
# time is up.
apt_get() {
  local deadline=$((SECONDS + APT_LOCK_WAIT)) log rc
  log="$(mktemp)"
  while :; do
    rc=0
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT" "$@" 2>&1 | tee "$log" ||
      rc=${PIPESTATUS[0]}
    if [ "$rc" -ne 0 ] && grep -qE "Could not get lock|Unable to acquire|Unable to lock" "$log" &&
       [ "$SECONDS" -lt "$deadline" ]; then
      echo "Waiting for another installation to finish..."
      sleep 5
      continue
    fi
    rm -f "$log"
    return "$rc"
  done
}

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq "${missing[@]}"
}

# The benchmarks are built for `run` (they stay beside the program) and left
# out of `test`, which only needs the test programs.
build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAP_BENCH="$1"
  cmake --build build
}

case "${1:-}" in
  run)
    install_missing
    build ON
    exec build/bin/kestrap "${@:2}"
    ;;
  test)
    install_missing
    build OFF
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
