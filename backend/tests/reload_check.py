#!/usr/bin/python3
"""The backend loaded, used and unloaded twice in one process, under vscan-run on a feeder scenario.

  reload_check.py ROUNDS

Each round (python3-sane): sane_init, a small gray page scanned, sane_close, sane_exit. After sane_exit no
libusb event thread is left running (it would run in a library that may be unloaded next) and no driver
library is still mapped; every round scans its page."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_batch_check import fail  # noqa: E402

import sane  # noqa: E402


def thread_names():
    names = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/comm" % task, encoding="utf-8") as comm:
                names.append(comm.read().strip())
        except OSError:
            pass  # a thread that ended meanwhile
    return names


def mapped_drivers():
    with open("/proc/self/maps", encoding="utf-8") as maps:
        return sorted({line.split()[-1] for line in maps if "_x64.so" in line})


def main(rounds):
    for n in range(1, rounds + 1):
        sane.init()
        names = [d[0] for d in sane.get_devices() if d[0].startswith("orlix_adv:")]
        if len(names) != 1:
            fail("round %d: sane lists %r, expected one scanner" % (n, names))
        dev = sane.open(names[0])
        for option, value in (("source", "ADF Front"), ("mode", "Gray"), ("resolution", 300), ("br_x", 67.75),
                              ("br_y", 80.0)):
            setattr(dev, option, value)
        image = dev.scan()
        dev.close()
        sane.exit()
        left = [name for name in thread_names() if name.startswith("libusb")]
        if left:
            fail("round %d: threads %r still run after sane_exit" % (n, left))
        if mapped_drivers():
            fail("round %d: driver libraries still mapped after sane_exit: %r" % (n, mapped_drivers()))
        print("round %d: a %d x %d page, no libusb thread and no driver library left" % ((n,) + image.size))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        fail(__doc__)
    main(int(sys.argv[1]))
