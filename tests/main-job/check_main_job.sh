#!/bin/bash
# Runs the main job without a display and checks its page files.
#   check_main_job.sh RUN_MAIN_JOB BUILD_DIR OUT PAGES
set -euo pipefail
run=$1 build=$2 out=$3 pages=$4
rm -rf "$out"
output=$(env -u DISPLAY -u WAYLAND_DISPLAY "$run" "$build" "$out" 2>&1) || { echo "$output"; exit 1; }
echo "$output"
grep -q "^$pages pages in $out\$" <<<"$output" || { echo "FAIL: no line '$pages pages in $out'"; exit 1; }
for i in $(seq 1 "$pages"); do
    f=$(printf '%s/page-%03d.pnm' "$out" "$i")
    info=$(pnmfile "$f")
    grep -q "PGM raw, 2480 by 3507" <<<"$info" || { echo "FAIL: $info"; exit 1; }
done
[ ! -e "$(printf '%s/page-%03d.pnm' "$out" $((pages + 1)))" ] || { echo "FAIL: more than $pages pages"; exit 1; }
echo "ok"
