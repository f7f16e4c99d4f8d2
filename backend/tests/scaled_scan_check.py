#!/usr/bin/python3
"""One page through scanimage at a resolution the device reaches only by the driver's scaling.

  scaled_scan_check.py VSCAN_PAGE SCENARIO DPI WIDTH_MM HEIGHT_MM CONTENT [scanimage options...]

scanimage ends quietly with a page of the window's size at DPI (whole pixels and lines of the window,
every byte there). The device scanned its own, wider lines (the journal's sheet start); with CONTENT
"rows" it scanned them at DPI in lines, and each line of the page is the device's line after the job
gamma, its pixels across the window (those past it, where the device rounds its line up, cut) resampled
to the page's width.
"""
import os
import subprocess
import sys
import tempfile

from scan_batch_check import default_curve, device, fail, journal_notes, read_pnm

# What a resampled line may differ from the device's on the average: a page of another resolution or
# of other lines is many times off.
MEAN_LIMIT = 6.0


def sheet_start(scenario):
    """(pixels, lines) of the first sheet the device read, from its journal."""
    for note in journal_notes(os.path.splitext(os.path.basename(scenario))[0]):
        if note.startswith("sheet-start "):
            fields = dict(w.split("=", 1) for w in note.split()[1:] if "=" in w)
            return int(fields["pixels"]), int(fields["lines"])
    fail("the device read no sheet")
    return 0, 0


def resampled_mean_difference(page, width, dpi, rows, sent, pixels):
    """Mean difference of the page's first rows from the device's lines after the gamma, their pixels
    across the window (the page's width at the device's resolution) linearly resampled to the page's
    width."""
    curve = default_curve()
    device_dpi = round(pixels * dpi / width / 100) * 100
    ratio = min(pixels, width * device_dpi // dpi) / width
    total = 0
    for y in range(rows):
        line = sent[y * pixels:(y + 1) * pixels].translate(curve)
        for x in range(width):
            at = x * ratio
            x0 = min(int(at), pixels - 1)
            x1 = min(x0 + 1, pixels - 1)
            t = at - int(at)
            total += abs(page[y * width + x] - (line[x0] * (1 - t) + line[x1] * t))
    return total / (rows * width)


def main(vscan_page, scenario, dpi, width_mm, height_mm, content, options):
    want = (int(width_mm / 25.4 * dpi), int(height_mm / 25.4 * dpi))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "page.pnm")
        out = subprocess.run(["scanimage", "-d", device(), "--format=pnm", "--resolution", str(dpi),
                              "-x", str(width_mm), "-y", str(height_mm), "-o", path] + options,
                             capture_output=True, text=True, check=False)
        if out.returncode != 0:
            fail("scanimage exited with %d: %s" % (out.returncode, out.stderr))
        kind, width, height, page = read_pnm(path)
    if (width, height) != want:
        fail("the page is %d x %d, the window at %d dpi is %d x %d" % (width, height, dpi, want[0], want[1]))
    samples = 3 if kind == "P6" else 1
    if len(page) != width * height * samples:
        fail("the page holds %d bytes, not %d" % (len(page), width * height * samples))
    pixels, lines = sheet_start(scenario)
    if pixels <= width:
        fail("the device scanned %d pixels a line: no scaling for a page of %d" % (pixels, width))
    print("%d dpi: %d x %d from device lines of %d pixels" % (dpi, width, height, pixels))
    if content == "rows":
        sent = subprocess.run([vscan_page, scenario, "1", str(pixels), str(lines), "8"], capture_output=True,
                              check=True).stdout
        rows = min(lines, height)
        mean = resampled_mean_difference(page, width, dpi, rows, sent, pixels)
        if mean > MEAN_LIMIT:
            fail("the page's first %d rows differ from the device's resampled lines by %.1f on the average"
                 % (rows, mean))
        print("rows 0-%d: %.2f from the device's lines resampled" % (rows - 1, mean))


if __name__ == "__main__":
    if len(sys.argv) < 7 or sys.argv[6] not in ("rows", "size"):
        fail("usage: scaled_scan_check.py VSCAN_PAGE SCENARIO DPI WIDTH_MM HEIGHT_MM rows|size [options...]")
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), sys.argv[6],
         sys.argv[7:])
