#!/usr/bin/python3
"""Lineart scans with the dynamic threshold over synthetic text pages, under vscan-run.

  dynamic_threshold_check.py SYNTH_PAGE SCENARIO SHEETS DPI [scanimage options...]

scanimage --batch writes one PBM per sheet of the window's size (-x and -y, its width not cut); inside
each document, less a margin of 1/16 inch, its black pixels match the ink mask that synth-page gives
for the sheet's keywords at the window's geometry with a pixel F-measure of at least 0.9.
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

from scan_batch_check import fail, read_pnm, scan_batch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "imaging", "threshold",
                                "tests"))
from synth_threshold_check import f_measure  # noqa: E402

LEAST_F = 0.9


def sheet_keywords(path):
    sheets = {}
    with open(path) as f:
        for line in f:
            words = shlex.split(line, comments=True)
            if len(words) >= 3 and words[0] == "sheet" and words[2].startswith("front=synth:"):
                sheets[int(words[1])] = words[2][len("front=synth:"):].split()
    return sheets


def ink_mask(synth, keywords, dpi, width, height, folder):
    page = os.path.join(folder, "truth.pgm")
    subprocess.run([synth] + keywords + ["--dpi", str(dpi), "--size", "%dx%dpx" % (width, height), "--mode",
                                          "gray8", "--out", page], capture_output=True, check=True)
    truth = json.load(open(page + ".json"))
    return truth["documents"][0]["box"], truth["width"], page[:-4] + ".ink.pgm"


def main():
    synth, scenario, sheets, dpi, options = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:]
    keywords = sheet_keywords(scenario)
    margin = dpi // 16
    # The window of -x and -y (mm) in pixels; black and white keeps its width.
    size = {options[i]: float(options[i + 1]) for i in range(len(options) - 1) if options[i] in ("-x", "-y")}
    window = (int(size["-x"] / 25.4 * dpi), int(size["-y"] / 25.4 * dpi))
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, sheets, options)
        for n in range(1, sheets + 1):
            kind, width, height, _ = read_pnm(os.path.join(folder, "page%d.pnm" % n), bitmap=True)
            if kind != "P4":
                fail("page %d is %s, not a PBM" % (n, kind))
            if (width, height) != window:
                fail("page %d: %d x %d, the window is %d x %d" % ((n, width, height) + window))
            box, _, mask = ink_mask(synth, keywords[n], dpi, width, height, work)
            page = os.path.join(folder, "page%d.pnm" % n)
            precision, recall, f = f_measure(page, mask, box, margin)
            print("page %d: %d x %d, precision %.3f recall %.3f F %.3f" % (n, width, height, precision, recall, f))
            if f < LEAST_F:
                fail("page %d: F-measure %.3f below %.2f" % (n, f, LEAST_F))


if __name__ == "__main__":
    main()
