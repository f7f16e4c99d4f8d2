#!/usr/bin/python3
"""One row of the resolution and paper-size table: a scanimage batch of synthetic sheets under vscan-run.

  scan_table_check.py CONVERT COMPARE VSCAN_PAGE SCENARIO PAGES DPI WIDTH_MM HEIGHT_MM [scanimage options...]

scanimage --batch at DPI over a window of WIDTH_MM x HEIGHT_MM from the top left ends quietly with PAGES
page files (front and rear of each sheet in turn with "ADF Duplex"). pnmfile gives each page exactly
the window's pixels and lines at DPI, and each page is, within PSNR_LIMIT, the page the device sent (its
geometry and resolutions across and down from the journal's page truth, its bytes from vscan-page) after the default job gamma and
resized to the page's size by ImageMagick's triangle filter.
"""
import math
import os
import re
import subprocess
import sys
import tempfile

from scan_batch_check import default_curve, fail, read_pnm, scan_batch
from synth_scan_check import truth_and_ends, scenario_pages

# A page resampled from another resolution, or of other lines or another sheet, is far below it.
PSNR_LIMIT = 30.0


def pnmfile_size(path):
    """(kind, width, height) as pnmfile reads them."""
    out = subprocess.run(["pnmfile", path], capture_output=True, text=True, check=True).stdout
    found = re.search(r"(PGM|PPM|PBM) raw, (\d+) by (\d+)", out)
    if not found:
        fail("pnmfile: " + out)
    return found.group(1), int(found.group(2)), int(found.group(3))


def psnr(compare, a, b):
    """ImageMagick's PSNR of two images in dB (inf when they are equal)."""
    out = subprocess.run([compare, "-metric", "PSNR", a, b, "null:"], capture_output=True, text=True, check=False)
    if out.returncode not in (0, 1):
        fail("compare: " + out.stderr)
    value = out.stderr.split()[0]
    return math.inf if value == "inf" else float(value)


def window_pixels(width, dpi, device_dpi, sent_w):
    """The device's pixels across a window WIDTH pixels wide at DPI: the driver cuts those past it (where
    the device rounds its line up) before it scales."""
    return min(sent_w, width * device_dpi // dpi)


def resized_psnr(convert, compare, path, pixels, sent_w, sent_h, samples, width, height, work, across):
    """PSNR of the page file PATH against the device's page PIXELS (after the job gamma), its first ACROSS
    pixels of each line, resized to its WIDTH x HEIGHT by ImageMagick's triangle filter."""
    device = os.path.join(work, "device.pnm")
    with open(device, "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (b"P6" if samples == 3 else b"P5", sent_w, sent_h) + pixels)
    reference = os.path.join(work, "reference.pnm")
    subprocess.run([convert, device, "-crop", "%dx%d+0+0" % (across, sent_h), "+repage", "-filter", "Triangle",
                    "-resize", "%dx%d!" % (width, height), reference], check=True)
    return psnr(compare, path, reference)


def batch_page_files(folder, pages, duplex):
    """(path, sheet, side, what) of each page file of a batch, the front and rear of a sheet in turn when
    duplex."""
    for n in range(1, pages + 1):
        sheet, side = ((n + 1) // 2, "rear" if n % 2 == 0 else "front") if duplex else (n, "front")
        yield os.path.join(folder, "page%d.pnm" % n), sheet, side, "page %d (sheet %d %s)" % (n, sheet, side)


def check_window_page(path, what, want, dpi, colour):
    """The page file has the window's size WANT at DPI, the mode's kind and all its pixels: (width, height,
    samples)."""
    kind, width, height = pnmfile_size(path)
    if (width, height) != want:
        fail("%s is %d x %d, the window at %d dpi is %d x %d" % (what, width, height, dpi, want[0], want[1]))
    samples = 3 if kind == "PPM" else 1
    if samples != (3 if colour else 1):
        fail("%s is a %s" % (what, kind))
    if len(read_pnm(path)[3]) != width * height * samples:
        fail("%s does not hold %d x %d pixels" % (what, width, height))
    return width, height, samples


def main(convert, compare, vscan_page, scenario, pages, dpi, width_mm, height_mm, options):
    want = (int(width_mm / 25.4 * dpi), int(height_mm / 25.4 * dpi))
    duplex = "ADF Duplex" in options
    name, _ = scenario_pages(scenario)
    curve = default_curve()
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, pages, ["--resolution", str(dpi), "-x", str(width_mm), "-y", str(height_mm)] + options)
        truths, ends = truth_and_ends(name)
        for path, sheet, side, what in batch_page_files(folder, pages, duplex):
            width, height, samples = check_window_page(path, what, want, dpi, "Color" in options)
            truth, end = truths.get((sheet, side)), ends.get((sheet, side))
            if truth is None or end is None:
                fail("%s: the device's journal has no truth or end of the page" % what)
            sent_w, sent_h = truth["width"], truth["height"]
            if int(end["bytes"]) != sent_w * sent_h * samples:
                fail("%s: the device sent %s bytes, its truth says %d x %d" % (what, end["bytes"], sent_w, sent_h))
            sent = subprocess.run([vscan_page, "--dpi", str(truth["dpi"]), "--ydpi", str(truth["ydpi"])] +
                                  (["--rear"] if side == "rear" else []) +
                                  [scenario, str(sheet), str(sent_w), str(sent_h), str(8 * samples)],
                                  capture_output=True, check=True).stdout
            value = resized_psnr(convert, compare, path, sent.translate(curve), sent_w, sent_h, samples, width,
                                 height, work, window_pixels(width, dpi, truth["dpi"], sent_w))
            if value < PSNR_LIMIT:
                fail("%s: PSNR %.2f dB against the device's %d x %d page at %d x %d dpi resized" %
                     (what, value, sent_w, sent_h, truth["dpi"], truth["ydpi"]))
            print("%s: %d x %d from the device's %d x %d at %d x %d dpi, PSNR %.2f dB" %
                  (what, width, height, sent_w, sent_h, truth["dpi"], truth["ydpi"], value))


if __name__ == "__main__":
    if len(sys.argv) < 9:
        fail("usage: scan_table_check.py CONVERT COMPARE VSCAN_PAGE SCENARIO PAGES DPI WIDTH_MM HEIGHT_MM "
             "[options...]")
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]),
         float(sys.argv[7]), float(sys.argv[8]), sys.argv[9:])
