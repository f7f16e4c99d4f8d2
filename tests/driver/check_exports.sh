#!/bin/sh
# Fails unless the dynamic symbols a library defines are exactly the names of its version script.
set -eu
library=$1
map=$2
exported=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort)
listed=$(sed -n '/global:/,/local:/p' "$map" | sed -e '/global:/d' -e '/local:/d' -e 's/[[:space:];]//g' | sed '/^$/d' | sort)
if [ "$exported" != "$listed" ]; then
    echo "exports of $library differ from $map:"
    printf '%s\n' "$listed" >"${TMPDIR:-/tmp}/listed.$$"
    printf '%s\n' "$exported" | diff "${TMPDIR:-/tmp}/listed.$$" - || true
    rm -f "${TMPDIR:-/tmp}/listed.$$"
    exit 1
fi
echo "$(printf '%s\n' "$exported" | wc -l) names, as listed"
