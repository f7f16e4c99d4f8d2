#!/usr/bin/python3
"""Cropped and straightened pages through scanimage, our backend and driver, under vscan-run.

  crop_scan_check.py crop LEPT_SKEW SHEETS simplex|duplex [scanimage options...]
      scanimage --autocropdeskew=yes: every page is its document, upright: the size within 2 px of the
      truth and each corner mark within 3 px of where an exact crop has it (at 300 dpi, scaled at the
      others), Leptonica finds at most 0.15 degrees of skew, no background pixel 2 px inside the page's edge.

  crop_scan_check.py file LEPT_SKEW PAGE.pnm,... [scanimage options...]
      The same on sheets read from PNM files (truth beside each as PAGE.pnm.json), or the whole page
      uncut.

  crop_scan_check.py file-cut LEPT_SKEW PAGE.pnm,... [scanimage options...]
      The same, every page cut to its document (file pages on the device's dark backing, shorter than
      the window: the sheet ends at the file's last line).

  crop_scan_check.py adjust SHEETS OPTION MM PIXELS TOLERANCE [scanimage options...]
      OPTION MM (--crop-adjust-top, -bottom, -left or -right) changes the height (width) of every page of
      the batch without it by PIXELS +- TOLERANCE.

  crop_scan_check.py switch VSCAN_PAGE SCENARIO SHEETS BAND [scanimage options...]
      --bg-color-setting White without cropping: the page keeps the window's size; pixels more than BAND px
      outside the truth's document are 255, pixels more than 4 px inside it are the device's page after
      the job gamma.

  crop_scan_check.py edge SHEETS [scanimage options...]
      --edge-cleanup=yes: the outer 5 px of every side are 255, the rest as without it.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "synth-scan"))
from scan_batch_check import default_curve, fail, read_pnm, scan_batch  # noqa: E402
from synth_scan_check import truth_and_ends  # noqa: E402

MARK_SEARCH_IN = 0.12
SKEW_LIMIT = 0.15


def option(options, name, default):
    return options[options.index(name) + 1] if name in options else default


def pages_of(sheets, duplex):
    return [((n - 1) // 2 + 1, "rear" if n % 2 == 0 else "front") if duplex else (n, "front")
            for n in range(1, sheets * (2 if duplex else 1) + 1)]


def image(path):
    kind, width, height, pixels = read_pnm(path)
    a = numpy.frombuffer(pixels, dtype=numpy.uint8)
    return kind, width, height, a.reshape((height, width, 3) if kind == "P6" else (height, width))


def luminance(a):
    return a if a.ndim == 2 else (a[..., 0] * 0.299 + a[..., 1] * 0.587 + a[..., 2] * 0.114)


def batch(folder, sheets, duplex, options):
    pages = sheets * (2 if duplex else 1)
    scan_batch(folder, pages, options + ["--batch-count=%d" % pages])
    return truth_and_ends("synth")[0]


def exact_crop(truth, dpi):
    """The document's upright size and its corner-mark centres in the frame of an exact crop (along the top
    edge, down the left edge), at `dpi` (the truth has x at its dpi and y at its ydpi)."""
    scale = numpy.array([dpi / truth["dpi"], dpi / truth["ydpi"]])
    doc = truth["documents"][0]
    tl, tr, _, bl = [numpy.array(c) * scale for c in doc["corners"]]
    u = (tr - tl) / numpy.linalg.norm(tr - tl)
    v = (bl - tl) / numpy.linalg.norm(bl - tl)
    marks = [(float(numpy.dot(numpy.array(m) * scale - tl, u)), float(numpy.dot(numpy.array(m) * scale - tl, v)))
             for m in doc["marks"]]
    return float(numpy.linalg.norm(tr - tl)), float(numpy.linalg.norm(bl - tl)), marks


def mark_centre(lum, x, y, reach):
    """Centroid of the dark pixels within `reach` of (x, y), or None."""
    h, w = lum.shape
    x0, x1 = max(0, int(x - reach)), min(w, int(x + reach) + 1)
    y0, y1 = max(0, int(y - reach)), min(h, int(y + reach) + 1)
    if x0 >= x1 or y0 >= y1:
        return None
    ys, xs = numpy.nonzero(lum[y0:y1, x0:x1] < 100)
    if len(xs) == 0:
        return None
    return x0 + xs.mean() + 0.5, y0 + ys.mean() + 0.5


def check_page(lept_skew, path, truth, dpi, what, faults):
    """The page at `path` against its document: the size within 2 px at 300 dpi (scaled at the others:
    1.33 px at 200 dpi), each corner mark within 3 px of where an exact crop has it (scaled likewise),
    Leptonica's skew at most SKEW_LIMIT, and no background pixel 2 px inside the page's edge."""
    kind, width, height, a = image(path)
    doc = truth["documents"][0]
    tw, th, marks = exact_crop(truth, dpi)
    size_tolerance, mark_tolerance = 2.0 * dpi / 300, 3.0 * dpi / 300
    print("%s: %d x %d, truth %.1f x %.1f" % (what, width, height, tw, th))
    if abs(width - tw) > size_tolerance or abs(height - th) > size_tolerance:
        faults.append("%s is %d x %d, the document %.1f x %.1f" % (what, width, height, tw, th))
    skew = subprocess.run([lept_skew, path], capture_output=True, text=True, check=True).stdout
    angle = float(skew.split()[0].split("=")[1])
    print("%s: residual skew %.3f" % (what, angle))
    if abs(angle) > SKEW_LIMIT:
        faults.append("%s keeps %.3f degrees of skew" % (what, angle))
    lum = luminance(a)
    for i, (x, y) in enumerate(marks):
        found = mark_centre(lum, x, y, MARK_SEARCH_IN * dpi)
        if found is None:
            faults.append("%s: corner mark %d not found near %.1f, %.1f" % (what, i, x, y))
            continue
        error = ((found[0] - x) ** 2 + (found[1] - y) ** 2) ** 0.5
        print("%s: mark %d at %.1f, %.1f, exact %.1f, %.1f (%.1f px)" % (what, i, found[0], found[1], x, y, error))
        if error > mark_tolerance:
            faults.append("%s: corner mark %d lies %.1f px from an exact crop's" % (what, i, error))
    # The outline 2 px inside the edge: paper, not background (levels after the job's curve).
    curve = default_curve()
    background, paper = curve[int(truth["background"]["level"][0])], curve[int(numpy.mean(doc["paper"]))]
    ring = numpy.concatenate([lum[2, 2:-2], lum[-3, 2:-2], lum[2:-2, 2], lum[2:-2, -3]]).astype(float)
    near = numpy.count_nonzero(numpy.abs(ring - background) < abs(paper - background) / 2)
    print("%s: %d of %d pixels 2 px inside the edge are background" % (what, near, len(ring)))
    if near:
        faults.append("%s: %d background pixels 2 px inside its edge" % (what, near))


def check_crop(lept_skew, sheets, duplex, options):
    dpi = int(option(options, "--resolution", "300"))
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        truths = batch(folder, sheets, duplex, options)
        for n, (sheet, side) in enumerate(pages_of(sheets, duplex), 1):
            truth = truths[(sheet, side)]
            what = "page %d (sheet %d %s, %g degrees)" % (n, sheet, side, truth["documents"][0]["angle"])
            check_page(lept_skew, os.path.join(folder, "page%d.pnm" % n), truth, dpi, what, faults)
    if faults:
        fail("; ".join(faults))


def check_file(lept_skew, pages, options, uncut=True):
    """File pages (PNM with their truth beside them as PAGE.pnm.json): each page is its document as check_page
    has it, or (when `uncut`) the whole page uncut (the device's image from its top-left corner on)."""
    dpi = int(option(options, "--resolution", "300"))
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        scan_batch(folder, len(pages), options + ["--batch-count=%d" % len(pages)])
        for n, page in enumerate(pages, 1):
            with open(page + ".json") as f:
                truth = json.load(f)
            path = os.path.join(folder, "page%d.pnm" % n)
            kind, width, height, a = image(path)
            _, pw, ph, sent = image(page)
            what = "page %d (%s, background %d)" % (n, os.path.basename(page), truth["background"]["level"][0])
            if uncut and width >= pw and height >= ph:
                # The device's levels pass through a curve of the job's: the page in place and unturned
                # gives every level of the file page one level of its own.
                ours, theirs = a[:ph, :pw], sent
                lookup = numpy.zeros(256, dtype=numpy.uint8)
                for level in numpy.unique(theirs):
                    lookup[level] = numpy.median(ours[theirs == level])
                same = numpy.count_nonzero(ours == lookup[theirs])
                print("%s: the whole page, %d x %d, %d of %d pixels as the file page's" % (what, width, height, same,
                                                                                         theirs.size))
                if same < 0.999 * theirs.size:
                    faults.append("%s: the whole page, but not the file page in place" % what)
                continue
            check_page(lept_skew, path, truth, dpi, what, faults)
    if faults:
        fail("; ".join(faults))


def check_adjust(sheets, name, mm, pixels, tolerance, options):
    sizes = []
    axis = 1 if name in ("--crop-adjust-top", "--crop-adjust-bottom") else 0
    for extra in ([], [name, mm]):
        with tempfile.TemporaryDirectory() as folder:
            scan_batch(folder, sheets, options + extra + ["--batch-count=%d" % sheets])
            sizes.append([image(os.path.join(folder, "page%d.pnm" % n))[1 + axis] for n in range(1, sheets + 1)])
    for n, (plain, adjusted) in enumerate(zip(*sizes), 1):
        print("page %d: %d, %d with %s %s" % (n, plain, adjusted, name, mm))
        if abs(adjusted - plain - pixels) > tolerance:
            fail("page %d: %s %s changed the size by %d, expected %d +- %d" % (n, name, mm, adjusted - plain, pixels,
                                                                               tolerance))


def device_page(vscan_page, scenario, sheet, dpi, width, height, bits):
    sent = subprocess.run([vscan_page, "--dpi", str(dpi), scenario, str(sheet), str(width), str(height), str(bits)],
                          capture_output=True, check=True).stdout
    a = numpy.frombuffer(sent.translate(default_curve()), dtype=numpy.uint8)
    return a.reshape((height, width, 3) if bits == 24 else (height, width))


def distance_inside(doc, width, height):
    """Signed distance of every pixel centre to the document's edges: positive inside."""
    corners = [numpy.array(c) for c in doc["corners"]]
    # A column of row centres and a row of column centres, broadcast: no page-sized grids.
    ys, xs = numpy.arange(height)[:, None] + 0.5, numpy.arange(width)[None, :] + 0.5
    distance = numpy.full((height, width), numpy.inf)
    for a, b in zip(corners, corners[1:] + corners[:1]):
        edge = (b - a) / numpy.linalg.norm(b - a)
        # Corners run TL, TR, BR, BL clockwise on screen (y down): inside is to the right of each edge.
        numpy.minimum(distance, (ys - a[1]) * edge[0] - (xs - a[0]) * edge[1], out=distance)
    return distance


def check_switch(vscan_page, scenario, sheets, band, options):
    dpi = int(option(options, "--resolution", "300"))
    with tempfile.TemporaryDirectory() as folder:
        truths = batch(folder, sheets, False, options)
        for n in range(1, sheets + 1):
            kind, width, height, a = image(os.path.join(folder, "page%d.pnm" % n))
            doc = truths[(n, "front")]["documents"][0]
            window = truths[(n, "front")]
            if (width, height) != (window["width"], window["height"]):
                fail("page %d is %d x %d, the window %d x %d" % (n, width, height, window["width"], window["height"]))
            sent = device_page(vscan_page, scenario, n, dpi, width, height, 24 if kind == "P6" else 8)
            d = distance_inside(doc, width, height)
            outside, inside = d < -band, d > 4
            wrong_out = numpy.count_nonzero((a != 255).reshape(height, width, -1).any(axis=2) & outside)
            wrong_in = numpy.count_nonzero((a != sent).reshape(height, width, -1).any(axis=2) & inside)
            unswitched = (a != 255).reshape(height, width, -1).any(axis=2) & (d < 0)
            farthest = float(-d[unswitched].min()) if unswitched.any() else 0.0
            print("page %d: %d of %d outside pixels not 255, %d of %d inside pixels changed; background left up to "
                  "%.1f px outside the document" % (n, wrong_out, numpy.count_nonzero(outside), wrong_in,
                                                    numpy.count_nonzero(inside), farthest))
            if wrong_out or wrong_in:
                fail("page %d: the background switch left %d outside and changed %d inside pixels" %
                     (n, wrong_out, wrong_in))


def check_edge(sheets, options):
    scans = []
    for extra in ([], ["--edge-cleanup=yes"]):
        with tempfile.TemporaryDirectory() as folder:
            scan_batch(folder, sheets, options + extra + ["--batch-count=%d" % sheets])
            scans.append([image(os.path.join(folder, "page%d.pnm" % n)) for n in range(1, sheets + 1)])
    for n, (plain, cleaned) in enumerate(zip(*scans), 1):
        if plain[:3] != cleaned[:3]:
            fail("page %d: %s %d x %d with the cleanup, %s %d x %d without" % ((n,) + cleaned[:3] + plain[:3]))
        height, width = plain[3].shape[:2]
        margin = numpy.zeros((height, width), dtype=bool)
        margin[:5, :] = margin[-5:, :] = margin[:, :5] = margin[:, -5:] = True
        a, b = cleaned[3].reshape(height, width, -1), plain[3].reshape(height, width, -1)
        painted = bool(numpy.all(a[margin] == 255))
        kept = bool(numpy.array_equal(a[~margin], b[~margin]))
        print("page %d: outer 5 px 255: %s, the rest as without the cleanup: %s" % (n, painted, kept))
        if not painted or not kept:
            fail("page %d: outer 5 px 255: %s, the rest as without the cleanup: %s" % (n, painted, kept))


def main(argv):
    what = argv[1]
    if what == "crop":
        check_crop(argv[2], int(argv[3]), argv[4] == "duplex", argv[5:])
    elif what in ("file", "file-cut"):
        check_file(argv[2], argv[3].split(","), argv[4:], uncut=what == "file")
    elif what == "adjust":
        check_adjust(int(argv[2]), argv[3], argv[4], int(argv[5]), int(argv[6]), argv[7:])
    elif what == "switch":
        check_switch(argv[2], argv[3], int(argv[4]), float(argv[5]), argv[6:])
    elif what == "edge":
        check_edge(int(argv[2]), argv[3:])
    else:
        fail("unknown check " + what)
    print("ok")


if __name__ == "__main__":
    main(sys.argv)
