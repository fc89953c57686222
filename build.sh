#!/usr/bin/env bash
# Sets up a Debian 12 machine for Kestrap 2, builds it, then either starts the
# program (./build.sh run) or runs every test (./build.sh test).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake ninja-build ccache g++ pkg-config python3
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-tools-dev qt6-tools-dev-tools
  libqt6sql6-sqlite libqt6sql6-odbc libgl-dev
  zlib1g-dev libgcrypt20-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-aiosmtpd unixodbc-dev libsqliteodbc sqlite3 tzdata openssl shared-mime-info
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build
}

case "${1:-}" in
  run)
    install_missing
    build
    exec build/bin/kestrap "${@:2}"
    ;;
  test)
    install_missing
    build
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
