#!/usr/bin/env bash
# run-clang-tidy.sh [REGEX]: clang-tidy 14 with the repository's .clang-tidy over the sources in
# build/default/compile_commands.json (configure the default preset first), or over those whose
# path matches REGEX. Slow (minutes over the whole tree), so CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
if [[ ! -f $build/compile_commands.json ]]; then
    echo "run-clang-tidy: configure first (cmake --preset default)" >&2
    exit 2
fi
# Generated sources (chip table, routine images) and the build tree are not ours to lint.
filter=${1:-"^$PWD/(platform|chipdb|probe|routines|targets|imagefile|proglib|cli|gui|bench|sim|tests)/.*\\.(c|cpp)$"}
run-clang-tidy-14 -quiet -p "$build" -j "${QZ_TIDY_JOBS:-4}" "$filter"
