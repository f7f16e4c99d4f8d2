#!/usr/bin/python3
"""A folded document in a carrier sheet scanned on both sides, merged by Merge2Side and by the continuous
road on the same pages.

  merge_scan_check.py SPECIAL_PAPER DPI LAYOUTS [scanimage options...]

scanimage --batch under vscan-run reads the front and the rear; special-paper merges the pair with
Merge2Side and through DeskewCropCont and GetDeskewCropContImage (carrier-sheet types on through a
"Lumetra.ini" of its own), for each Merge2Side bit word of LAYOUTS (comma-separated): both give the same
image, byte for byte, holding both halves.
"""
import json
import os
import subprocess
import sys
import tempfile

from scan_batch_check import fail, read_pnm, scan_batch


def merge(special, folder, dpi, bits, road, library):
    out = os.path.join(folder, "merged-%s-%s.pnm" % (bits, road))
    run = subprocess.run([special, "merge", "--front", os.path.join(folder, "page1.pnm"), "--rear",
                          os.path.join(folder, "page2.pnm"), "--out", out, "--dpi", str(dpi), "--merge", str(int(bits, 0)),
                          "--road", road, "--library-dir", library], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        fail("special-paper merge --road %s exited with %d: %s %s" % (road, run.returncode, run.stdout, run.stderr))
    line = json.loads(run.stdout.splitlines()[-1])
    return line, read_pnm(out)


def main():
    special, dpi, layouts = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(",")
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "Lumetra.ini"), "w") as ini:
            ini.write("[Lumetra]\nCarrierSheetType=63\n")
        pages = os.path.join(work, "pages")
        os.mkdir(pages)
        scan_batch(pages, 2, sys.argv[4:] + ["--source", "ADF Duplex", "--batch-count=2"])
        _, side_w, side_h, _ = read_pnm(os.path.join(pages, "page1.pnm"))
        for bits in layouts:
            ours, image = merge(special, pages, dpi, bits, "merge2side", work)
            road, reference = merge(special, pages, dpi, bits, "continuous", work)
            if image != reference:
                fail("layout %s: Merge2Side gives %d x %d, the continuous road %d x %d, or other pixels" %
                     (bits, ours["width"], ours["height"], road["width"], road["height"]))
            # Both halves of the folded document (each about 1.3 x 3.6 in), not a side of it alone.
            halves = ours["width"] * ours["height"] / float(dpi * dpi)
            if not 6.5 < halves < 12:
                fail("layout %s: the merged image is %d x %d (%.1f sq in)" % (bits, ours["width"], ours["height"],
                                                                             halves))
            print("layout %s: %d x %d from sides of %d x %d, equal on both roads" %
                  (bits, ours["width"], ours["height"], side_w, side_h))
    print("ok")


if __name__ == "__main__":
    main()
