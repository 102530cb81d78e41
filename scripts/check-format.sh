#!/usr/bin/env bash
# check-format.sh [FILE...]: the C and C++ sources (all tracked ones when no file is named)
# match the repository's .clang-format under clang-format 14. Lists the files that differ and
# exits 1 when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null; then
    echo "check-format: $formatter not found" >&2
    exit 2
fi
if [[ $# -gt 0 ]]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
fi
# Batches of files, as many batches at a time as there are cores: one process per file, one at a
# time, takes minutes. A batch names each file that differs in its warnings ("FILE:LINE:COL: ...");
# a batch that fails without naming one (an unreadable file) counts all its files.
check_batch='
out=$("$0" --style=file --dry-run --Werror "$@" 2>&1 >/dev/null)
status=$?
named=$(printf "%s\n" "$out" | sed -n "s/^\(.*\):[0-9][0-9]*:[0-9][0-9]*: .*/\1/p" | sort -u)
if [ "$status" -ne 0 ] && [ -z "$named" ]; then printf "%s\n" "$@"; elif [ -n "$named" ]; then printf "%s\n" "$named"; fi
'
mapfile -t differ < <(printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "$(nproc)" sh -c "$check_batch" "$formatter" | sort -u)
if [[ ${#differ[@]} -gt 0 ]]; then
    echo "check-format: ${#differ[@]} of ${#files[@]} files differ from .clang-format (fix: $formatter -i FILE):"
    printf '    %s\n' "${differ[@]}"
    exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
