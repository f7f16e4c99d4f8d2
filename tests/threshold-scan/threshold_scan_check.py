#!/usr/bin/python3
"""Black-and-white pages of the dynamic threshold through scanimage, over synthetic text pages.

  threshold_scan_check.py SYNTH_PAGE SCENARIO SHEETS DPI IMAGES LEAST_F [scanimage options...]

scanimage --batch writes IMAGES files per sheet: with 2 the first is the sheet's gray (PGM) or colour (PPM)
image, the last is always a PBM. pnmfile reports each PBM at the window's size (-x and -y; the width as
the window's, not cut to whole bytes); inside each document, less a margin of 1/16 inch, its black pixels match the ink mask
of the sheet's keywords with a pixel F-measure of at least LEAST_F ("-": sizes only).
"""
import os
import subprocess
import sys
import tempfile

from scan_batch_check import fail, read_pnm, scan_batch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "imaging", "threshold",
                                "tests"))
from dynamic_threshold_check import ink_mask, sheet_keywords  # noqa: E402
from synth_threshold_check import f_measure  # noqa: E402

FIRST_KIND = {"Gray": ("P5", "PGM"), "Color": ("P6", "PPM")}


def pnmfile_size(path):
    """(kind word, width, height) from pnmfile's line, e.g. "page1.pnm:\tPBM raw, 600 by 800"."""
    out = subprocess.run(["pnmfile", path], capture_output=True, text=True, check=True).stdout
    words = out.split(":", 1)[1].replace(",", " ").split()
    return words[0], int(words[words.index("by") - 1]), int(words[words.index("by") + 1])


def main():
    synth, scenario, sheets, dpi, images, least = sys.argv[1:7]
    options = sys.argv[7:]
    sheets, dpi, images = int(sheets), int(dpi), int(images)
    keywords = sheet_keywords(scenario)
    mode = options[options.index("--mode") + 1]
    size = {options[i]: float(options[i + 1]) for i in range(len(options) - 1) if options[i] in ("-x", "-y")}
    window = (int(size["-x"] / 25.4 * dpi), int(size["-y"] / 25.4 * dpi))
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, sheets * images, options)
        for n in range(1, sheets + 1):
            if images == 2:
                first = os.path.join(folder, "page%d.pnm" % (2 * n - 1))
                kind = read_pnm(first)[0]
                if kind != FIRST_KIND[mode][0]:
                    fail("sheet %d: first image is %s, not a %s" % (n, kind, FIRST_KIND[mode][1]))
            page = os.path.join(folder, "page%d.pnm" % (images * n))
            kind, width, height = pnmfile_size(page)
            if kind != "PBM":
                fail("sheet %d: last image is %s, not a PBM" % (n, kind))
            if (width, height) != window:
                fail("sheet %d: %d x %d, the window is %d x %d" % ((n, width, height) + window))
            if least == "-":
                print("sheet %d: %d x %d PBM" % (n, width, height))
                continue
            box, _, mask = ink_mask(synth, keywords[n], dpi, width, height, work)
            precision, recall, f = f_measure(page, mask, box, dpi // 16)
            print("sheet %d: %d x %d, precision %.3f recall %.3f F %.3f" % (n, width, height, precision, recall, f))
            if f < float(least):
                fail("sheet %d: F-measure %.3f below %s" % (n, f, least))


if __name__ == "__main__":
    main()
