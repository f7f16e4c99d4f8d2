#!/usr/bin/python3
"""A classic scanner's batch through scanimage or python3-sane (run under vscan-run), against the device:

  classic_batch_check.py scanimage VSCAN_PAGE SCENARIO SHEETS SOURCE [scanimage options...]
  classic_batch_check.py python-sane VSCAN_PAGE SCENARIO SHEETS SOURCE MODE DPI WIDTH_MM LENGTH_MM

SOURCE is ADF Front, ADF Back or ADF Duplex. The batch gives SHEETS pages (two a sheet for ADF Duplex),
each the device's page for the window (vscan-page) after the default job gamma; pnmfile gives each page
file of scanimage the size of the window; the journal's page-end note of each page (by sheet and side)
holds the bytes and the hash of that device page (vscan-page --hash), and no page ends that no page file
holds."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "driver"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "synth-scan"))
from scan_batch_check import check_batch, fail, read_pnm  # noqa: E402
from synth_scan_check import page_hash, truth_and_ends  # noqa: E402


def pnmfile_size(path):
    """(kind, width, height, maxval) as pnmfile prints them, e.g. "PPM raw, 2480 by 283  maxval 255"."""
    # Outside vscan-run's preloads: under the sanitizer runtime netpbm's own leaks would end it.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    words = subprocess.run(["pnmfile", path], capture_output=True, text=True, check=True, env=env).stdout.split()
    at = words.index("by")
    return words[at - 3], int(words[at - 1]), int(words[at + 1]), int(words[words.index("maxval") + 1])


class Pages:
    """The device pages the frontend gave, by (sheet, side), checked against the journal at the end."""

    def __init__(self, vscan_page):
        self.vscan_page = vscan_page
        self.hashes = {}

    def scanimage_page(self, n, sheet, side, sent, path):
        kind, width, height, _ = read_pnm(path)
        want = ("PPM" if kind == "P6" else "PGM", width, height, 255)
        if pnmfile_size(path) != want:
            fail("page %d: pnmfile says %r, the file's header %r" % (n, pnmfile_size(path), want))
        self.add(n, sheet, side, sent)

    def python_page(self, n, sheet, side, sent, image):
        self.add(n, sheet, side, sent)

    def add(self, n, sheet, side, sent):
        if (sheet, side) in self.hashes:
            fail("page %d: sheet %d %s given twice" % (n, sheet, side))
        self.hashes[(sheet, side)] = (len(sent), page_hash(self.vscan_page, sent))

    def check_journal(self):
        _, ends = truth_and_ends(None)
        for key, (size, digest) in sorted(self.hashes.items()):
            end = ends.get(key)
            if not end or end["hash"] != digest or int(end["bytes"]) != size:
                fail("sheet %d %s: journal page end %r, the page has %d bytes and hash %s" % (key + (end, size, digest)))
        extra = sorted(set(ends) - set(self.hashes))
        if extra:
            fail("the journal ends pages no frontend page holds: %r" % extra)
        print("%d page ends in the journal, each with the hash of its page" % len(self.hashes))


def main(argv):
    if len(argv) >= 6 and argv[1] == "scanimage":
        vscan_page, scenario, sheets, source = argv[2], argv[3], int(argv[4]), argv[5]
        pages = Pages(vscan_page)
        check_batch(vscan_page, scenario, sheets, ["--source", source] + argv[6:], duplex=source == "ADF Duplex",
                    rear=source == "ADF Back", each=pages.scanimage_page)
    elif len(argv) == 10 and argv[1] == "python-sane":
        import usb0_python_sane_check
        vscan_page, scenario, sheets, source, mode, dpi, width, length = argv[2:10]
        pages = Pages(vscan_page)
        usb0_python_sane_check.main(vscan_page, scenario, int(sheets), mode, int(dpi), float(length),
                                    width=float(width), source=source, each=pages.python_page)
    else:
        fail(__doc__)
    pages.check_journal()


if __name__ == "__main__":
    main(sys.argv)
