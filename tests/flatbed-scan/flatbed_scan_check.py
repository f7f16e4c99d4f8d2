#!/usr/bin/python3
"""Documents on the flatbed glass through scanimage, our backend and driver, under vscan-run.

  flatbed_scan_check.py crop VSCAN_PAGE SCENARIO [scanimage options...]
      --autocropdeskew=yes: one image, the documents' joint box (the backend asks for one document), read
      by pnmfile: its size within 2 px of the truth boxes' union each way (at the resolution asked), and
      equal to the glass page as the device sent it (after the job gamma) at an offset within 2 px of the
      union's corner; where the device scanned at another resolution and the backend scaled, against the
      glass drawn at the resolution asked at such an offset: a mean absolute difference below SCALED_MAD
      and a 99th percentile below SCALED_P99 (interpolated lines and pixels are not the drawn ones).

  flatbed_scan_check.py upright VSCAN_PAGE SCENARIO [scanimage options...]
      --autocropdeskew=yes --rotate "Auto Orientation" on a turned text document: the image is the
      document's box (its sides swapped when it was turned a quarter) and Tesseract's orientation check says
      "Rotate: 0".

  flatbed_scan_check.py straight SYNTH_PAGE LEPT_SKEW SCENARIO [scanimage options...]
      --autocropdeskew=yes on one document laid askew: its upright size within 2 px (at 300 dpi, scaled to
      the resolution asked) and one pixel for the partly covered edge pixels, a residual skew by Leptonica of at most 0.2 degrees, and a mean absolute
      difference below 8 levels, inside a 3-px inner rim, from the same glass drawn by synth-page with the
      document upright at the resolution asked (at its box, within 2 px; a device that scanned at another
      resolution is compared so, after the backend's scaling).

  flatbed_scan_check.py switch VSCAN_PAGE SCENARIO [scanimage options...]
      --bg-color-setting White without cropping: the window's size; 255 outside the union grown by SLACK px,
      the glass page inside it shrunk by SLACK px (the backend asks for one document: the joint box).
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backend", "tests"))
from scan_batch_check import default_curve, fail, journal_notes, read_pnm, scan_batch  # noqa: E402

# A page the backend scaled against the glass drawn at the asked resolution: the largest mean absolute
# difference and 99th percentile (levels) at the best offset (one pixel off: above 3.9 and 89).
SCALED_MAD = 4
SCALED_P99 = 64


def glass_truth():
    """The glass page's truth note of the last scan."""
    truths = [json.loads(n.split(" ", 3)[3]) for n in journal_notes() if n.startswith("page-truth sheet=glass ")]
    if not truths:
        fail("no page-truth sheet=glass note in the journal")
    return truths[-1]


def union(truth):
    boxes = [d["box"] for d in truth["documents"]]
    return [min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes)]


def glass_page(vscan_page, scenario, truth, bits, dpi=None):
    """The glass page as the device sent it, or drawn at DPI on both axes over the same window."""
    xdpi, ydpi = (dpi, dpi) if dpi else (int(truth["dpi"]), int(truth["ydpi"]))
    width, height = truth["width"] * xdpi // int(truth["dpi"]), truth["height"] * ydpi // int(truth["ydpi"])
    sent = subprocess.run([vscan_page, "--dpi", str(xdpi), "--ydpi", str(ydpi), "--glass",
                           scenario, str(width), str(height), str(bits)], capture_output=True, check=True).stdout
    a = numpy.frombuffer(sent.translate(default_curve()), dtype=numpy.uint8)
    return a.reshape((height, width, 3) if bits == 24 else (height, width))


def scan(options, tesseract=False):
    """The one page of a scan; with TESSERACT also the Rotate line of its orientation check."""
    with tempfile.TemporaryDirectory() as folder:
        scan_batch(folder, 1, options + ["--batch-count=1"])
        page = os.path.join(folder, "page1.pnm")
        said = subprocess.run(["pnmfile", page], capture_output=True, text=True, check=False)
        if said.returncode != 0:
            fail("pnmfile: %s" % said.stderr.strip())
        kind, width, height, pixels = read_pnm(page)
        rotate = None
        if tesseract:
            out = subprocess.run(["tesseract", page, "-", "--psm", "0"], capture_output=True, text=True, check=False)
            rotate = [line for line in out.stdout.splitlines() if line.startswith("Rotate:")]
    a = numpy.frombuffer(pixels, dtype=numpy.uint8)
    image = a.reshape((height, width, 3) if kind == "P6" else (height, width))
    return (kind, image, rotate) if tesseract else (kind, image)


def resolution(options):
    return int(options[options.index("--resolution") + 1]) if "--resolution" in options else 300


def check_crop(vscan_page, scenario, options):
    kind, a = scan(options)
    truth = glass_truth()
    dpi = resolution(options)
    slack = 2
    sx, sy = dpi / truth["dpi"], dpi / truth["ydpi"]
    x0, y0, x1, y1 = union(truth)
    x0, x1, y0, y1 = x0 * sx, x1 * sx, y0 * sy, y1 * sy
    height, width = a.shape[:2]
    print("image %d x %d, union of %d documents %.1f x %.1f at (%.1f, %.1f)" %
          (width, height, len(truth["documents"]), x1 - x0, y1 - y0, x0, y0))
    if abs(width - (x1 - x0)) > slack or abs(height - (y1 - y0)) > slack:
        fail("image %d x %d, the union box %.1f x %.1f" % (width, height, x1 - x0, y1 - y0))
    scaled = (sx, sy) != (1, 1)
    if scaled:
        print("the device scanned at %d x %d dpi: against the glass drawn at %d dpi" %
              (truth["dpi"], truth["ydpi"], dpi))
    page = glass_page(vscan_page, scenario, truth, 24 if kind == "P6" else 8, dpi if scaled else None)
    best = None
    wide, ours = page.astype(numpy.int16), a.astype(numpy.int16)
    for dy in range(-slack, slack + 1):
        for dx in range(-slack, slack + 1):
            left, top = int(round(x0)) + dx, int(round(y0)) + dy
            if left < 0 or top < 0 or left + width > page.shape[1] or top + height > page.shape[0]:
                continue
            cut = page[top:top + height, left:left + width]
            if not scaled and numpy.array_equal(cut, a):
                print("equal to the glass page at (%d, %d)" % (left, top))
                return
            if scaled:
                mad = numpy.abs(wide[top:top + height, left:left + width] - ours).mean()
                if best is None or mad < best[0]:
                    best = (mad, cut, left, top)
    if not scaled:
        fail("the image is not the glass page within %d px of the union's corner" % slack)
    # The backend interpolates the device's lines and pixels; the glass drawn at the asked resolution
    # samples the same page directly: the two differ at edges and in the noise, not in place or level.
    if best is None:
        fail("no cut of the glass drawn at %d dpi within %d px of the union's corner" % (dpi, slack))
    p99 = numpy.percentile(numpy.abs(best[1].astype(numpy.int16) - ours), 99)
    print("mean absolute difference %.2f, 99th percentile %.0f, from the glass drawn at %d dpi at (%d, %d)" %
          (best[0], p99, dpi, best[2], best[3]))
    if best[0] >= SCALED_MAD or p99 >= SCALED_P99:
        fail("the image is not the glass drawn at %d dpi within %d px of the union's corner" % (dpi, slack))


def check_upright(options):
    kind, a, rotate = scan(options, tesseract=True)
    truth = glass_truth()
    doc = truth["documents"][0]
    x0, y0, x1, y1 = doc["box"]
    turn = doc.get("orientation", 0)
    height, width = a.shape[:2]
    w, h = (y1 - y0, x1 - x0) if turn in (90, 270) else (x1 - x0, y1 - y0)
    slack = resolution(options) // 100 + 2
    print("image %d x %d, the document %.1f x %.1f turned %s; tesseract %r" % (width, height, x1 - x0, y1 - y0,
                                                                               turn, rotate))
    if abs(width - w) > slack or abs(height - h) > slack:
        fail("image %d x %d, the document upright %.1f x %.1f" % (width, height, w, h))
    if rotate != ["Rotate: 0"]:
        fail("tesseract --psm 0 says %r" % rotate)


def check_switch(vscan_page, scenario, options):
    kind, a = scan(options)
    truth = glass_truth()
    height, width = a.shape[:2]
    if (width, height) != (truth["width"], truth["height"]):
        fail("image %d x %d, the window %d x %d" % (width, height, truth["width"], truth["height"]))
    page = glass_page(vscan_page, scenario, truth, 24 if kind == "P6" else 8)
    x0, y0, x1, y1 = union(truth)
    ys, xs = numpy.mgrid[0:height, 0:width]
    slack = resolution(options) // 100 + 2
    outside = (xs + 1 <= x0 - slack) | (xs >= x1 + slack) | (ys + 1 <= y0 - slack) | (ys >= y1 + slack)
    inside = (xs >= x0 + slack) & (xs + 1 <= x1 - slack) & (ys >= y0 + slack) & (ys + 1 <= y1 - slack)
    flat = a.reshape(height, width, -1)
    wrong_out = numpy.count_nonzero((flat != 255).any(axis=2) & outside)
    wrong_in = numpy.count_nonzero((flat != page.reshape(height, width, -1)).any(axis=2) & inside)
    print("%d of %d outside pixels not 255, %d of %d inside pixels changed" %
          (wrong_out, numpy.count_nonzero(outside), wrong_in, numpy.count_nonzero(inside)))
    if wrong_out or wrong_in:
        fail("the background switch left %d outside and changed %d inside pixels" % (wrong_out, wrong_in))


def glass_keywords(scenario):
    for line in open(scenario):
        if line.startswith('glass "synth:'):
            return line.split('"synth:', 1)[1].rsplit('"', 1)[0].split()
    fail("%s has no synthetic glass" % scenario)


def write_pnm(path, a):
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (b"P6" if a.ndim == 3 else b"P5", a.shape[1], a.shape[0]))
        f.write(numpy.ascontiguousarray(a).tobytes())


def upright_document(synth_page, scenario, truth, dpi, folder):
    """The glass drawn with the document upright at DPI on both axes, after the job gamma, and that
    document's box."""
    keywords = [k for k in glass_keywords(scenario) if not k.startswith(("angle=", "dpi=", "ydpi="))]
    out, note = os.path.join(folder, "upright.pnm"), os.path.join(folder, "upright.json")
    subprocess.run([synth_page] + keywords + ["angle=0", "dpi=%d" % dpi, "--out", out, "--truth", note],
                   capture_output=True, check=True)
    _, width, height, pixels = read_pnm(out)
    a = numpy.frombuffer(pixels.translate(default_curve()), dtype=numpy.uint8)
    a = a.reshape((height, width, 3) if truth["mode"] == "rgb8" else (height, width))
    return a, json.load(open(note))["documents"][0]["box"]


def check_straight(synth_page, lept_skew, scenario, options):
    kind, a = scan(options)
    truth = glass_truth()
    dpi = resolution(options)
    doc = truth["documents"][0]
    w, h = doc["size"][0] * dpi / truth["dpi"], doc["size"][1] * dpi / truth["ydpi"]
    height, width = a.shape[:2]
    # 2 px at 300 dpi scaled, and the pixel that the partly covered rows and columns at the edges add.
    slack = 2 * dpi / 300 + 1
    print("image %d x %d, the document upright %.1f x %.1f, turned %s degrees" % (width, height, w, h, doc["angle"]))
    if abs(width - w) > slack or abs(height - h) > slack:
        fail("image %d x %d, the document upright %.1f x %.1f" % (width, height, w, h))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "doc.pnm")
        write_pnm(path, a if a.ndim == 2 else a.mean(axis=2).astype(numpy.uint8))
        said = subprocess.run([lept_skew, path], capture_output=True, text=True, check=True).stdout
        skew = float(re.search(r"angle=(-?[0-9.]+)", said).group(1))
        confidence = float(re.search(r"confidence=(-?[0-9.]+)", said).group(1))
        print("residual skew %.3f degrees (%s)" % (skew, said.strip()))
        # Without text lines (a photo) Leptonica measures nothing (confidence 0): the pixels decide.
        if confidence > 0 and abs(skew) > 0.2:
            fail("residual skew %.3f degrees" % skew)
        if (truth["dpi"], truth["ydpi"]) != (dpi, dpi):
            print("the device scanned at %d x %d dpi: against the upright document drawn at %d dpi" %
                  (truth["dpi"], truth["ydpi"], dpi))
        page, box = upright_document(synth_page, scenario, truth, dpi, folder)
    inner = a[3:height - 3, 3:width - 3].astype(int)
    best = None
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            left, top = int(round(box[0])) + 3 + dx, int(round(box[1])) + 3 + dy
            if left < 0 or top < 0 or left + inner.shape[1] > page.shape[1] or top + inner.shape[0] > page.shape[0]:
                continue
            mad = numpy.abs(page[top:top + inner.shape[0], left:left + inner.shape[1]].astype(int) - inner).mean()
            best = mad if best is None else min(best, mad)
    print("mean absolute difference from the upright document %s" % best)
    if best is None or best >= 8:
        fail("mean absolute difference %s from the upright document" % best)


def main(argv):
    if len(argv) < 4 or argv[1] not in ("crop", "switch", "upright", "straight"):
        fail(__doc__)
    if argv[1] == "straight":
        check_straight(argv[2], argv[3], argv[4], argv[5:])
    elif argv[1] == "upright":
        check_upright(argv[4:])
    else:
        (check_crop if argv[1] == "crop" else check_switch)(argv[2], argv[3], argv[4:])


if __name__ == "__main__":
    main(sys.argv)
