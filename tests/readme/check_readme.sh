#!/bin/bash
# check_readme.sh SOURCE_DIR BUILD_DIR
# Runs the commands of the README's "Trying it by hand" section as written, in a fresh folder where
# build/run is this build tree, and checks what they print and the pages they write.
set -uo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

commands=$(awk '/^## Trying it by hand/ { on = 1; next } /^## / { on = 0 } on && /^    / { sub(/^    /, ""); print }' \
    "$src/README.md")
[ -n "$commands" ] || { echo "FAIL: no commands in the README's section"; exit 1; }
mkdir -p "$work/build"
ln -s "$build" "$work/build/run"
ln -s "$src/virtual-scanner" "$work/virtual-scanner"

printf '%s\n' "$commands" > "$work/commands.sh"
(cd "$work" && bash -e commands.sh) > "$work/out.txt" 2> "$work/err.txt" || fail "the commands ended with status $?"
cat "$work/out.txt"

grep -q "^device \`orlix_adv:libusb:[0-9]*:[0-9]*' is a ORLIX ModelDA Scanner$" "$work/out.txt" ||
    fail "scanimage -L did not list the virtual scanner"
grep -q "('orlix_adv:libusb:[0-9]*:[0-9]*', 'ORLIX', 'ModelDA'" "$work/out.txt" ||
    fail "python3-sane did not list the virtual scanner"
if grep -q "rounded value" "$work/err.txt"; then
    echo "note: scanimage rounded an option value"
fi

# head line of pnmfile for a page: "<file>:	<kind>, W by H  maxval 255"
info() { "$@" 2>/dev/null | pnmfile 2>/dev/null | sed 's/^[^:]*:[[:space:]]*//'; }
expect_page() {
    local what=$1 got=$2 expected=$3
    [ "$got" = "$expected" ] || fail "$what is '$got', expected '$expected'"
}
expect_page page.png "$(info pngtopnm "$work/page.png")" "PPM raw, 2480 by 3507  maxval 255"
for i in $(seq 1 10); do
    expect_page "side-$i.jpg" "$(info djpeg "$work/side-$i.jpg")" "PGM raw, 2480 by 3507  maxval 255"
done
[ ! -e "$work/side-11.jpg" ] || fail "more than ten sides from five duplex sheets"
for i in 1 2; do
    expect_page "sheet-$i.pnm" "$(info cat "$work/sheet-$i.pnm")" "PGM raw, 2480 by 3507  maxval 255"
done
[ ! -e "$work/sheet-3.pnm" ] || fail "a third page from a scenario of two sheets"

if [ "$failures" -ne 0 ]; then
    echo "--- stderr of the commands"
    cat "$work/err.txt"
    exit 1
fi
echo "README commands passed"
