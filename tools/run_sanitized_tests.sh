#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UBSan in a build
# folder of its own (build-sanitize/, or $KESTRAP_SANITIZE_BUILD) and runs the
# whole suite there. The sanitizer settings (the browser engine's own faults
# set aside by name, UBSan findings made fatal) are given to each test by the
# build itself (cmake/KestrapTesting.cmake), so a plain ctest in that folder
# runs the same way. Extra arguments go to ctest (for example -R map_).
#   tools/run_sanitized_tests.sh            # build and run everything
#   JOBS=3 tools/run_sanitized_tests.sh -R zuzidudo
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${KESTRAP_SANITIZE_BUILD:-build-sanitize}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAP_SANITIZE=ON -DKESTRAP_BENCH=OFF
cmake --build "$BUILD" -j "$JOBS"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@"
