#!/bin/bash
# check_format.sh SOURCE_DIR
# Every C and C++ file that git tracks is formatted as .clang-format says (one clang-format per core, each
# on a share of the files).
set -uo pipefail
src=$1
cd "$src" || exit 1
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
[ "${#files[@]}" -gt 0 ] || { echo "FAIL: no source files listed by git"; exit 1; }
cores=$(nproc)
share=$(( (${#files[@]} + cores - 1) / cores ))
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$cores" -n "$share" clang-format --dry-run -Werror; then
    echo "FAIL: run clang-format -i on the files named above"
    exit 1
fi
echo "${#files[@]} files formatted"
