#!/bin/bash
# check_format.sh SOURCE_DIR
# Every C and C++ file that git tracks is formatted as .clang-format says.
set -uo pipefail
src=$1
cd "$src" || exit 1
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
[ "${#files[@]}" -gt 0 ] || { echo "FAIL: no source files listed by git"; exit 1; }
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "FAIL: run clang-format -i on the files named above"
    exit 1
fi
echo "${#files[@]} files formatted"
