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
differ=()
for file in "${files[@]}"; do
    if ! "$formatter" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
        differ+=("$file")
    fi
done
if [[ ${#differ[@]} -gt 0 ]]; then
    echo "check-format: ${#differ[@]} of ${#files[@]} files differ from .clang-format (fix: $formatter -i FILE):"
    printf '    %s\n' "${differ[@]}"
    exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
