#!/usr/bin/env bash
# Installs what is missing, then builds and tests in phases: the normal build with every suite
# (the slow end-to-end sessions and the install check included), the sanitizer build (ASan +
# UBSan) with the unit and fast simulator suites, and the bounded fuzz runs. Prints each
# phase's duration at the end, also when a phase fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

times=()
current=""
started=$SECONDS
report() {
    local status=$?
    [[ -n $current ]] && times+=("$(printf '%-22s %5d s  FAILED' "$current" $((SECONDS - started)))")
    echo "---- phase times"
    printf '%s\n' "${times[@]}"
    printf '%-22s %5d s\n' "total" "$SECONDS"
    exit "$status"
}
trap report EXIT
# phase NAME COMMAND...: runs COMMAND and records how long it took.
phase() {
    current=$1
    started=$SECONDS
    shift
    "$@"
    times+=("$(printf '%-22s %5d s' "$current" $((SECONDS - started)))")
    current=""
}

phase "packages" bash scripts/install-deps.sh

phase "default: configure" cmake --preset default
phase "default: build" cmake --build --preset default -j "$jobs"
phase "default: tests" ctest --preset default -j "$jobs"
# CI's disk is shared: the sanitizer build needs the room more than the finished normal build.
if [[ ${CI:-} == true ]]; then
    rm -rf build/default
fi

phase "asan: configure" cmake --preset asan
phase "asan: build" cmake --build --preset asan -j "$jobs"
phase "asan: tests" ctest --preset asan -j "$jobs"

if [[ -f tests/fuzz/CMakeLists.txt ]]; then
    phase "fuzz: configure" cmake --preset fuzz
    phase "fuzz: build" cmake --build --preset fuzz -j "$jobs" --target fuzz_targets
    phase "fuzz: runs" ctest --preset fuzz -j "$jobs"
fi

# Formatting last, so that a drift does not hide the test results.
bash scripts/check-format.sh
