#!/usr/bin/python3
"""A scanimage batch from a scanner that sends its pages as device JPEG, under vscan-run.

  device_jpeg_scan_check.py CONVERT COMPARE VSCAN_PAGE SCENARIO COLOUR_SAMPLING PAGES DPI WIDTH_MM HEIGHT_MM
                            [scanimage options...]

scanimage --batch at DPI over a window of WIDTH_MM x HEIGHT_MM ends quietly with PAGES page files (front and
rear of each sheet in turn with "ADF Duplex"), each of exactly the window's pixels and lines (pnmfile). The
device sent each page as JPEG (colour sampled COLOUR_SAMPLING, gray as gray) with the tables the host sent
it: its bytes are those of vscan-page's stream with these tables (bare: the entropy-coded part). Each page
is the device's stream decoded by djpeg after the default job gamma: within 40 dB PSNR where the device
scanned at the page's size, within 30 dB of the stream resized by ImageMagick's triangle filter where
the driver scaled it.
"""
import os
import subprocess
import sys
import tempfile

from scan_batch_check import default_curve, fail, scan_batch
from scan_table_check import batch_page_files, check_window_page, psnr
from synth_scan_check import scenario_pages, truth_and_ends

SAME_SIZE_LIMIT = 40.0
RESIZED_LIMIT = 30.0


def sent_tables(name):
    """The hex of the last JPEG table block (data type 0x8B) the host sent the device."""
    found = None
    with open(os.path.join(os.environ.get("VSCAN_JOURNAL_DIR", ""), name + ".journal"), encoding="utf-8",
              errors="replace") as journal:
        for line in journal:
            fields = dict(w.split("=", 1) for w in line.split() if "=" in w)
            cdb = fields.get("cdb", "")
            if cdb[:2] == "aa" and cdb[6:10] == "008b" and fields.get("dir") == "out":
                found = fields.get("data")
    if not found:
        fail("the host sent the device no JPEG tables")
    return found


def entropy_size(jfif):
    """Bytes of a JFIF stream between its scan header and its end marker."""
    at = 2
    while at + 4 <= len(jfif):
        marker, length = jfif[at + 1], jfif[at + 2] << 8 | jfif[at + 3]
        at += 2 + length
        if marker == 0xDA:
            return len(jfif) - at - 2
    fail("vscan-page wrote no scan header")
    return 0


def main(convert, compare, vscan_page, scenario, colour_sampling, pages, dpi, width_mm, height_mm, options):
    want = (int(width_mm / 25.4 * dpi), int(height_mm / 25.4 * dpi))
    duplex = "ADF Duplex" in options
    colour = "Color" in options
    sampling = colour_sampling if colour else "gray"
    name, _ = scenario_pages(scenario)
    with open(scenario, encoding="utf-8") as f:
        bare = "jpeg jfif" not in f.read()
    curve = default_curve()
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, pages, ["--resolution", str(dpi), "-x", str(width_mm), "-y", str(height_mm)] + options)
        truths, ends = truth_and_ends(name)
        tables = sent_tables(name)
        for path, sheet, side, what in batch_page_files(folder, pages, duplex):
            width, height, samples = check_window_page(path, what, want, dpi, colour)
            truth, end = truths.get((sheet, side)), ends.get((sheet, side))
            if truth is None or end is None:
                fail("%s: the device's journal has no truth or end of the page" % what)
            sent_w, sent_h = truth["width"], truth["height"]
            stream = subprocess.run([vscan_page, "--jpeg", sampling, "--tables", tables, "--dpi", str(truth["dpi"]),
                                     "--ydpi", str(truth["ydpi"])] + (["--rear"] if side == "rear" else []) +
                                    [scenario, str(sheet), str(sent_w), str(sent_h), str(8 * samples)],
                                    capture_output=True, check=True).stdout
            sent_bytes = entropy_size(stream) if bare else len(stream)
            if int(end["bytes"]) != sent_bytes:
                fail("%s: the device sent %s bytes, its %s JPEG has %d" %
                     (what, end["bytes"], sampling, sent_bytes))
            if sent_bytes >= sent_w * sent_h * samples:
                fail("%s: %d bytes are no compressed page of %d x %d" % (what, sent_bytes, sent_w, sent_h))
            jpeg = os.path.join(work, "device.jpg")
            with open(jpeg, "wb") as f:
                f.write(stream)
            decoded = subprocess.run(["djpeg", "-nosmooth", "-pnm", jpeg], capture_output=True, check=True).stdout
            head_end = len(decoded) - sent_w * sent_h * samples
            device = os.path.join(work, "device.pnm")
            with open(device, "wb") as f:
                f.write(decoded[:head_end] + decoded[head_end:].translate(curve))
            limit = SAME_SIZE_LIMIT
            reference = device
            if sent_h == height and width < sent_w < width + 8:
                # Lines the device rounded up to 8 pixels: the page is their first `width` columns.
                reference = os.path.join(work, "reference.pnm")
                subprocess.run([convert, device, "-crop", "%dx%d+0+0" % (width, height), "+repage", reference],
                               check=True)
            elif (sent_w, sent_h) != (width, height):
                limit = RESIZED_LIMIT
                reference = os.path.join(work, "reference.pnm")
                subprocess.run([convert, device, "-filter", "Triangle", "-resize", "%dx%d!" % (width, height),
                                reference], check=True)
            value = psnr(compare, path, reference)
            if value < limit:
                fail("%s: PSNR %.2f dB against the device's %d x %d JPEG page decoded%s" %
                     (what, value, sent_w, sent_h, "" if limit == SAME_SIZE_LIMIT else " and resized"))
            print("%s: %d x %d from the device's %d x %d %s JPEG (%d bytes), PSNR %.2f dB" %
                  (what, width, height, sent_w, sent_h, sampling, sent_bytes, value))


if __name__ == "__main__":
    if len(sys.argv) < 10:
        fail("usage: device_jpeg_scan_check.py CONVERT COMPARE VSCAN_PAGE SCENARIO COLOUR_SAMPLING PAGES DPI "
             "WIDTH_MM HEIGHT_MM [options...]")
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6]), int(sys.argv[7]),
         float(sys.argv[8]), float(sys.argv[9]), sys.argv[10:])
