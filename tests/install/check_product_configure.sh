#!/bin/bash
# check_product_configure.sh SOURCE_DIR
# The product alone (make install) configures and generates without the packages that only the tests, the
# virtual scanner and the benchmarks use: CMake is told to find none of them.
set -uo pipefail
src=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
args=(-DORLIX_TESTS=OFF -DORLIX_DEV_TOOLS=OFF -DCMAKE_BUILD_TYPE=Release)
for package in JPEG TIFF GTest benchmark OpenSSL; do
    args+=("-DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON")
done
if ! cmake -S "$src" -B "$tree" -G Ninja "${args[@]}" > "$tree.log" 2>&1; then
    cat "$tree.log"
    echo "FAIL: the product alone needs a package of the tests or tools"
    rm -f "$tree.log"
    exit 1
fi
rm -f "$tree.log"
echo "the product configures without the tests' packages"
