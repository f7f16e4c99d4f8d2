#!/usr/bin/python3
"""scanimage batches with blank-page removal over sheets from the synthetic page generator.

  blank_scan_check.py VSCAN_PAGE SCENARIO SHEETS PAGES DPI simplex|duplex [scanimage options...]

Two virtual scanners hold the same sheets. The twin scans them all without removal; the first with
--blank-page-removal=yes must write exactly the sides whose truth (as the twin's journal gives it for the
page the device rendered) is not blank, in feeding order, each equal to that side's page of the second scan (and, at the device's own 300 dpi, to what
vscan-page says the device sent after the default job gamma). When every side is blank, scanimage
writes no file and reports that the feeder is out of documents. PAGES is the number of sides with content,
known from the table: a truth that calls a content side blank fails here, not only the pages' match.
PAGES may instead list the sides to be written (sheet and f or r: "1f,2r"), for a threshold that keeps or
drops sides against their truth; the batch must then write exactly those.
"""
import os
import subprocess
import sys
import tempfile

from scan_batch_check import default_curve, fail, read_pnm
from synth_scan_check import scenario_pages, truth_and_ends


def devices(name):
    """SANE names of the scanner of scenario NAME and of its twin (NAME-twin), from VSCAN_DEVICES
    (NAME=BBB:DDD,...)."""
    found = dict(item.split("=", 1) for item in os.environ.get("VSCAN_DEVICES", "").split(",") if "=" in item)
    if name not in found or name + "-twin" not in found:
        fail("VSCAN_DEVICES %r: expected %s and its twin" % (os.environ.get("VSCAN_DEVICES"), name))
    return "orlix_adv:libusb:" + found[name], "orlix_adv:libusb:" + found[name + "-twin"]


def batch(device, folder, options):
    """scanimage --batch into FOLDER: (its result, the page files in order)."""
    out = subprocess.run(["scanimage", "-d", device, "--format=pnm", "--batch=" + os.path.join(folder, "page%d.pnm")]
                         + options, capture_output=True, text=True, check=False)
    files = sorted(os.listdir(folder), key=lambda name: int(name[4:-4]))
    return out, [os.path.join(folder, f) for f in files]


def main(vscan_page, scenario, sheets, pages_expected, dpi, duplex, options):
    name, keywords = scenario_pages(scenario)
    sides = [(s, side) for s in range(1, sheets + 1) for side in (("front", "rear") if duplex else ("front",))]
    # The threshold is an option of removal only: given to the batch with removal, after it.
    threshold = [o for o in options if o.startswith("--blank-page-threshold")]
    options = [o for o in options if o not in threshold]
    removing, plain = devices(name)
    with tempfile.TemporaryDirectory() as every, tempfile.TemporaryDirectory() as kept_folder:
        out, all_pages = batch(plain, every, options)
        if out.returncode != 0 or len(all_pages) != len(sides):
            fail("the scan without removal gave %d pages of %d sides: %s" % (len(all_pages), len(sides), out.stderr))
        kind, width, height, _ = read_pnm(all_pages[0])
        bits = 24 if kind == "P6" else 8
        # The device's truth of each side as it rendered it, from the twin's journal.
        truths, _ = truth_and_ends(name + "-twin")
        if set(truths) != set(sides):
            fail("the twin's journal has truths of %r, expected %r" % (sorted(truths), sides))
        kept = [s for s in sides if not truths[s]["blank"]]
        if isinstance(pages_expected, list):
            kept = [s for s in sides if s in pages_expected]
            if len(kept) != len(pages_expected):
                fail("the sides %r are not all fed (%r)" % (pages_expected, sides))
            pages_expected = len(kept)
        elif len(kept) != pages_expected:
            fail("the truth has %d sides with content (%r), the table %d" % (len(kept), kept, pages_expected))
        out, files = batch(removing, kept_folder, options + ["--blank-page-removal=yes"] + threshold)
        if not kept:
            if files:
                fail("an all-blank feeder wrote %d pages" % len(files))
            if "out of documents" not in out.stderr.lower():
                fail("an all-blank feeder did not end with no documents: %d %s" % (out.returncode, out.stderr))
            print("%d blank sides: no page written; %s" % (len(sides), out.stderr.strip().splitlines()[-1]))
            return
        if out.returncode != 0:
            fail("scanimage exited with %d: %s (devices %s)" % (out.returncode, out.stderr, os.environ.get("VSCAN_DEVICES")))
        pages = [read_pnm(f)[3] for f in files]
        everything = [read_pnm(f)[3] for f in all_pages]
        got = [next(("%d %s" % sides[k] for k in range(len(sides)) if everything[k] == p), "none") for p in pages]
        if len(files) != pages_expected or got != ["%d %s" % s for s in kept]:
            fail("pages written: %r; the content sides are %r" % (got, ["%d %s" % s for s in kept]))
        if dpi == 300:
            curve = default_curve()
            for page, (sheet, side) in zip(pages, kept):
                sent = subprocess.run([vscan_page, "--dpi", str(dpi)] + (["--rear"] if side == "rear" else []) +
                                      [scenario, str(sheet), str(width), str(height), str(bits)],
                                      capture_output=True, check=True).stdout
                if page != sent.translate(curve):
                    fail("sheet %d %s is not the device's page after the job gamma" % (sheet, side))
        if len(kept) == len(sides):
            fail("no side is blank: the batch checks nothing")
        print("%d sides, %d blank dropped; pages: %s" % (len(sides), len(sides) - len(kept), ", ".join(got)))


if __name__ == "__main__":
    if len(sys.argv) < 7 or sys.argv[6] not in ("simplex", "duplex"):
        fail("usage: blank_scan_check.py VSCAN_PAGE SCENARIO SHEETS PAGES DPI simplex|duplex [options...]")
    listed = sys.argv[4] if not sys.argv[4].isdigit() else None
    expected = [(int(s[:-1]), {"f": "front", "r": "rear"}[s[-1]]) for s in listed.split(",")] if listed else int(
        sys.argv[4])
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), expected, int(sys.argv[5]), sys.argv[6] == "duplex",
         sys.argv[7:])
