#!/bin/sh
# Fails unless the driver library links the USB library named (libusb-0.1 or libusb-1.0) and not
# the other, and calls into it: its undefined dynamic symbols name the library's functions.
#   check_usb_library.sh LIBRARY 0.1|1.0
set -eu
library=$1
want=$2
case "$want" in
    0.1) other=1.0; calls='^usb_bulk_read$' ;;
    1.0) other=0.1; calls='^libusb_bulk_transfer$' ;;
    *) echo "usage: $0 LIBRARY 0.1|1.0"; exit 2 ;;
esac
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
printf '%s\n' "$needed" | grep -q "^libusb-$want\\.so" || { echo "FAIL: $library does not need libusb-$want"; exit 1; }
if printf '%s\n' "$needed" | grep -q "^libusb-$other\\.so"; then
    echo "FAIL: $library needs libusb-$other"
    exit 1
fi
nm -D --undefined-only "$library" | awk '{print $NF}' | grep -q "$calls" || { echo "FAIL: $library calls no libusb-$want transfer"; exit 1; }
ldd "$library" | grep -q "libusb-$want" || { echo "FAIL: ldd finds no libusb-$want for $library"; exit 1; }
echo "$library: libusb-$want, not libusb-$other"
