#!/usr/bin/python3
"""Unplug cycles leave the scanning process's memory where the first one left it, under vscan-run on a
feeder scenario, with the backend, driver and image library of an unsanitised build (a sanitizer's own
bookkeeping grows by far more a cycle than the bound).

  unplug_rss_check.py CYCLES BOUND_KB

In one process (python3-sane: the backend stays loaded) each cycle opens the scanner at its address of the
moment, scans a small gray page, unplugs it, closes the handle and plugs it in again (a new address, the
feeder full). The resident size after the last cycle stays within BOUND_KB of the one after the first."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_batch_check import control, fail  # noqa: E402

import sane  # noqa: E402

SMALL_PAGE = (("source", "ADF Front"), ("mode", "Gray"), ("resolution", 300), ("br_x", 67.75), ("br_y", 80.0))


def resident_kb():
    """VmRSS of this process in kB."""
    with open("/proc/self/status", encoding="utf-8") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    fail("no VmRSS in /proc/self/status")
    return 0


def cycle(n, scanner):
    """One open, scan, unplug, close and plug of SCANNER (vscan-run's name of it)."""
    names = [d[0] for d in sane.get_devices() if d[0].startswith("orlix_adv:")]
    if len(names) != 1:
        fail("cycle %d: sane lists %r, expected one scanner" % (n, names))
    dev = sane.open(names[0])
    try:
        for option, value in SMALL_PAGE:
            setattr(dev, option, value)
        size = dev.scan().size
    finally:
        if not control("unplug " + scanner):
            fail("cycle %d: the scanner was not unplugged" % n)
        dev.close()
    if not control("plug " + scanner):
        fail("cycle %d: the scanner was not plugged in again" % n)
    return size


def main(cycles, bound_kb):
    scanner = os.environ.get("VSCAN_DEVICES", "").split(",")[0].split("=")[0]
    sane.init()
    try:
        sizes = []
        for n in range(1, cycles + 1):
            size = cycle(n, scanner)
            sizes.append(resident_kb())
            print("cycle %d: a %d x %d page, VmRSS %d kB" % ((n,) + size + (sizes[-1],)))
    finally:
        sane.exit()
    growth = sizes[-1] - sizes[0]
    print("growth after the first cycle: %d kB in %d cycles (bound %d kB)" % (growth, cycles - 1, bound_kb))
    if growth > bound_kb:
        fail("VmRSS grew by %d kB from the first cycle to the last, more than %d kB" % (growth, bound_kb))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        fail(__doc__)
    main(int(sys.argv[1]), int(sys.argv[2]))
