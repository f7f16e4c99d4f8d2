#!/usr/bin/python3
"""Automatic colour detection and advanced colour drop-out through scanimage and our backend under vscan-run.

  colour_scan_check.py auto GRAY_PAGE THRESHOLD_PAGE VSCAN_PAGE SCENARIO SHEETS FRONT REAR simplex|duplex
                       [scanimage options...]
      FRONT and REAR hold one letter per sheet: C for a page that must come in colour, N for one that must
      not. A colour page is a PPM equal to the device's page after the job gamma; any other page is a PGM
      equal to GRAY_PAGE's GrayQuality (document rendering) of the device's page after the gamma, or a PBM
      holding THRESHOLD_PAGE's lThreshold bits, as "auto-color-front/back-noncolor-mode" says.

  colour_scan_check.py dropout SYNTH_PAGE SCENARIO SHEETS gray|bw [scanimage options...]
      SHEETS is N (the scenario's N sheets) or FIRST-LAST: every sheet of the scenario is scanned, sheets FIRST
      to LAST are judged. Each judged page (PGM, or PBM whose size pnmfile reads) against synth-page's masks
      of its sheet: at least 95 % of the pure form pixels and of the tint pixels (a light share of form, no
      ink) white (245 or more in gray), at least 97 % of the pure ink pixels dark (below 128 in gray).
"""
import os
import subprocess
import sys
import tempfile

from scan_batch_check import check_bw_rule, default_curve, fail, read_pnm, scan_batch
from synth_scan_check import scenario_pages

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gray-scan"))
from gray_scan_check import harness_gray  # noqa: E402


def option(options, name, default):
    return options[options.index(name) + 1] if name in options else default


def check_auto(gray_page, threshold_page, vscan_page, scenario, sheets, front, rear, sides, options):
    curve = default_curve()
    dpi = option(options, "--resolution", "300")
    duplex = sides == "duplex"
    modes = (option(options, "--auto-color-front-noncolor-mode", "BW"),
             option(options, "--auto-color-back-noncolor-mode", "BW"))
    rule = "dynamic=%s,%s,20" % (threshold_page, dpi)
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        count = sheets * (2 if duplex else 1)
        scan_batch(folder, count, options)
        for n in range(1, count + 1):
            kind, width, height, pixels = read_pnm(os.path.join(folder, "page%d.pnm" % n), bitmap=True)
            sheet, is_rear = ((n - 1) // 2 + 1, (n - 1) % 2 == 1) if duplex else (n, False)
            colour = (rear if is_rear else front)[sheet - 1] == "C"
            mode = modes[1 if is_rear else 0]
            wanted = "P6" if colour else "P5" if mode == "Gray" else "P4"
            what = "page %d (sheet %d %s)" % (n, sheet, "rear" if is_rear else "front")
            if kind != wanted:
                fail("%s is %s, expected %s" % (what, kind, wanted))
            sent = subprocess.run([vscan_page, "--dpi", dpi] + (["--rear"] if is_rear else []) +
                                  [scenario, str(sheet), str(width), str(height), "24"],
                                  capture_output=True, check=True).stdout
            if kind == "P6":
                if pixels != sent.translate(curve):
                    fail("%s is not the device's page after the job gamma" % what)
            elif kind == "P5":
                expected = harness_gray(work, gray_page, 0, sent, 24, width, height).translate(curve)
                if pixels != expected:
                    first = next(i for i in range(len(pixels)) if pixels[i] != expected[i])
                    fail("%s differs from GrayQuality after the job gamma at byte %d" % (what, first))
            else:
                check_bw_rule(n, rule, pixels, None, width, height, work, sent, 24)
            print("%s: %s %d x %d as expected" % (what, kind, width, height))


def masks(synth, keywords, dpi, width, height, folder):
    out = os.path.join(folder, "sheet.pnm")
    subprocess.run([synth] + keywords + ["--dpi", dpi, "--size", "%dx%dpx" % (width, height), "--mode", "rgb8",
                                         "--out", out], check=True, capture_output=True)
    found = []
    for name in ("ink", "form"):
        kind, w, h, pixels = read_pnm(out[:-4] + ".%s.pgm" % name)
        if (kind, w, h) != ("P5", width, height):
            fail("synth-page's %s mask is %s %d x %d" % (name, kind, w, h))
        found.append(pixels)
    return found


def sheet_range(text):
    first, _, last = text.partition("-")
    return (int(first), int(last)) if last else (1, int(first))


def check_dropout(synth, scenario, sheets, kind_name, options):
    dpi = option(options, "--resolution", "300")
    first, last = sheet_range(sheets)
    _, pages = scenario_pages(scenario)
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, max(n for n, _ in pages), options)
        for n in range(first, last + 1):
            path = os.path.join(folder, "page%d.pnm" % n)
            kind, width, height, pixels = read_pnm(path, bitmap=True)
            wanted = "P5" if kind_name == "gray" else "P4"
            if kind != wanted:
                fail("page %d is %s, expected %s" % (n, kind, wanted))
            if kind == "P4":
                size = subprocess.run(["pnmfile", path], capture_output=True, text=True, check=True).stdout
                if "PBM raw, %d by %d" % (width, height) not in size or width % 8 != 0:
                    fail("page %d: pnmfile says %r, expected a raw PBM of %d x %d" % (n, size.strip(), width, height))
            ink, form = masks(synth, pages[(n, "front")], dpi, width, height, work)
            row = (width + 7) // 8

            def value(i):
                if kind == "P5":
                    return pixels[i]
                y, x = divmod(i, width)
                return 0 if (pixels[y * row + x // 8] >> (7 - x % 8)) & 1 else 255

            pure = [i for i in range(width * height) if form[i] >= 250 and ink[i] == 0]
            tint = [i for i in range(width * height) if 40 <= form[i] <= 100 and ink[i] == 0]
            inked = [i for i in range(width * height) if ink[i] >= 250]
            if len(pure) < 1000 or len(inked) < 1000:
                fail("page %d: the sheet has %d form and %d ink pixels, too few to judge" % (n, len(pure), len(inked)))
            white = sum(1 for i in pure if value(i) >= 245) / len(pure)
            tinted = sum(1 for i in tint if value(i) >= 245) / max(1, len(tint))
            dark = sum(1 for i in inked if value(i) < 128) / len(inked)
            print("page %d: %s %d x %d, form pixels white %.4f of %d, tint pixels white %.4f of %d, "
                  "ink pixels dark %.4f of %d" % (n, kind, width, height, white, len(pure), tinted, len(tint), dark,
                                                  len(inked)))
            if dark < 0.97:
                fail("page %d: only %.4f of the ink pixels are dark" % (n, dark))
            if white < 0.95:
                fail("page %d: only %.4f of the form pixels are white" % (n, white))
            if tint and tinted < 0.95:
                fail("page %d: only %.4f of the tint pixels are white" % (n, tinted))


if __name__ == "__main__":
    if len(sys.argv) > 10 and sys.argv[1] == "auto":
        check_auto(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6]), sys.argv[7], sys.argv[8],
                   sys.argv[9], sys.argv[10:])
    elif len(sys.argv) > 5 and sys.argv[1] == "dropout":
        check_dropout(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6:])
    else:
        fail(__doc__)
