#!/usr/bin/python3
"""The region-classifying threshold (BW.Mode 10) on pages scanned through scanimage.

  scaneye2_scan_check.py SYNTH_PAGE THRESHOLD_PAGE SCENARIO SHEETS DPI LEAST_F [scanimage options...]

scanimage --batch writes one gray (PGM) or colour (PPM) page per sheet; the harness binarises each through
lThreshold with BW.Mode 10 and with BW.Mode 1. Inside each document, less a margin of 1/16 inch, the black
pixels of mode 10 match the ink mask of the sheet's keywords with a pixel F-measure of at least LEAST_F and
at most 0.05 below mode 1's.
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


def main():
    synth, harness, scenario, sheets, dpi, least = sys.argv[1:7]
    options = sys.argv[7:]
    sheets, dpi, least = int(sheets), int(dpi), float(least)
    keywords = sheet_keywords(scenario)
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, sheets, options)
        for n in range(1, sheets + 1):
            page = os.path.join(folder, "page%d.pnm" % n)
            kind, width, height, _ = read_pnm(page)
            if kind not in ("P5", "P6"):
                fail("sheet %d: %s, not a gray or colour page" % (n, kind))
            box, _, mask = ink_mask(synth, keywords[n], dpi, width, height, work)
            scores = {}
            for mode in (10, 1):
                out = os.path.join(work, "sheet%d-%d.pbm" % (n, mode))
                subprocess.run([harness, page, out, str(dpi), "20", "0", str(mode)], capture_output=True, check=True)
                scores[mode] = f_measure(out, mask, box, dpi // 16)
            precision, recall, f = scores[10]
            print("sheet %d: %d x %d, mode 10 precision %.3f recall %.3f F %.3f, mode 1 F %.3f" %
                  (n, width, height, precision, recall, f, scores[1][2]))
            if f < least:
                fail("sheet %d: F-measure %.3f below %.2f" % (n, f, least))
            if f < scores[1][2] - 0.05:
                fail("sheet %d: F-measure %.3f more than 0.05 below mode 1's %.3f" % (n, f, scores[1][2]))


if __name__ == "__main__":
    main()
