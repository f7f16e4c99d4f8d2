#!/bin/bash
# check_format.sh SOURCE_DIR
# Every C and C++ file that git tracks is formatted as .clang-format says (one clang-format per core, each
# taking the next 40 files, largest first, so that the cores finish together).
set -uo pipefail
src=$1
cd "$src" || exit 1
mapfile -d '' -t listed < <(git ls-files -z '*.c' '*.cpp' '*.h')
[ "${#listed[@]}" -gt 0 ] || { echo "FAIL: no source files listed by git"; exit 1; }
mapfile -d '' -t files < <(printf '%s\0' "${listed[@]}" | xargs -0 stat --printf '%s\t%n\0' | sort -z -rn | cut -z -f2-)
[ "${#files[@]}" -eq "${#listed[@]}" ] || { echo "FAIL: some listed files can't be read"; exit 1; }
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 40 clang-format --dry-run -Werror; then
    echo "FAIL: run clang-format -i on the files named above"
    exit 1
fi
echo "${#files[@]} files formatted"
