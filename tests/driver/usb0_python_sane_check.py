#!/usr/bin/python3
"""A batch of the one virtual scanner through python3-sane (multi_scan), run under vscan-run.

  usb0_python_sane_check.py VSCAN_PAGE SCENARIO SHEETS MODE DPI LENGTH_MM

Every page python3-sane gives is the scenario's page after the default job gamma, and the batch
ends on the empty feeder after SHEETS pages (of both sides of each sheet for ADF Duplex). main() with
`keep` also writes each page's bytes to pageN.raw in that folder; `width` (mm) and `source` set those
options (67.75 mm, ADF Front by default); `each(n, sheet, side, sent, image)` is called for every page
with the device's bytes."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backend", "tests"))
from scan_batch_check import default_curve, fail, listed_device  # noqa: E402

import sane  # noqa: E402


def open_device(source, mode, dpi, width, **options):
    """The one listed scanner opened (after sane.init) with these options and any others by name."""
    dev = sane.open(listed_device())
    dev.source = source
    dev.mode = mode
    dev.resolution = dpi
    dev.br_x = width
    for name, value in options.items():
        setattr(dev, name, value)
    return dev


def main(vscan_page, scenario, sheets, mode, dpi, length, keep=None, width=67.75, source="ADF Front", each=None):
    curve = default_curve()
    sane.init()
    try:
        dev = open_device(source, mode, dpi, width, br_y=length,
                          **({"gray_doc_type": "Normal"} if mode == "Gray" else {}))
        pages = 0
        for image in dev.multi_scan():
            pages += 1
            bits = 24 if image.mode == "RGB" else 8
            if source == "ADF Duplex":
                sheet, side = (pages + 1) // 2, "rear" if pages % 2 == 0 else "front"
            else:
                sheet, side = pages, "rear" if source == "ADF Back" else "front"
            sent = subprocess.run([vscan_page] + (["--rear"] if side == "rear" else []) +
                                  [scenario, str(sheet), str(image.width), str(image.height), str(bits)],
                                  capture_output=True, check=True).stdout
            if image.tobytes() != sent.translate(curve):
                fail("page %d differs from the device's page after the job gamma" % pages)
            if keep:
                with open(os.path.join(keep, "page%d.raw" % pages), "wb") as f:
                    f.write(image.tobytes())
            print("page %d: %d x %d, %d bits, as sent after the job gamma" % (pages, image.width, image.height, bits))
            if each:
                each(pages, sheet, side, sent, image)
        dev.close()
    finally:
        sane.exit()
    expected = 2 * sheets if source == "ADF Duplex" else sheets
    if pages != expected:
        fail("%d pages, %d sheets in the feeder" % (pages, sheets))


if __name__ == "__main__":
    if len(sys.argv) != 7:
        fail(__doc__)
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), float(sys.argv[6]))
