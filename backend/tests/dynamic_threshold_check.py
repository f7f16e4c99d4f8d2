#!/usr/bin/python3
"""Lineart scans with the dynamic threshold over synthetic text pages, under vscan-run.

  dynamic_threshold_check.py SYNTH_PAGE SCENARIO SHEETS DPI [scanimage options...]

scanimage --batch writes one PBM per sheet of the window's size (its width cut to whole bytes); inside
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
    kind, w, h, mask = read_pnm(page[:-4] + ".ink.pgm")
    return truth["documents"][0]["box"], w, mask


def main():
    synth, scenario, sheets, dpi, options = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:]
    keywords = sheet_keywords(scenario)
    margin = dpi // 16
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, sheets, options)
        for n in range(1, sheets + 1):
            kind, width, height, bits = read_pnm(os.path.join(folder, "page%d.pnm" % n), bitmap=True)
            if kind != "P4":
                fail("page %d is %s, not a PBM" % (n, kind))
            box, mw, mask = ink_mask(synth, keywords[n], dpi, width, height, work)
            if not mw - 8 < width <= mw:
                fail("page %d: %d pixels wide for a window of %d" % (n, width, mw))
            row = (width + 7) // 8
            tp = fp = fn = 0
            x0, y0, x1, y1 = box
            for y in range(max(0, y0 + margin), min(height, y1 - margin)):
                for x in range(max(0, x0 + margin), min(width, x1 - margin)):
                    black = (bits[y * row + x // 8] >> (7 - x % 8)) & 1
                    ink = mask[y * mw + x] >= 128
                    tp += black and ink
                    fp += black and not ink
                    fn += ink and not black
            if tp + fn == 0:
                fail("page %d: no ink inside the document" % n)
            precision, recall = tp / max(1, tp + fp), tp / (tp + fn)
            f = 2 * precision * recall / max(1e-9, precision + recall)
            print("page %d: %d x %d, precision %.3f recall %.3f F %.3f" % (n, width, height, precision, recall, f))
            if f < LEAST_F:
                fail("page %d: F-measure %.3f below %.2f" % (n, f, LEAST_F))


if __name__ == "__main__":
    main()
