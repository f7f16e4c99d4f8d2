#!/usr/bin/python3
"""A classic scanner's batch through scanimage or python3-sane (run under vscan-run), against the device:

  classic_batch_check.py scanimage VSCAN_PAGE SCENARIO SHEETS SOURCE [scanimage options...]
  classic_batch_check.py python-sane VSCAN_PAGE SCENARIO SHEETS SOURCE MODE DPI WIDTH_MM LENGTH_MM

  classic_batch_check.py open VSCAN_PAGE LEPT_SKEW SCENARIO SHEETS SOURCE LINES [scanimage options...]
  classic_batch_check.py python-open VSCAN_PAGE LEPT_SKEW SCENARIO SHEETS SOURCE LINES MODE DPI WIDTH_MM

SOURCE is ADF Front, ADF Back or ADF Duplex. The batch gives SHEETS pages (two a sheet for ADF Duplex),
each the device's page for the window (vscan-page) after the default job gamma; pnmfile gives each page
file of scanimage the size of the window; the journal's page-end note of each page (by sheet and side)
holds the bytes and the hash of that device page (vscan-page --hash), and no page ends that no page file
holds.

open: a batch of open length (--autocropdeskew=yes reads each page to the device's end of page) of
sheets of LINES lines, shorter than the window the device took: each page is its document as
crop_scan_check's crop has it (the crop changes the pixels, so they are checked against the truth), and
each page end in the journal holds the bytes and hash of the device's whole sheet side (vscan-page).
python-open: the same through python3-sane (its pages written as PNM files for the crop check)."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "driver"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "synth-scan"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "crop-scan"))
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


def window_lines():
    """The lines of the first SET WINDOW in the journal (bytes 47-48 and 60 of the descriptor)."""
    from classic_window_check import windows
    w = windows()[0]
    return int.from_bytes(w[8 + 47:8 + 49], "big") | w[8 + 60] << 16


def check_open(vscan_page, lept_skew, scenario, sheets, source, lines, options):
    import crop_scan_check
    duplex = source == "ADF Duplex"
    crop_scan_check.check_crop(lept_skew, sheets, duplex, ["--source", source] + options)
    return open_length_ends(vscan_page, scenario, sheets, source, lines, options)


def check_python_open(vscan_page, lept_skew, scenario, sheets, source, lines, mode, dpi, width):
    import tempfile
    import crop_scan_check
    import sane
    import usb0_python_sane_check
    duplex = source == "ADF Duplex"
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        sane.init()
        try:
            dev = usb0_python_sane_check.open_device(source, mode, dpi, width, autocropdeskew=1)
            images = [image.copy() for image in dev.multi_scan()]
            dev.close()
        finally:
            sane.exit()
        expected = [(sheet, "rear" if source == "ADF Back" else side)
                    for sheet, side in crop_scan_check.pages_of(sheets, duplex)]
        if len(images) != len(expected):
            fail("%d pages, expected %d" % (len(images), len(expected)))
        truths = truth_and_ends("synth")[0]
        for n, (image, (sheet, side)) in enumerate(zip(images, expected), 1):
            path = os.path.join(folder, "page%d.pnm" % n)
            image.save(path)
            truth = truths[(sheet, side)]
            what = "page %d (sheet %d %s, %g degrees)" % (n, sheet, side, truth["documents"][0]["angle"])
            crop_scan_check.check_page(lept_skew, path, truth, dpi, what, faults)
    if faults:
        fail("; ".join(faults))
    return open_length_ends(vscan_page, scenario, sheets, source, lines,
                            ["--resolution", str(dpi), "--mode", mode])


def open_length_ends(vscan_page, scenario, sheets, source, lines, options):
    """The window reaches past the sheets; the device pages whose hashes the journal's page ends hold."""
    import crop_scan_check
    duplex = source == "ADF Duplex"
    dpi = int(crop_scan_check.option(options, "--resolution", "300"))
    bits = 24 if crop_scan_check.option(options, "--mode", "Gray") == "Color" else 8
    window = window_lines() // (2 if duplex else 1)
    if window <= lines:
        fail("the window's %d lines do not reach past the sheet's %d" % (window, lines))
    print("open length: window of %d lines, sheets of %d" % (window, lines))
    pages = Pages(vscan_page)
    for sheet, side in crop_scan_check.pages_of(sheets, duplex):
        if source == "ADF Back":
            side = "rear"
        sent = subprocess.run([vscan_page, "--dpi", str(dpi)] + (["--rear"] if side == "rear" else []) +
                              [scenario, str(sheet), str(pixels_of(options, dpi)), str(lines), str(bits)],
                              capture_output=True, check=True).stdout
        pages.add(0, sheet, side, sent)
    return pages


def pixels_of(options, dpi):
    """The window's pixels across, from the journal's window."""
    from classic_window_check import windows
    w = windows()[0]
    return (int.from_bytes(w[8 + 45:8 + 47], "big") | w[8 + 59] << 16) // (3 if "Color" in options else 1)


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
    elif len(argv) == 11 and argv[1] == "python-open":
        pages = check_python_open(argv[2], argv[3], argv[4], int(argv[5]), argv[6], int(argv[7]), argv[8],
                                  int(argv[9]), float(argv[10]))
    elif len(argv) >= 9 and argv[1] == "open":
        pages = check_open(argv[2], argv[3], argv[4], int(argv[5]), argv[6], int(argv[7]), argv[8:])
    else:
        fail(__doc__)
    pages.check_journal()


if __name__ == "__main__":
    main(sys.argv)
