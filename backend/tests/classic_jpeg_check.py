#!/usr/bin/python3
"""Device JPEG of the classic model through scanimage (run under vscan-run):

  classic_jpeg_check.py VSCAN_PAGE SCENARIO K7 MODE DPI SOURCE
  classic_jpeg_check.py VSCAN_PAGE SCENARIO K7 --rows MODE:DPI:front|duplex ...

scanimage scans 1 x 1.5 inches of the first sheet (both sides for ADF Duplex); with --rows one scan a
row in turn, each of the next sheet, whose pages are the first sheet's (a failure names its row). Each
page has the asked pixels and lines (pnmfile). The window the device took asks K7 JPEG (compression byte
32, argument 2 for colour, ScanMode 8, and 4 for gray, ScanMode 11) when K7 is 1 and nothing compressed
when it is 0, at the model's resolutions (300 x 200 below 300 dpi). At 300 and 600 dpi a page is the
device's page after the job gamma (raw: the same bytes; JPEG: PSNR at least 40 dB, and at least 40 dB
against djpeg's decoding of the device's own stream, rebuilt by vscan-page with the tables the host
sent); below 300 dpi its PSNR against ImageMagick's resize of the device's 300 x 200 dpi page is at
least 30 dB."""
import os
import subprocess
import sys
import tempfile

from scan_batch_check import (default_curve, fail, journal_commands, outside_tool, parse_pnm, psnr, read_pnm,
                              scan_batch)

PSNR_JPEG = 40.0
PSNR_SCALED = 30.0
ROW = ""


def failed(message):
    fail(ROW + message)


def device_page(vscan_page, scenario, rear, width, height, bits, dpi, ydpi, extra=()):
    command = [vscan_page] + list(extra) + (["--rear"] if rear else []) + [
        "--dpi", str(dpi), "--ydpi", str(ydpi), scenario, "1", str(width), str(height), str(bits)]
    return subprocess.run(command, capture_output=True, check=True).stdout


def djpeg(work, stream):
    path = os.path.join(work, "device.jpg")
    with open(path, "wb") as f:
        f.write(stream)
    # The driver's decoder upsamples chroma by replication, as djpeg -nosmooth does.
    return parse_pnm(outside_tool("djpeg -nosmooth -pnm %s" % path))[3]


def main(vscan_page, scenario, k7, mode, dpi, source):
    duplex = source == "ADF Duplex"
    pages = 2 if duplex else 1
    options = ["--source", source, "--mode", mode, "--resolution", str(dpi), "-x", "25.4", "-y", "38.1",
               "--batch-count=%d" % pages] + (["--gray-doc-type", "Normal"] if mode == "Gray" else [])
    colour = mode == "Color"
    bits = 24 if colour else 8
    want = (dpi, dpi * 3 // 2)
    native = dpi >= 300
    device_dpi = (dpi, dpi) if native else (300, 200)
    curve = default_curve()
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, pages, options)
        commands = journal_commands()
        windows = [d for c, d in commands if c[0] == 0x24 and len(d) == 79]
        if not windows:
            failed("the journal holds no SET WINDOW")
        w = windows[-1][8:]
        got = (int.from_bytes(w[2:4], "big"), int.from_bytes(w[4:6], "big"))
        if got != device_dpi:
            failed("window %d x %d dpi, expected %d x %d" % (got + device_dpi))
        compression, argument = w[32], w[33]
        if k7 and (compression not in (2, 3) or argument != (2 if colour else 4)):
            failed("window compression %d argument %d, expected K7 JPEG of ScanMode %d"
                 % (compression, argument, 8 if colour else 11))
        if not k7 and compression != 0:
            failed("window compression %d without K7 JPEG" % compression)
        tables = [d for c, d in commands if c[0] == 0x2A and c[2] == 0x8B]
        if k7 and (not tables or len(tables[-1]) != 128):
            failed("no 128-byte table block (SEND 0x8B) before a JPEG page")
        for n in range(1, pages + 1):
            path = os.path.join(folder, "page%d.pnm" % n)
            described = outside_tool("pnmfile %s" % path).decode().split(":", 1)[1].split()
            if (int(described[2]), int(described[4])) != want:
                failed("page %d: pnmfile says %s, expected %d x %d"
                       % (n, " ".join(described), want[0], want[1]))
            _, width, height, pixels = read_pnm(path)
            rear = n == 2
            size = (device_dpi[0], device_dpi[1] * 3 // 2)
            sent = device_page(vscan_page, scenario, rear, size[0], size[1], bits, *device_dpi).translate(curve)
            if native:
                quality = psnr(pixels, sent)
                floor = PSNR_JPEG if k7 else float("inf")
                if quality < floor:
                    failed("page %d: PSNR %.2f dB against the device's page, below %.1f" % (n, quality, floor))
                line = "page %d: %d x %d, PSNR %.2f dB against the device's page" % (n, width, height, quality)
                if k7:
                    stream = device_page(vscan_page, scenario, rear, size[0], size[1], bits, *device_dpi,
                                         extra=["--jpeg", "2x1" if colour else "gray", "--tables",
                                                "00000000" + tables[-1].hex(), "--curve", curve.hex()])
                    second = psnr(pixels, djpeg(work, stream))
                    if second < PSNR_JPEG:
                        failed("page %d: PSNR %.2f dB against djpeg of the device's stream" % (n, second))
                    line += ", %.2f dB against djpeg of its stream" % second
                print(ROW + line)
            else:
                source_path = os.path.join(work, "device.pnm")
                with open(source_path, "wb") as f:
                    f.write(b"%s\n%d %d\n255\n" % (b"P6" if colour else b"P5", size[0], size[1]) + sent)
                resized = parse_pnm(outside_tool("convert %s -resize %dx%d! %s:-" % (
                    source_path, width, height, "ppm" if colour else "pgm")))[3]
                quality = psnr(pixels, resized)
                if quality < PSNR_SCALED:
                    failed("page %d: PSNR %.2f dB against ImageMagick's resize, below %.1f"
                         % (n, quality, PSNR_SCALED))
                print(ROW + "page %d: %d x %d, PSNR %.2f dB against ImageMagick's resize of the %d x %d dpi page"
                      % (n, width, height, quality, device_dpi[0], device_dpi[1]))


if __name__ == "__main__":
    if len(sys.argv) > 5 and sys.argv[4] == "--rows":
        for row in sys.argv[5:]:
            mode, dpi, side = row.split(":")
            ROW = "%s %s %s: " % (mode, dpi, side)
            print("row " + ROW)
            main(sys.argv[1], sys.argv[2], sys.argv[3] == "1", mode, int(dpi),
                 "ADF Duplex" if side == "duplex" else "ADF Front")
        sys.exit(0)
    if len(sys.argv) != 7:
        print(__doc__)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4], int(sys.argv[5]), sys.argv[6])
