#!/usr/bin/python3
"""Every option a frontend can set either is inactive or changes the page: for every source and mode of a
flatbed and duplex feeder whose sheets and glass all carry one page (a skewed document smaller than the
page, on the feeder's black background or the flatbed's dark lid, with text bars, colour patches, specks, a
screened and a shaded area), each active option is set in turn to the other values of its range until the
delivered image (its parameters or bytes) differs from the image at the defaults; the option is then set
back. The page at the defaults is scanned again at the end of each case.

  option_effect_check.py VSCAN_RUN     writes the page and the scenario, runs itself under vscan-run
  option_effect_check.py inside        the checks (under vscan-run)
"""
import ctypes
import hashlib
import os
import subprocess
import sys
import tempfile

import numpy as np

from sane_conformance_check import C_RANGE, C_WORD_LIST, Sane
from sane_ctypes import BOOL, BUTTON, GOOD, GROUP, STRING

SHEETS = 4000
DPI = 100
AREA = (60.0, 40.0)  # mm: 236 x 157 pixels at 100 dpi
SCAN_DPI = 300  # the device scans a 100 dpi window at 300 dpi (the backend reduces the page)
MODES = ["Color", "Gray", "Lineart"]
FEEDER_BACKGROUND = 0  # the feeder's black background behind the sheet
LID = 20  # the flatbed's dark lid around the document on the glass
# Options that are no image processing, with the reason; everything else must be inactive or act.
NOT_IMAGE = {
    "source": "an axis of the table", "mode": "an axis of the table",
    "powersaving": "a device setting", "powersaving-time": "a device setting", "poweroff": "a device setting",
    "poweroff-time": "a device setting", "prefeed": "a device setting", "prefeed-time": "a device setting",
    "eject-paper-opposite-side": "paper handling", "stop-eject-after-scan-length": "paper handling",
    "ultrasonic": "multiple-feed detection", "cachemode": "the driver's page cache",
    "cachemode-use-default": "the driver's page cache", "cachemode-value": "the driver's page cache",
    "device-status-codes": "how statuses are told",
    "blank-page-removal": "removes blank pages only (the blank-page scan checks)",
    "blank-page-threshold": "removes blank pages only (the blank-page scan checks)",
    "punch-hole-removal": "fills punch holes only (the punch-hole scan checks)",
    "preview": "a frontend's hint: one image a job",
    "additional-length-detection": "the device's paper length detection, not emulated",
    "center-alignment": "the window's place on the device, not emulated",
}
# Options found to do nothing in some cases, with those cases and the cause: the check fails on any other
# option or case, and on one of these that no longer shows (then it leaves this list).
KNOWN = {}


def make_page(path, width, height, scale, background):
    """The page of every sheet or of the glass: 8-bit RGB, as the virtual scanner sends it, WIDTH x HEIGHT
    pixels at the scan resolution, SCALE times the requested one, the document on BACKGROUND. The document
    is drawn at that scale; the screen's cells and the specks keep their size in scan pixels."""
    rng = np.random.default_rng(7)
    page = np.full((height, width, 3), background, np.uint8)  # to the page's edges
    y, x = np.mgrid[0:height, 0:width]
    k = scale
    # A white document turned by about 2 degrees, 14 requested pixels inside the window.
    u = (x - width / 2) * 0.9994 + (y - height / 2) * 0.0349
    v = -(x - width / 2) * 0.0349 + (y - height / 2) * 0.9994
    doc = (abs(u) < width / 2 - 14 * k) & (abs(v) < height / 2 - 14 * k)
    page[doc] = 236
    # Text bars, colour patches, a screen, a shade and specks on the document.
    for row in range(30 * k, 70 * k, 8 * k):
        page[row:row + 3 * k, 30 * k:130 * k] = (20, 20, 20)
    # Each patch at paper level in its own channel, so that dropping that channel takes it away.
    page[80 * k:100 * k, 30 * k:60 * k] = (236, 30, 30)
    page[80 * k:100 * k, 70 * k:100 * k] = (30, 236, 30)
    page[80 * k:100 * k, 110 * k:140 * k] = (30, 30, 236)
    screen = (((x // 2 + y // 2) % 2 == 0) & (y >= 30 * k) & (y < 70 * k) & (x >= 150 * k) & (x < 200 * k))
    page[screen] = 90
    shade = (y >= 110 * k) & (y < 135 * k) & (x >= 30 * k) & (x < 200 * k)
    page[shade] = (200 - (x[shade] // k - 30) // 4).astype(np.uint8)[:, None]
    specks = rng.integers(0, [height, width], size=(60 * k * k, 2))
    for sy, sx in specks:
        if doc[sy, sx] and not shade[sy, sx]:
            page[sy, sx] = 0
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(page.tobytes())


def outside(vscan_run):
    width, height = (round(mm * SCAN_DPI / 25.4) for mm in AREA)
    with tempfile.TemporaryDirectory() as folder:
        make_page(os.path.join(folder, "page.ppm"), width, height, SCAN_DPI // DPI, FEEDER_BACKGROUND)
        # On a black lid the image library's multi-document road takes the whole page for one document.
        make_page(os.path.join(folder, "glass.ppm"), width, height, SCAN_DPI // DPI, LID)
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "scenarios", "conformance.vscan")) as f:
            base = [line for line in f if not line.startswith("sheets")]
        scenario = os.path.join(folder, "effect.vscan")
        with open(scenario, "w") as f:
            f.writelines(base)
            f.write("glass glass.ppm\n")
            f.write("sheets %d\n" % SHEETS)
            for k in range(1, SHEETS + 1):
                f.write("sheet %d front=page.ppm rear=page.ppm\n" % k)
        run = subprocess.run([vscan_run, "--scenario", scenario, "--", sys.executable, os.path.abspath(__file__),
                              "inside"], check=False)
        sys.exit(run.returncode)


class Table:
    def __init__(self):
        self.sane = Sane("orlix")
        self.sane.init()
        self.sane.open()
        self.failures = []
        self.inert = {}  # option: the cases where it is active and no value changes the page

    def reopen(self, source, mode):
        """A handle of its own for each option: no setting of an earlier one stays behind."""
        self.sane.lib.sane_close(self.sane.handle)
        self.sane.open()
        self.setup(source, mode)

    def set(self, option, value):
        if isinstance(value, list):
            buffer = (ctypes.c_int * len(value))(*value)
            status, _ = self.sane.control(option, 1, buffer)
            return status
        return self.sane.set_value(option, value)[0]

    def setup(self, source, mode):
        s = self.sane
        for name, value in (("source", source), ("mode", mode), ("resolution", DPI), ("tl-x", 0.0),
                            ("tl-y", 0.0), ("br-x", AREA[0]), ("br-y", AREA[1])):
            s.set_named(name, value)

    def scan(self, baseline=None):
        """The first two images of a job (further images of the page, or the next sheet's): each its start
        status, parameters and the hash of its bytes; only the first where it already differs from the
        BASELINE's."""
        s = self.sane
        images = []
        for k in range(2):
            if baseline and images and images[k - 1] != baseline[k - 1]:
                break
            status = s.lib.sane_start(s.handle)
            if status != GOOD:
                images.append((status,))
                break
            p = s.parameters().key()
            digest = hashlib.sha1()
            chunk = ctypes.create_string_buffer(1 << 16)
            length = ctypes.c_int()
            while s.lib.sane_read(s.handle, chunk, len(chunk), ctypes.byref(length)) == GOOD:
                digest.update(chunk.raw[:length.value])
            images.append((GOOD, p, digest.hexdigest()))
        s.lib.sane_cancel(s.handle)
        return images

    def values(self, o, current):
        """The other values of the option's range, the ends first."""
        if o.type == BOOL:
            return [1 - current[0]]
        if o.type == STRING:
            return [v for v in o.strings if v != current]
        if o.words_count() > 1:  # a table: its inverse
            top = o.range[1] if o.range else 255
            return [[top - w for w in current]]
        if o.constraint_type == C_WORD_LIST:
            return [w for w in o.words if w != current[0]]
        if o.constraint_type == C_RANGE and o.range:
            low, high, _ = o.range
            return [w for w in (low, high, (low + high) // 2) if w != current[0]]
        return []

    def case(self, source, mode):
        where = "%s, %s" % (source, mode)
        self.reopen(source, mode)
        baseline = self.scan()
        if baseline[0][0] != GOOD:
            self.failures.append("%s: the page at the defaults: status %d" % (where, baseline[0][0]))
            return
        checked = acting = 0
        # Every option and its value at the defaults, read once from this handle: each trial below has a
        # handle of its own.
        table = []
        for index in range(1, len(self.sane.options())):
            o = self.sane.options()[index]
            if o.type in (GROUP, BUTTON) or not o.settable() or o.name in NOT_IMAGE:
                continue
            if o.name in ("resolution", "tl-x", "tl-y", "br-x", "br-y"):
                continue  # the page's own geometry: set for the table, and changing it changes the page
            status, value = self.sane.get(o)
            table.append((index, o, value.value.decode() if o.type == STRING else list(value)))
        for index, o, current in table:
            checked += 1
            changed = None
            for v in self.values(o, current):
                self.reopen(source, mode)
                if self.set(self.sane.options()[index], v) != GOOD:
                    self.failures.append("%s: %s: its value %r refused" % (where, o.name, v))
                    continue
                if self.scan(baseline) != baseline:
                    changed = v
                    break
            if changed is None:
                self.inert.setdefault(o.name if o.name != "color-dropout" else "color-dropout in " + mode,
                                      []).append(where)
            else:
                acting += 1
        self.reopen(source, mode)
        again = self.scan()
        if again != baseline:
            self.failures.append("%s: the page at the defaults differs after the table: %r, %r" % (where, again, baseline))
        print("%s: %d options active, %d change the page" % (where, checked, acting))


def inside():
    table = Table()
    sources = table.sane.by_name()["source"].strings
    for source in sources:
        for mode in MODES:
            table.case(source, mode)
    table.sane.lib.sane_close(table.sane.handle)
    table.sane.lib.sane_exit()
    for name, cases in sorted(table.inert.items()):
        if name in KNOWN and set(cases) <= set(KNOWN[name][0]):
            print("known: %s does nothing in %s (%s)" % (name, "; ".join(cases), KNOWN[name][1]))
        else:
            table.failures.append("%s is active and no value of its range changes the page in: %s"
                                  % (name, "; ".join(cases)))
    for name, (cases, _) in KNOWN.items():
        for where in cases:
            if where not in table.inert.get(name, []):
                table.failures.append("%s changes the page in %s now: that case leaves the list of known ones"
                                      % (name, where))
    for f in table.failures:
        print("FAIL: " + f)
    sys.exit(1 if table.failures else 0)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    inside() if sys.argv[1] == "inside" else outside(sys.argv[1])
