#!/usr/bin/env bash
# Builds Varnholt with its tests (under AddressSanitizer and UBSan) and runs every test.
# Arguments go to CMake's configure step (for example -DVARNHOLT_BROWSER_TESTS=OFF).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build/test"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNHOLT_SANITIZE=ON "$@"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
