#!/usr/bin/python3
"""Documents on the flatbed glass through scanimage, our backend and driver, under vscan-run.

  flatbed_scan_check.py crop VSCAN_PAGE SCENARIO [scanimage options...]
      --autocropdeskew=yes: one image, the documents' joint box (the backend asks for one document): its
      size within SLACK px of the truth boxes' union each way (at the resolution asked), and, where the
      device scanned at that resolution, equal to the glass page as the device sent it (after the job gamma)
      at an offset within SLACK px of the union's corner. SLACK is resolution / 100 + 2: the documents are
      measured on a 100-dpi image.

  flatbed_scan_check.py upright VSCAN_PAGE SCENARIO [scanimage options...]
      --autocropdeskew=yes --rotate "Auto Orientation" on a turned text document: the image is the
      document's box (its sides swapped when it was turned a quarter) and Tesseract's orientation check says
      "Rotate: 0".

  flatbed_scan_check.py switch VSCAN_PAGE SCENARIO [scanimage options...]
      --bg-color-setting White without cropping: the window's size; 255 outside the union grown by SLACK px,
      the glass page inside it shrunk by SLACK px (the backend asks for one document: the joint box).
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backend", "tests"))
from scan_batch_check import default_curve, fail, journal_notes, read_pnm, scan_batch  # noqa: E402



def glass_truth():
    """The glass page's truth note of the last scan."""
    truths = [json.loads(n.split(" ", 3)[3]) for n in journal_notes() if n.startswith("page-truth sheet=glass ")]
    if not truths:
        fail("no page-truth sheet=glass note in the journal")
    return truths[-1]


def union(truth):
    boxes = [d["box"] for d in truth["documents"]]
    return [min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes)]


def glass_page(vscan_page, scenario, truth, bits):
    width, height = truth["width"], truth["height"]
    sent = subprocess.run([vscan_page, "--dpi", str(int(truth["dpi"])), "--ydpi", str(int(truth["ydpi"])), "--glass",
                           scenario, str(width), str(height), str(bits)], capture_output=True, check=True).stdout
    a = numpy.frombuffer(sent.translate(default_curve()), dtype=numpy.uint8)
    return a.reshape((height, width, 3) if bits == 24 else (height, width))


def scan(options, tesseract=False):
    """The one page of a scan; with TESSERACT also the Rotate line of its orientation check."""
    with tempfile.TemporaryDirectory() as folder:
        scan_batch(folder, 1, options + ["--batch-count=1"])
        page = os.path.join(folder, "page1.pnm")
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
    slack = dpi // 100 + 2
    sx, sy = dpi / truth["dpi"], dpi / truth["ydpi"]
    x0, y0, x1, y1 = union(truth)
    x0, x1, y0, y1 = x0 * sx, x1 * sx, y0 * sy, y1 * sy
    height, width = a.shape[:2]
    print("image %d x %d, union of %d documents %.1f x %.1f at (%.1f, %.1f)" %
          (width, height, len(truth["documents"]), x1 - x0, y1 - y0, x0, y0))
    if abs(width - (x1 - x0)) > slack or abs(height - (y1 - y0)) > slack:
        fail("image %d x %d, the union box %.1f x %.1f" % (width, height, x1 - x0, y1 - y0))
    if (sx, sy) != (1, 1):
        print("the device scanned at %d x %d dpi: the sizes only" % (truth["dpi"], truth["ydpi"]))
        return
    page = glass_page(vscan_page, scenario, truth, 24 if kind == "P6" else 8)
    for dy in range(-slack, slack + 1):
        for dx in range(-slack, slack + 1):
            left, top = int(round(x0)) + dx, int(round(y0)) + dy
            if left < 0 or top < 0 or left + width > page.shape[1] or top + height > page.shape[0]:
                continue
            if numpy.array_equal(page[top:top + height, left:left + width], a):
                print("equal to the glass page at (%d, %d)" % (left, top))
                return
    fail("the image is not the glass page within %d px of the union's corner" % slack)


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


def main(argv):
    if len(argv) < 4 or argv[1] not in ("crop", "switch", "upright"):
        fail(__doc__)
    if argv[1] == "upright":
        check_upright(argv[4:])
    else:
        (check_crop if argv[1] == "crop" else check_switch)(argv[2], argv[3], argv[4:])


if __name__ == "__main__":
    main(sys.argv)
