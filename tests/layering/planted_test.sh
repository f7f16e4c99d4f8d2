#!/usr/bin/env bash
# Plants includes of a higher floor into copies of the image library and the driver and expects the
# layering check to name each of them and nothing else.
# usage: planted_test.sh CHECKER SOURCE_DIR WORK_DIR
set -euo pipefail
checker=$1 src=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cp -r "$src/imaging" "$src/driver" "$work/"
printf '#include "contform/CFPContFormPaper.h"\n' > "$work/imaging/crop/PlantedContForm.cpp"
printf '#include "entries/InterfaceFrame.h"\n' > "$work/imaging/jpeg/PlantedEntries.h"
printf '#include "Memory.h"\n' > "$work/imaging/crop/PlantedNoFolder.cpp"
mkdir -p "$work/driver/pipes"
printf '#include "pipeline/CExtPipe.h"\n' > "$work/driver/pipes/PlantedPipeline.cpp"
# Until the driver's table has a row for pipes/, the copy gets one below pipeline/.
table=$work/driver/layers.txt
grep -q '^pipes:' "$table" || printf 'pipes: os log records transport\n' >> "$table"

failed=0
expect() {  # expect TREE LINE...: the check fails on TREE and prints exactly the lines given
    local tree=$1 got status=0
    shift
    got=$("$checker" "$work/$tree/layers.txt" "$work/$tree") || status=$?
    if [ "$status" -ne 1 ]; then
        echo "FAIL: the check of $tree exited with $status, not 1"
        failed=1
    fi
    if [ "$got" != "$(printf '%s\n' "$@")" ]; then
        printf 'FAIL: the check of %s printed\n%s\nnot\n' "$tree" "$got"
        printf '%s\n' "$@"
        failed=1
    fi
}
expect imaging \
    "$work/imaging/crop/PlantedContForm.cpp: includes \"contform/CFPContFormPaper.h\" (crop may include: $(sed -n 's/^crop: *//p' "$work/imaging/layers.txt"))" \
    "$work/imaging/crop/PlantedNoFolder.cpp: includes \"Memory.h\" without its folder (core)" \
    "$work/imaging/jpeg/PlantedEntries.h: includes \"entries/InterfaceFrame.h\" (jpeg may include: $(sed -n 's/^jpeg: *//p' "$work/imaging/layers.txt"))"
expect driver \
    "$work/driver/pipes/PlantedPipeline.cpp: includes \"pipeline/CExtPipe.h\" (pipes may include: $(sed -n 's/^pipes: *//p' "$table"))"
[ "$failed" -eq 0 ] && echo "every planted include refused"
exit "$failed"
