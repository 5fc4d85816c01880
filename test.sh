#!/usr/bin/env bash
# Builds Varnholt with its tests (under AddressSanitizer and UBSan) and runs every test.
# Arguments go to CMake's configure step (for example -DVARNHOLT_BROWSER_TESTS=OFF).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build/test"
jobs="$(nproc 2>/dev/null || echo 2)"

# The browser tests' driver, at the version the lock file pins: installed when
# it is missing or older than the lock file.
browser="$here/tests/browser"
if command -v npm >/dev/null 2>&1 &&
   [[ ! -d "$browser/node_modules" || "$browser/package-lock.json" -nt "$browser/node_modules" ]]; then
  npm ci --prefix "$browser" --no-audit --no-fund
  touch "$browser/node_modules"
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNHOLT_SANITIZE=ON "$@"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
