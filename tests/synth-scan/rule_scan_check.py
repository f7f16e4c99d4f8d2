#!/usr/bin/python3
"""A scanimage page of a rule and corner marks at known inches, under vscan-run.

  rule_scan_check.py SCENARIO DPI DEVICE_XDPI DEVICE_YDPI [scanimage options...]

scanimage at DPI over the page from its top left: the device's page truth says the window's resolutions
DEVICE_XDPI across and DEVICE_YDPI down, with the height, the top-left mark and the rule at them; in
the scanned page (DPI both ways) the rule's dark rows and the mark's centre lie at their inches times DPI.
"""
import os
import sys
import tempfile

from scan_batch_check import fail, read_pnm, scan_batch
from synth_scan_check import scenario_pages, truth_and_ends

MARK = (0.75, 0.75)  # inches
RULE = (1.0, 3.0, 1.5, 1.6)  # x0, x1, y0, y1 inches
PAGE = (4.0, 4.0)


def near(what, value, want, limit):
    if abs(value - want) > limit:
        fail("%s is %.3f, expected %.3f (within %.3f)" % (what, value, want, limit))


def main(scenario, dpi, xdpi, ydpi, options):
    name, _ = scenario_pages(scenario)
    with tempfile.TemporaryDirectory() as folder:
        scan_batch(folder, 1, ["--resolution", str(dpi), "-x", "%.2f" % (PAGE[0] * 25.4),
                               "-y", "%.2f" % (PAGE[1] * 25.4), "--mode", "Gray"] + options)
        kind, width, height, pixels = read_pnm(os.path.join(folder, "page1.pnm"))
        truths, _ = truth_and_ends(name)
        truth = truths.get((1, "front"))
        if truth is None:
            fail("the device's journal has no truth of the page")
        if (truth["dpi"], truth["ydpi"]) != (xdpi, ydpi):
            fail("the device rendered at %s x %s dpi, the window asked %d x %d"
                 % (truth["dpi"], truth["ydpi"], xdpi, ydpi))
        near("the device's lines", truth["height"], PAGE[1] * ydpi, 1)
        doc = truth["documents"][0]
        near("the truth's mark y", doc["marks"][0][1], MARK[1] * ydpi, 1e-3)
        near("the truth's rule top", doc["blocks"][0]["box"][1], RULE[2] * ydpi, 1e-3)
        near("the truth's rule foot", doc["blocks"][0]["box"][3], RULE[3] * ydpi, 1e-3)

        near("the scanned page's height", height, PAGE[1] * dpi, 1)
        at = lambda x, y: pixels[y * width + x]
        column = int(2.0 * dpi)
        # Inside the document (0.5 to 3.5 in down), off its dark background.
        dark = [y for y in range(int(0.6 * dpi), min(height, int(3.4 * dpi))) if at(column, y) < 128]
        if not dark:
            fail("no rule in column %d of the scanned page" % column)
        near("the rule's first dark line", dark[0], RULE[2] * dpi, 1.5)
        near("the rule's dark lines", len(dark), (RULE[3] - RULE[2]) * dpi, 2)
        if dark != list(range(dark[0], dark[-1] + 1)):
            fail("the rule's dark lines are not one run: %r" % dark)
        mark = [(x, y) for y in range(int((MARK[1] - 0.1) * dpi), int((MARK[1] + 0.1) * dpi))
                for x in range(int((MARK[0] - 0.1) * dpi), int((MARK[0] + 0.1) * dpi)) if at(x, y) < 128]
        if not mark:
            fail("no mark near (%.2f, %.2f) in" % MARK)
        near("the mark's centre x", sum(p[0] + 0.5 for p in mark) / len(mark), MARK[0] * dpi, 1)
        near("the mark's centre y", sum(p[1] + 0.5 for p in mark) / len(mark), MARK[1] * dpi, 1)
        print("%d dpi from the device's %d x %d: %d x %d, rule on lines %d-%d, mark at (%.1f, %.1f)"
              % (dpi, xdpi, ydpi, width, height, dark[0], dark[-1],
                 sum(p[0] + 0.5 for p in mark) / len(mark), sum(p[1] + 0.5 for p in mark) / len(mark)))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        fail("usage: rule_scan_check.py SCENARIO DPI DEVICE_XDPI DEVICE_YDPI [scanimage options...]")
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:])
