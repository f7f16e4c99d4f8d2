#!/usr/bin/python3
"""Despeckle through scanimage: a Lineart batch with --despeckle=yes differs from its twin's batch without
despeckle exactly where the window count of scipy.ndimage says.

  despeckle_scan_check.py REFERENCE SHEETS RATIO DOTS [scanimage options...]

REFERENCE is the despeckle reference program (records of width, height, ratio, dots and rows with 0 =
black). Both scanners hold the same sheets (scenarios NAME and NAME-twin).
"""
import os
import struct
import subprocess
import sys
import tempfile

from scan_batch_check import fail, read_pnm, twin_devices


def batch(device, folder, options):
    out = subprocess.run(["scanimage", "-d", device, "--format=pnm", "--batch=" + os.path.join(folder, "page%d.pnm")]
                         + options, capture_output=True, text=True, check=False)
    if out.returncode != 0:
        fail("scanimage exited with %d: %s" % (out.returncode, out.stderr))
    files = sorted(os.listdir(folder), key=lambda name: int(name[4:-4]))
    return [read_pnm(os.path.join(folder, f), bitmap=True) for f in files]


def inverted(data):
    return bytes(data).translate(bytes(range(255, -1, -1)))


def pixel_bits(page, width, height):
    """The rows with the bits that hold no pixel cleared."""
    row = (width + 7) // 8
    mask = 0xFF if width % 8 == 0 else (0xFF << (8 - width % 8)) & 0xFF
    out = bytearray(page)
    for y in range(height):
        out[y * row + row - 1] &= mask
    return bytes(out)


def main(reference, sheets, ratio, dots, options):
    cleaning, plain = twin_devices()
    with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b, tempfile.TemporaryDirectory() as w:
        before = batch(plain, a, options)
        after = batch(cleaning, b, options + ["--despeckle=yes", "--despeckle-ratio", str(ratio),
                                              "--despeckle-dotsnumber", str(dots)])
        if len(before) != sheets or len(after) != sheets:
            fail("%d and %d pages, expected %d" % (len(before), len(after), sheets))
        records = b""
        for kind, width, height, data in before:
            if kind != "P4":
                fail("the scan without despeckle is %s, not a bitmap" % kind)
            records += struct.pack("<4I", width, height, ratio, dots) + inverted(data)
        with open(os.path.join(w, "in.bin"), "wb") as f:
            f.write(records)
        subprocess.run([reference, os.path.join(w, "in.bin"), os.path.join(w, "out.bin")], check=True)
        with open(os.path.join(w, "out.bin"), "rb") as f:
            expected = f.read()
        at = 0
        for n, ((_, width, height, old), (kind, w2, h2, new)) in enumerate(zip(before, after), 1):
            size = (width + 7) // 8 * height
            want = inverted(expected[at:at + size])
            at += size
            if (kind, w2, h2) != ("P4", width, height):
                fail("page %d with despeckle is %s %d x %d, without %d x %d" % (n, kind, w2, h2, width, height))
            old, new, want = (pixel_bits(p, width, height) for p in (old, new, want))
            if new != want:
                wrong = sum(bin(x ^ y).count("1") for x, y in zip(new, want))
                fail("page %d: %d pixels differ from the window count" % (n, wrong))
            cleared = sum(bin(x ^ y).count("1") for x, y in zip(old, new))
            black = sum(bin(x).count("1") for x in new)
            if cleared == 0 or black == 0:
                fail("page %d: %d pixels cleared, %d black left: the check sees nothing" % (n, cleared, black))
            print("page %d: %d x %d, %d isolated pixels cleared, %d black pixels kept, as the window count says"
                  % (n, width, height, cleared, black))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        fail("usage: despeckle_scan_check.py REFERENCE SHEETS RATIO DOTS [scanimage options...]")
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:])
