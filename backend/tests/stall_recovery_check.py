#!/usr/bin/python3
"""A stalled endpoint fails its scan and leaves the scanner usable, under vscan-run on a scenario whose first
image read stalls (the virtual scanner keeps an endpoint halted until the host clears it).

  stall_recovery_check.py STATUS

In one process (python3-sane: the backend and driver stay loaded) the first scan of a small gray page ends
with an error naming STATUS, and a second scan after opening the scanner again delivers its page; then a
new process (scanimage) scans a page too."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_batch_check import fail, listed_device  # noqa: E402

import sane  # noqa: E402

SMALL_PAGE = {"source": "ADF Front", "mode": "Gray", "resolution": 300, "br_x": 67.75, "br_y": 80.0}


def scan_once(name):
    """Opens NAME, scans one page and closes it: the page, or the error's text."""
    try:
        dev = sane.open(name)
    except sane._sane.error as error:
        return "sane_open: %s" % error
    try:
        for option, value in SMALL_PAGE.items():
            setattr(dev, option, value)
        return dev.scan()
    except sane._sane.error as error:
        return str(error)
    finally:
        dev.close()


def main(status):
    name = listed_device()
    sane.init()
    try:
        first = scan_once(name)
        if not isinstance(first, str) or status not in first:
            fail("the first scan gave %r, expected an error naming %r" % (first, status))
        print("first scan: %s" % first)
        second = scan_once(name)
        if isinstance(second, str):
            fail("the second scan in the same process failed: %s" % second)
        print("second scan in the same process: %d x %d" % second.size)
    finally:
        sane.exit()
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "third.pnm")
        out = subprocess.run(["scanimage", "-d", name, "--format=pnm", "-o", page, "--source", "ADF Front",
                              "--mode", "Gray", "--resolution", "300", "-x", "67.75", "-y", "80"],
                             capture_output=True, text=True, check=False)
        if out.returncode != 0 or not os.path.getsize(page):
            fail("the scan in a new process failed (%d): %s" % (out.returncode, out.stderr))
    print("third scan in a new process: a page")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        fail(__doc__)
    main(sys.argv[1])
