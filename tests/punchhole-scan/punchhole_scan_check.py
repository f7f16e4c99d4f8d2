#!/usr/bin/python3
"""Punch-hole removal through scanimage: twin scanners (scenarios NAME and NAME-twin) hold the same sheets;
the batch with --punch-hole-removal=yes equals the batch without it outside the truth holes grown by the
margin the library adds (1.2 mm on a light backing, 0.5 mm on a dark one, never under 3 px), the rim and
3 px; inside each hole no pixel lies more than 25 levels from the paper; a sheet without
holes comes back byte for byte.

  punchhole_scan_check.py NAME SHEETS [scanimage options...]
"""
import os
import sys
import tempfile

import numpy

from scan_batch_check import fail, read_pnm, scan_batch, twin_devices
from synth_scan_check import truth_and_ends


def option(options, name):
    return options[options.index(name) + 1]


def batch(device, folder, pages, options):
    scan_batch(folder, pages, options, name=device)
    out = []
    for n in range(1, pages + 1):
        kind, width, height, data = read_pnm(os.path.join(folder, "page%d.pnm" % n))
        channels = 3 if kind == "P6" else 1
        out.append(numpy.frombuffer(data, dtype=numpy.uint8).reshape(height, width, channels).astype(int))
    return out


def margin_px(dpi, light):
    g = int(dpi * (1.2 if light else 0.5) / 25.4)
    return max(g, 3)


def check_page(n, removed, plain, truth, dpi, cropped, faults):
    doc = truth["documents"][0]
    sx, sy = dpi / truth["dpi"], dpi / truth["ydpi"]
    # The page's origin: the document's box when the crop step cut it out, else the scan's.
    ox, oy = (doc["box"][0], doc["box"][1]) if cropped else (0, 0)
    light = truth["background"]["level"][0] > 100
    paper = numpy.array(doc["paper"], dtype=int)[:removed.shape[2]] if removed.shape[2] == 3 else int(
        numpy.mean(doc["paper"]))
    if removed.shape != plain.shape:
        faults.append("page %d: %r with removal, %r without" % (n, removed.shape, plain.shape))
        return
    holes = doc["holes"]
    if not holes:
        if not numpy.array_equal(removed, plain):
            faults.append("page %d without holes: %d pixels changed" % (n, int(numpy.sum(removed != plain))))
        return
    h, w = removed.shape[:2]
    outside = numpy.ones((h, w), dtype=bool)
    for k, hole in enumerate(holes):
        x0, y0, x1, y1 = hole["box"]
        x0, x1 = (x0 - ox) * sx, (x1 - ox) * sx
        y0, y1 = (y0 - oy) * sy, (y1 - oy) * sy
        # Grown by the margin, the rim, the crop's pixel or two and 3 px.
        grow = margin_px(dpi, light) + hole["rim"] * sx + (2 if cropped else 0) + 3
        gx0, gy0 = max(int(x0 - grow), 0), max(int(y0 - grow), 0)
        gx1, gy1 = min(int(x1 + grow) + 1, w), min(int(y1 + grow) + 1, h)
        outside[gy0:gy1, gx0:gx1] = False
        ix0, iy0, ix1, iy1 = int(x0) + 1, int(y0) + 1, int(x1), int(y1)
        inside = removed[iy0:iy1, ix0:ix1]
        if inside.size == 0 or ix0 < 0 or iy0 < 0 or ix1 > w or iy1 > h:
            faults.append("page %d hole %d (%s): outside the page" % (n, k, hole["shape"]))
            continue
        # The hole (and its rim) was there before the removal, and is paper after it.
        r = int(hole["rim"] * sx) + 1
        before = plain[max(iy0 - r, 0):iy1 + r, max(ix0 - r, 0):ix1 + r]
        if numpy.max(numpy.abs(before - paper)) <= 25:
            faults.append("page %d hole %d (%s): no hole in the scan without removal" % (n, k, hole["shape"]))
        far = int(numpy.sum(numpy.max(numpy.abs(inside - paper), axis=2) > 25))
        if far:
            faults.append("page %d hole %d (%s at %.0f, %.0f): %d pixels more than 25 levels from the paper" % (
                n, k, hole["shape"], (x0 + x1) / 2, (y0 + y1) / 2, far))
    moved = numpy.any(removed != plain, axis=2) & outside
    changed = int(numpy.sum(moved))
    if changed:
        ys, xs = numpy.nonzero(moved)
        faults.append("page %d: %d pixels changed outside the holes, within x %d..%d, y %d..%d" % (
            n, changed, xs.min(), xs.max(), ys.min(), ys.max()))
    print("page %d: %d holes checked" % (n, len(holes)))


def main(name, sheets, options):
    removing, plain = twin_devices()
    dpi = int(option(options, "--resolution"))
    cropped = "--autocropdeskew=yes" in options
    with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
        after = batch(removing, a, sheets, options + ["--punch-hole-removal=yes"])
        before = batch(plain, b, sheets, options)
        truths = truth_and_ends(name)[0]
        if len(truths) != sheets:
            fail("%d page truths, expected %d" % (len(truths), sheets))
        faults = []
        for n, key in enumerate(sorted(truths), 1):
            check_page(n, after[n - 1], before[n - 1], truths[key], dpi, cropped, faults)
        if faults:
            fail("; ".join(faults))
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3:])
