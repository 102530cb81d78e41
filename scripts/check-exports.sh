#!/usr/bin/env bash
# check-exports.sh LIB LIST: the dynamic symbols LIB defines are exactly the names in LIST.
set -euo pipefail
lib=$1 list=$2
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort -u)
expected=$(grep -v '^\s*\(#\|$\)' "$list" | sort -u)
if [[ "$actual" != "$expected" ]]; then
    echo "exports of $lib differ from $list:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "exports of $(basename "$lib") match ($(echo "$actual" | wc -l) names)"
