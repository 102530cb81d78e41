#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build, the
# sanitizer build (ASan + UBSan) and the bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan

if [[ -f tests/fuzz/CMakeLists.txt ]]; then
    cmake --preset fuzz
    cmake --build --preset fuzz -j "$jobs" --target fuzz_targets
    ctest --preset fuzz
fi

# Formatting last, so that a drift does not hide the test results.
bash scripts/check-format.sh
