#!/usr/bin/python3
"""Automatic orientation through scanimage: a batch with --rotate "Auto Orientation" equals, page for page
and byte for byte, its twin's batch without rotation turned by pnmflip as the sheets' truth says.

  orientation_scan_check.py MODE TURNS [scanimage options...]

  orientation_scan_check.py MODE size:W,H,TURN [scanimage options...]

MODE is the --auto-orientation-mode of the rotated batch. With size:W,H (the upright document) the one
page of the rotated batch (run with the given options, e.g. the crop) is W x H within 4 pixels, the twin's
unrotated crop has the other shape, and the page is that crop turned TURN degrees counter-clockwise.
TURNS lists, per page, the counter-clockwise turn in degrees that rights it (0, 90, 180 or 270), comma
separated; a "t" after it marks a text page, of which Tesseract's orientation check must say "Rotate: 0"
(the size: page is one). Both scanners hold the same sheets (scenarios NAME and NAME-twin).
"""
import os
import subprocess
import sys
import tempfile

from scan_batch_check import fail, parse_pnm, scan_batch, twin_devices


def batch(device, folder, options, pages):
    scan_batch(folder, pages, options, device)
    return [os.path.join(folder, "page%d.pnm" % n) for n in range(1, pages + 1)]


def pixels(data):
    kind, width, height, body = parse_pnm(data, bitmap=True)
    if kind == "P4":
        row = (width + 7) // 8
        mask = 0xFF if width % 8 == 0 else (0xFF << (8 - width % 8)) & 0xFF
        body = bytearray(body[:row * height])
        for y in range(height):
            body[y * row + row - 1] &= mask
        body = bytes(body)
    return kind, width, height, body


def turned(path, degrees):
    with open(path, "rb") as f:
        data = f.read()
    if degrees == 0:
        return pixels(data)
    out = subprocess.run(["pnmflip", "-r%d" % degrees], input=data, capture_output=True, check=True)
    return pixels(out.stdout)


def tesseract_upright(path, what):
    """Tesseract's orientation and script check on the page file must say "Rotate: 0"."""
    out = subprocess.run(["tesseract", path, "-", "--psm", "0"], capture_output=True, text=True, check=False)
    rotate = [line for line in out.stdout.splitlines() if line.startswith("Rotate:")]
    if out.returncode != 0 or rotate != ["Rotate: 0"]:
        fail("%s: tesseract --psm 0 says %r (%s)" % (what, rotate, out.stderr.strip()[-200:]))
    print("%s: tesseract %s" % (what, rotate[0]))


def main_size(mode, size, degrees, options):
    orienting, plain = twin_devices()
    want_w, want_h = size
    with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
        before = batch(plain, a, options, 1)
        after = batch(orienting, b, options + ["--rotate", "Auto Orientation", "--auto-orientation-mode", mode], 1)
        with open(after[0], "rb") as f:
            _, w, h, _ = pixels(f.read())
        with open(before[0], "rb") as f:
            _, w0, h0, _ = pixels(f.read())
        if abs(w - want_w) > 4 or abs(h - want_h) > 4:
            fail("oriented crop %d x %d, not within 4 pixels of the upright %d x %d" % (w, h, want_w, want_h))
        if (w0 < h0) == (want_w < want_h):
            fail("the crop without rotation is already %d x %d: the check sees nothing" % (w0, h0))
        if abs(w - h0) > 4 or abs(h - w0) > 4:
            fail("oriented crop %d x %d, the unrotated one %d x %d: not a quarter turn of it" % (w, h, w0, h0))
        with open(after[0], "rb") as f:
            if pixels(f.read()) != turned(before[0], degrees):
                fail("the oriented crop is not the unrotated crop turned %d degrees" % degrees)
        print("oriented crop %d x %d: the unrotated crop (%d x %d) turned %d degrees counter-clockwise"
              % (w, h, w0, h0, degrees))
        tesseract_upright(after[0], "oriented crop")


def main(mode, turns, options):
    orienting, plain = twin_devices()
    with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
        before = batch(plain, a, options, len(turns))
        after = batch(orienting, b, options + ["--rotate", "Auto Orientation", "--auto-orientation-mode", mode],
                      len(turns))
        for n, (old, new, (degrees, text)) in enumerate(zip(before, after, turns), 1):
            want = turned(old, degrees)
            with open(new, "rb") as f:
                got = pixels(f.read())
            if got[:3] != want[:3]:
                fail("page %d: %s %d x %d, expected %s %d x %d (turned %d)" % ((n,) + got[:3] + want[:3] + (degrees,)))
            if got[3] != want[3]:
                fail("page %d: not the unrotated scan turned %d degrees" % (n, degrees))
            print("page %d: %s %d x %d, the unrotated scan turned %d degrees counter-clockwise"
                  % ((n,) + got[:3] + (degrees,)))
            if text:
                tesseract_upright(new, "page %d" % n)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        fail("usage: orientation_scan_check.py MODE TURNS [scanimage options...]")
    if sys.argv[2].startswith("size:"):
        w, h, degrees = (int(v) for v in sys.argv[2][5:].split(","))
        main_size(sys.argv[1], (w, h), degrees, sys.argv[3:])
    else:
        main(sys.argv[1], [(int(t.rstrip("t")), t.endswith("t")) for t in sys.argv[2].split(",")], sys.argv[3:])
