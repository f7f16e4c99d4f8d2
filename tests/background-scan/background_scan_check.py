#!/usr/bin/python3
"""Background processing through scanimage and our backend under vscan-run, on synthetic papers.

  background_scan_check.py CHECK SYNTH_PAGE GRAY_PAGE VSCAN_PAGE SCENARIO SHEETS [scanimage options...]

The options hold the window and the mode (Color, or Gray with gray-doc-type Normal) and the background
processing asked for. The page the same sheet gives without processing is the device's page after the job
gamma (Color), or GRAY_PAGE's plain gray conversion of it after the gamma (Gray). Content is synth-page's ink
mask with the photo and logo boxes of the sheet's truth; the background is every pixel more than 2 pixels
from content. CHECK:
  smooth   the background's standard deviation at most a fifth of the unprocessed page's;
  white    at least 99 % of the background 255;
  paper    at least 99 % of the background within 6 of the unprocessed page's paper colour (its median);
  runs     the pages come (nothing more);
  same     every page equals the unprocessed page (a window narrower than one inch).
`smooth`, `white` and `paper` also require the pure ink pixels (mask 255) to keep their unprocessed values.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backend", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "synth-scan"))
from scan_batch_check import default_curve, fail, read_pnm, scan_batch  # noqa: E402
from synth_scan_check import scenario_pages  # noqa: E402


def option(options, name, default):
    return options[options.index(name) + 1] if name in options else default


def unprocessed(vscan_page, gray_page, scenario, sheet, dpi, width, height, colour, work):
    """The sheet's page as the scan delivers it without background processing."""
    sent = subprocess.run([vscan_page, "--dpi", dpi, scenario, str(sheet), str(width), str(height),
                           "24" if colour else "8"], capture_output=True, check=True).stdout
    if not colour:
        device = os.path.join(work, "device.pgm")
        with open(device, "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (width, height) + sent)
        gray = os.path.join(work, "gray.pgm")
        subprocess.run([gray_page, device, gray, "2"], check=True)
        sent = read_pnm(gray)[3]
    return np.frombuffer(sent.translate(default_curve()), np.uint8).reshape(height, width, -1)


def content(synth, keywords, dpi, width, height, work):
    """(content mask, pure ink mask) of the sheet at the window's size."""
    out = os.path.join(work, "sheet.pnm")
    subprocess.run([synth] + keywords + ["--dpi", dpi, "--size", "%dx%dpx" % (width, height), "--mode", "rgb8",
                                         "--out", out], check=True, capture_output=True)
    kind, w, h, pixels = read_pnm(out[:-4] + ".ink.pgm")
    if (kind, w, h) != ("P5", width, height):
        fail("synth-page's ink mask is %s %d x %d" % (kind, w, h))
    ink = np.frombuffer(pixels, np.uint8).reshape(height, width)
    mask = ink > 0
    with open(out + ".json") as f:
        truth = json.load(f)
    boxes = []
    for doc in truth["documents"]:
        boxes += [p["box"] for p in doc["photos"]] + [d["box"] for d in doc["drawings"]]
    for x0, y0, x1, y1 in boxes:
        mask[max(int(y0) - 1, 0):int(np.ceil(y1)) + 1, max(int(x0) - 1, 0):int(np.ceil(x1)) + 1] = True
    return mask, ink == 255


def main(check, synth, gray_page, vscan_page, scenario, sheets, options):
    dpi = option(options, "--resolution", "300")
    colour = option(options, "--mode", "Color") == "Color"
    _, pages = scenario_pages(scenario)
    faults = []
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, sheets, options)
        for n in range(1, sheets + 1):
            kind, width, height, pixels = read_pnm(os.path.join(folder, "page%d.pnm" % n))
            if kind != ("P6" if colour else "P5"):
                fail("page %d is %s" % (n, kind))
            page = np.frombuffer(pixels, np.uint8).reshape(height, width, -1)
            before = unprocessed(vscan_page, gray_page, scenario, n, dpi, width, height, colour, work)
            if check == "same":
                if not np.array_equal(page, before):
                    fail("page %d: %d pixels changed on a page under one inch"
                         % (n, int(np.any(page != before, axis=2).sum())))
                print("page %d: %d x %d unchanged" % (n, width, height))
                continue
            mask, ink = content(synth, pages[(n, "front")], dpi, width, height, work)
            changed = np.any(page != before, axis=2)
            if int(changed[ink].sum()) != 0 and check != "runs":
                ys, xs = np.nonzero(changed & ink)
                faults.append("page %d: %d of %d ink pixels changed, the first at %d, %d from %s to %s"
                     % (n, int(changed[ink].sum()), int(ink.sum()), xs[0], ys[0], before[ys[0], xs[0]].tolist(),
                        page[ys[0], xs[0]].tolist()))
            background = ~ndimage.binary_dilation(mask, structure=np.ones((5, 5), bool))
            area = int(background.sum())
            if area < width * height // 4:
                fail("page %d: background of %d pixels, too small to judge" % (n, area))
            luma = lambda p: p.astype(np.float64).mean(axis=2)[background]  # noqa: E731
            sd0, sd1 = float(luma(before).std()), float(luma(page).std())
            paper = np.median(before[background], axis=0)
            white = float(np.all(page[background] == 255, axis=1).mean())
            near = float(np.all(np.abs(page[background].astype(int) - paper) <= 6, axis=1).mean())
            photo = float(changed[mask & ~ink].mean())
            print("page %d: %d x %d, background %d px, sd %.2f -> %.2f, white %.4f, paper %s within 6 %.4f, "
                  "ink pixels changed %d of %d, other content pixels changed %.4f"
                  % (n, width, height, area, sd0, sd1, white, "/".join("%d" % v for v in paper), near,
                     int(changed[ink].sum()), int(ink.sum()), photo))
            if check == "smooth" and sd1 * 5 > sd0:
                faults.append("page %d: background deviation %.2f -> %.2f, not a fifth" % (n, sd0, sd1))
            if check == "white" and white < 0.99:
                faults.append("page %d: only %.4f of the background is white" % (n, white))
            if check == "paper" and near < 0.99:
                faults.append("page %d: only %.4f of the background is within 6 of the paper colour" % (n, near))
    if faults:
        fail("; ".join(faults))


if __name__ == "__main__":
    if len(sys.argv) < 7 or sys.argv[1] not in ("smooth", "white", "paper", "runs", "same"):
        fail(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6]), sys.argv[7:])
    # This interpreter runs none of our code; ending it without its exit handlers keeps the sanitizer
    # runtime's leak check, which sometimes crashes on scipy's threads at exit, out of the verdict.
    sys.stdout.flush()
    os._exit(0)
