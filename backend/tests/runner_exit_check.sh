#!/bin/sh
# vscan-run whose command exits while the scanimage it started still reads a page: vscan-run ends with the
# command's status and without a sanitizer report, RUNS times.
#   runner_exit_check.sh VSCAN_RUN SCENARIO RUNS
set -u
run=$1 scenario=$2 runs=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cat > "$work/command.sh" <<'END'
name=${VSCAN_DEVICES%%=*}
scanimage -d "orlix_adv:libusb:${VSCAN_DEVICES#*=}" --source "ADF Duplex" --mode Color --resolution 600 \
    -x 210 -y 297 --batch="$1/page%d.pnm" > /dev/null 2>&1 &
echo $! > "$1/pid"
# The command ends once the feeder has started the sheet.
until grep -q "note=sheet-start" "$VSCAN_JOURNAL_DIR/$name.journal" 2> /dev/null; do sleep 0.02; done
exit 0
END
k=1
while [ $k -le "$runs" ]; do
    # A runner that faults may hang in its report: each run has a limit.
    timeout 300 "$run" --scenario "$scenario" -- sh "$work/command.sh" "$work" > "$work/out" 2>&1
    status=$?
    # The left scanimage ends on its own once its device is gone.
    pid=$(cat "$work/pid")
    while kill -0 "$pid" 2> /dev/null; do sleep 0.05; done
    if [ $status -ne 0 ] || grep -q Sanitizer "$work/out"; then
        echo "FAIL: run $k: vscan-run exited with $status"
        cat "$work/out"
        exit 1
    fi
    echo "run $k: vscan-run ended cleanly"
    k=$((k + 1))
done
