#!/usr/bin/python3
"""The region-classifying threshold (BW.Mode 10) against the dynamic threshold on synthetic pages.

  synth_scaneye2_check.py SYNTH_PAGE THRESHOLD_PAGE

Text pages over flat colour blocks, tinted bands and photo areas at 150, 300 and 600 dpi, gray and colour,
are thresholded by the harness with BW.Mode 10 and with BW.Mode 1; inside the document the pixel F-measure
against the ink mask of mode 10 must lie within 0.05 of mode 1's (or above it).
"""
import json
import os
import sys
import tempfile

from synth_threshold_check import f_measure, fail, read_pnm, run

CONTENT = "text=latin margin=0.2 lines=10"
PAGES = [
    (150, "size=4x3 doc=3.4x2.4 offset=0.3x0.3 background=20 noise=3 seed=11 mode=gray8 "
          "block=0.3x0.3,1.2x0.7,190 tintband=1.3,0.5,215"),
    (300, "size=4x3 doc=3x2 offset=0.5x0.5 background=128 noise=5 seed=12 mode=gray8 "
          "block=0.4x0.4,1x0.6,170 block=1.8x0.9,0.9x0.5,205 tintband=1.5,0.3,200"),
    (300, "size=4x3 doc=3x2 offset=0.5x0.5 background=250 noise=4 seed=13 mode=rgb8 paper=235,230,215 "
          "photo=2.1x1.2,0.7x0.6 tintband=0.5,0.4,215,225,240"),
    (600, "size=2.5x2 doc=2x1.5 offset=0.25x0.25 background=60 noise=6 seed=14 mode=gray8 "
          "block=0.3x0.3,0.8x0.4,185 tintband=0.9,0.3,210"),
    (150, "size=4x3 doc=3.4x2.4 offset=0.3x0.3 background=250 noise=5 seed=15 mode=rgb8 "
          "photo=2.2x1.3,0.9x0.8 block=0.3x0.5,1x0.5,200,220,200"),
    (600, "size=2.5x2 doc=2x1.5 offset=0.25x0.25 background=128 noise=4 seed=16 mode=rgb8 "
          "tintband=0.2,0.4,240,215,215 photo=1.3x0.9,0.5x0.4"),
]
LEAST_BELOW = 0.05


def main():
    synth, harness = sys.argv[1], sys.argv[2]
    worst = 1.0
    with tempfile.TemporaryDirectory() as folder:
        for n, (dpi, keywords) in enumerate(PAGES):
            page = os.path.join(folder, "page%d.pnm" % n)
            run([synth, "dpi=%d" % dpi] + keywords.split() + CONTENT.split() + ["--out", page])
            truth = json.load(open(page + ".json"))
            box = truth["documents"][0]["box"]
            mask = page[:-4] + ".ink.pgm"
            scores = {}
            for mode in (10, 1):
                out = os.path.join(folder, "page%d-%d.pbm" % (n, mode))
                run([harness, page, out, str(dpi), "20", "0", str(mode)])
                kind, width, height, _ = read_pnm(out)
                if (kind, width, height) != ("P4", truth["width"] // 8 * 8, truth["height"]):
                    fail("page %d mode %d: %s %d x %d for a page of %d x %d" %
                         (n, mode, kind, width, height, truth["width"], truth["height"]))
                scores[mode] = f_measure(out, mask, box, dpi // 16)
            p, r, f = scores[10]
            print("page %d (%d dpi): mode 10 precision %.3f recall %.3f F %.3f, mode 1 F %.3f" %
                  (n, dpi, p, r, f, scores[1][2]))
            worst = min(worst, f - scores[1][2])
            if f < scores[1][2] - LEAST_BELOW:
                fail("page %d: mode 10 F-measure %.3f more than %.2f below mode 1's %.3f" %
                     (n, f, LEAST_BELOW, scores[1][2]))
    print("largest shortfall against mode 1: %.3f" % -worst)


if __name__ == "__main__":
    main()
