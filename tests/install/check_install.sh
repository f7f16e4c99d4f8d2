#!/bin/bash
# check_install.sh BUILD_DIR MODELS_TSV
# Installs the build into a DESTDIR, checks the file list, the desktop entry and the udev rule, and that
# uninstalling removes everything again.
set -uo pipefail
build=$1
models=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR=$dest cmake --install "$build" >/dev/null || fail "cmake --install"

expected="/etc/sane.d/dll.d/orlix_adv
/etc/udev/rules.d/60-orlixscan.rules
/opt/OrlixScan/bin/OrlixScan
/opt/OrlixScan/help/index.html
/opt/printer/orlix/main/ocrlib/libDSEngine.so
/opt/printer/orlix/main/ocrlib/libpocketengine.so
/opt/printer/orlix/main/ocrlib/nc.bin
/opt/printer/orlix/main/ocrlib/nc.dic
/opt/printer/orlix/main/ocrlib/nc.param
/opt/printer/orlix/main/orlixconfig/
/usr/lib/x86_64-linux-gnu/sane/libsane-orlix_adv.so.1
/usr/lib/x86_64-linux-gnu/sane/libsane-orlix_adv.so.1.0.300
/usr/local/etc/sane.d/DeviceList_orlix.conf
/usr/local/etc/sane.d/DriverInfo_halvyne.conf
/usr/local/lib64/sane/ModelAE_x64.so.1.0
/usr/local/lib64/sane/ModelBI_x64.so.1.0
/usr/local/lib64/sane/ModelBO_x64.so.1.0
/usr/local/lib64/sane/ModelCL_x64.so.1.0
/usr/local/lib64/sane/ModelCV_x64.so.1.0
/usr/local/lib64/sane/ModelCX_x64.so.1.0
/usr/local/lib64/sane/ModelDA_x64.so.1.0
/usr/local/lib64/sane/ModelDB_x64.so.1.0
/usr/local/lib64/sane/ModelIR_x64.so.1.0
/usr/local/lib64/sane/ModelJA_x64.so.1.0
/usr/local/lib64/sane/ModelKA_x64.so.1.0
/usr/local/lib64/sane/ModelKB_x64.so.1.0
/usr/local/lib64/sane/ModelKC_x64.so.1.0
/usr/local/lib64/sane/libLumetra.so_x64_1.0_orlix
/usr/share/applications/orlixscan.desktop
/usr/share/icons/hicolor/scalable/apps/orlixscan.svg"
# Files, and folders with nothing in them (the configuration folder), relative to DESTDIR.
actual=$(cd "$dest" && { find . -type f -o -type l; find . -type d -empty -printf '%p/\n'; } | sed 's/^\.//' | sort)
if [ "$actual" != "$expected" ]; then
    fail "installed files differ:"
    diff <(echo "$expected") <(echo "$actual")
fi

mode=$(stat -c %a "$dest/opt/printer/orlix/main/orlixconfig" 2>/dev/null)
[ "$mode" = 1777 ] || fail "configuration folder mode is '$mode', expected 1777"
[ -x "$dest/opt/OrlixScan/bin/OrlixScan" ] || fail "the program is not executable"
desktop-file-validate "$dest/usr/share/applications/orlixscan.desktop" || fail "desktop entry"
grep -qx "Exec=/opt/OrlixScan/bin/OrlixScan" "$dest/usr/share/applications/orlixscan.desktop" ||
    fail "the desktop entry does not start the installed program"
grep -qx "orlix_adv" "$dest/etc/sane.d/dll.d/orlix_adv" || fail "dll.d entry"

# The rule: one line per model of the table, each matching the model's USB device and tagging it for the
# user at the seat (uaccess is applied by 73-seat-late, so the rule must sort before it).
rule=$dest/etc/udev/rules.d/60-orlixscan.rules
line_re='^SUBSYSTEM=="usb", ENV\{DEVTYPE\}=="usb_device", ATTR\{idVendor\}=="([0-9a-f]{4})", ATTR\{idProduct\}=="([0-9a-f]{4})", ENV\{libsane_matched\}="yes", TAG\+="uaccess"$'
rule_ids=""
while IFS= read -r line; do
    case "$line" in "#"* | "") continue ;; esac
    if [[ $line =~ $line_re ]]; then
        rule_ids+="${BASH_REMATCH[1]}:${BASH_REMATCH[2]}"$'\n'
    else
        fail "rule line not understood: $line"
    fi
done < "$rule"
table_ids=$(awk -F'\t' '!/^#/ && NF == 10 { print tolower(substr($2, 3)) ":" tolower(substr($3, 3)) }' "$models" | sort)
[ -n "$table_ids" ] || fail "no models in $models"
[ "$(printf '%s' "$rule_ids" | sort)" = "$table_ids" ] || fail "rule IDs '$rule_ids' differ from the table '$table_ids'"
[[ "$(basename "$rule")" < "73" ]] || fail "the rule sorts after 73-seat-late.rules"

DESTDIR=$dest cmake --build "$build" --target uninstall >/dev/null || fail "uninstall"
# Nothing the installation made stays: no file, and no folder (the destination was empty).
left=$(cd "$dest" && find . -mindepth 1)
[ -z "$left" ] || fail "left after uninstall: $left"

# A configuration folder that holds a user's file stays, with the file.
DESTDIR=$dest cmake --install "$build" >/dev/null || fail "second cmake --install"
touch "$dest/opt/printer/orlix/main/orlixconfig/USR_LOG.txt"
DESTDIR=$dest cmake --build "$build" --target uninstall >/dev/null || fail "second uninstall"
left=$(cd "$dest" && find . -type f -o -type l)
[ "$left" = "./opt/printer/orlix/main/orlixconfig/USR_LOG.txt" ] || fail "left after the second uninstall: $left"
# Once the file is gone, the next uninstall removes the folders that held it.
rm -f "$dest/opt/printer/orlix/main/orlixconfig/USR_LOG.txt"
DESTDIR=$dest cmake --build "$build" --target uninstall >/dev/null || fail "third uninstall"
left=$(cd "$dest" && find . -mindepth 1)
[ -z "$left" ] || fail "left after the third uninstall: $left"

[ "$failures" -eq 0 ] && echo "install checks passed"
exit $((failures > 0))
