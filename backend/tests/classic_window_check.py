#!/usr/bin/python3
"""The window a classic scanner takes, decoded from its journal (run under vscan-run):

  classic_window_check.py MODE DPI WIDTH_MM LENGTH_MM SOURCE

scanimage scans one page; the SET WINDOW block the device took (8-byte header, 71-byte descriptor)
holds what the options asked: the resolution across and down (bytes 2-5), the area in 1/1200 inch
(width at 14-17, length at 18-21, within a pixel and 1/300 inch of the millimetres asked), the composition and
bits (2 and 8 for Gray, 5 and 8 for Color), the feeder bit (42), the bytes of a line (45-46 and 59)
and the lines (47-48 and 60, both sides for ADF Duplex) of the page file, and the duplex flag (57)."""
import os
import sys
import tempfile

from scan_batch_check import device, fail, journal_commands, read_pnm, scan_batch  # noqa: E402

MODES = {"Gray": (2, 8, 1), "Color": (5, 8, 3)}


def windows():
    """The data of every SET WINDOW in the journal, in order."""
    return [data for cdb, data in journal_commands() if cdb[0] == 0x24 and data]


def be(block, at, n):
    return int.from_bytes(block[8 + at:8 + at + n], "big")


def main(mode, dpi, width_mm, length_mm, source):
    with tempfile.TemporaryDirectory() as folder:
        scan_batch(folder, 1, ["--source", source, "--mode", mode, "--resolution", str(dpi), "-x", str(width_mm),
                               "-y", str(length_mm), "--batch-count=1"] + (["--gray-doc-type", "Normal"]
                                                                          if mode == "Gray" else []))
        _, width, height, _ = read_pnm(os.path.join(folder, "page1.pnm"))
    found = windows()
    if not found:
        fail("the journal holds no SET WINDOW")
    w = found[0]
    if len(w) != 79 or be(w, -2, 2) != 71:
        fail("a window of %d bytes, descriptor length %d" % (len(w), be(w, -2, 2)))
    composition, bits, channels = MODES[mode]
    duplex = source == "ADF Duplex"
    checks = [
        ("resolution across", be(w, 2, 2), dpi),
        ("resolution down", be(w, 4, 2), dpi),
        ("composition", w[8 + 25], composition),
        ("bits", w[8 + 26], bits),
        ("feeder bit", w[8 + 42] & 0x80, 0x80),
        ("bytes of a line", be(w, 45, 2) | w[8 + 59] << 16, width * channels),
        ("lines", be(w, 47, 2) | w[8 + 60] << 16, height * (2 if duplex else 1)),
        ("duplex flag", w[8 + 57] & 0x10, 0x10 if duplex else 0),
    ]
    for name, got, expected in checks:
        if got != expected:
            fail("window %s %d, expected %d" % (name, got, expected))
    for name, at, mm in (("width", 14, width_mm), ("length", 18, length_mm)):
        asked = mm / 25.4 * 1200
        if abs(be(w, at, 4) - asked) > 1200 / dpi + 4:
            fail("window %s %d/1200 inch, asked %.1f" % (name, be(w, at, 4), asked))
    print("window: %d dpi, %d x %d/1200 inch, composition %d, %d bits, %d bytes x %d lines"
          % (be(w, 2, 2), be(w, 14, 4), be(w, 18, 4), composition, bits, width * channels, height))


if __name__ == "__main__":
    if len(sys.argv) != 6:
        fail(__doc__)
    device()
    main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5])
