#!/usr/bin/python3
"""Automatic colour detection and advanced colour drop-out through scanimage and our backend under vscan-run.

  colour_scan_check.py auto GRAY_PAGE THRESHOLD_PAGE VSCAN_PAGE SCENARIO SHEETS FRONT REAR simplex|duplex
                       [scanimage options...]
      FRONT and REAR hold one letter per sheet: C for a page that must come in colour, N for one that must
      not. A colour page is a PPM equal to the device's page after the job gamma; any other page is a PGM
      equal to GRAY_PAGE's GrayQuality (document rendering) of the device's page after the gamma, or a PBM
      holding THRESHOLD_PAGE's lThreshold bits, as "auto-color-front/back-noncolor-mode" says.

  colour_scan_check.py dropout SYNTH_PAGE SCENARIO SHEETS gray|bw [scanimage options...]
      SHEETS is N (sheets 1 to N) or a comma-separated list of sheets and FIRST-LAST ranges: every sheet of the
      scenario is scanned, those sheets are judged. Each judged page (PGM, or PBM whose size pnmfile reads) against synth-page's masks
      of its sheet: at least 95 % of the pure form pixels and of the tint pixels (a light share of form, no
      ink) white (245 or more in gray), at least 97 % of the pure ink pixels dark (below 128 in gray). When the
      device scanned at other resolutions (its journal's page truth), the masks are drawn at those and resized
      as the driver resizes the page.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scan_batch_check import check_bw_rule, default_curve, fail, read_pnm, scan_batch
from synth_scan_check import scenario_pages, truth_and_ends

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


def masks(synth, keywords, dpi, width, height, folder, ydpi=None):
    """synth-page's ink and form masks of a sheet at DPI (and YDPI down) and the given size. A stamp, drawn
    with the ink, is form print here: its share of the ink mask (the sheet drawn without it tells) moves to
    the form mask, the ring as form, the disk at a third strength as a tint."""
    def draw(words):
        out = os.path.join(folder, "sheet.pnm")
        subprocess.run([synth] + words + ["--dpi", str(dpi), "--ydpi", str(ydpi or dpi), "--size",
                                          "%dx%dpx" % (width, height), "--mode", "rgb8", "--out", out],
                       check=True, capture_output=True)
        found = []
        for name in ("ink", "form"):
            kind, w, h, pixels = read_pnm(out[:-4] + ".%s.pgm" % name)
            if (kind, w, h) != ("P5", width, height):
                fail("synth-page's %s mask is %s %d x %d" % (name, kind, w, h))
            found.append(np.frombuffer(pixels, np.uint8).reshape(height, width))
        return found

    ink, form = draw(keywords)
    plain = [k for k in keywords if not k.startswith("stamp=")]
    if plain == keywords:
        return ink, form
    unstamped, _ = draw(plain)
    stamp = np.clip(ink.astype(int) - unstamped, 0, 255)
    return unstamped, np.maximum(form, stamp).astype(np.uint8)


def resized(mask, width, height):
    """A mask resized as the driver resizes the device's page: bilinear, pixel x from x * W / width across,
    line y from y * (H - 1) / (height - 1) down."""
    h, w = mask.shape

    def taps(count, source, step):
        at = np.arange(count) * step
        first = np.minimum(np.floor(at).astype(int), source - 1)
        return first, np.minimum(first + 1, source - 1), np.clip(at - first, 0, 1)

    x0, x1, tx = taps(width, w, w / width)
    y0, y1, ty = taps(height, h, (h - 1) / max(1, height - 1))
    m = mask.astype(float)
    across = m[:, x0] * (1 - tx) + m[:, x1] * tx
    return across[y0] * (1 - ty)[:, None] + across[y1] * ty[:, None]


def page_masks(synth, keywords, dpi, window, width, height, truth, folder):
    """The ink and form masks on the page's pixels. When the device scanned at other resolutions (its
    journal's page truth), the driver resized its page to the window's width (a Lineart page keeps all
    of it): the masks are the device page's, resized alike."""
    xdpi, ydpi = truth["dpi"], truth.get("ydpi", truth["dpi"])
    if (xdpi, ydpi) == (int(dpi), int(dpi)):
        return masks(synth, keywords, dpi, width, height, folder)
    ink, form = masks(synth, keywords, xdpi, truth["width"], truth["height"], folder, ydpi)
    return [resized(m, window, height)[:, :width] for m in (ink, form)]


def sheet_numbers(text):
    """N: sheets 1 to N; else comma-separated sheets and FIRST-LAST ranges."""
    if text.isdigit():
        return list(range(1, int(text) + 1))
    numbers = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        numbers += range(int(first), int(last or first) + 1)
    return numbers


def check_dropout(synth, scenario, sheets, kind_name, options):
    dpi = option(options, "--resolution", "300")
    name, pages = scenario_pages(scenario)
    window = int(float(option(options, "-x", "0")) / 25.4 * int(dpi))
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        scan_batch(folder, max(n for n, _ in pages), options)
        truths, _ = truth_and_ends(name)
        for n in sheet_numbers(sheets):
            path = os.path.join(folder, "page%d.pnm" % n)
            kind, width, height, pixels = read_pnm(path, bitmap=True)
            wanted = "P5" if kind_name == "gray" else "P4"
            if kind != wanted:
                fail("page %d is %s, expected %s" % (n, kind, wanted))
            if kind == "P4":
                size = subprocess.run(["pnmfile", path], capture_output=True, text=True, check=True).stdout
                if "PBM raw, %d by %d" % (width, height) not in size or width != window:
                    fail("page %d: pnmfile says %r, expected a raw PBM of %d x %d" % (n, size.strip(), window, height))
                row = (width + 7) // 8
                bits = np.unpackbits(np.frombuffer(pixels[:row * height], np.uint8).reshape(height, row), axis=1)
                value = np.where(bits[:, :width] == 1, 0, 255)
            else:
                value = np.frombuffer(pixels, np.uint8).reshape(height, width)
            truth = truths.get((n, "front"))
            if truth is None:
                fail("page %d: the device's journal has no truth of the page" % n)
            ink, form = page_masks(synth, pages[(n, "front")], dpi, window, width, height, truth, work)
            pure = (form >= 250) & (ink == 0)
            tint = (form >= 40) & (form <= 100) & (ink == 0)
            inked = ink >= 250
            if pure.sum() < 500 or inked.sum() < 500:
                fail("page %d: the sheet has %d form and %d ink pixels, too few to judge" % (n, pure.sum(),
                                                                                            inked.sum()))
            white = (value[pure] >= 245).mean()
            tinted = (value[tint] >= 245).mean() if tint.any() else 1.0
            dark = (value[inked] < 128).mean()
            print("page %d: %s %d x %d from the device's %d x %d dpi, form pixels white %.4f of %d, tint pixels "
                  "white %.4f of %d, ink pixels dark %.4f of %d" % (n, kind, width, height, truth["dpi"],
                                                                   truth.get("ydpi", truth["dpi"]), white,
                                                                   pure.sum(), tinted, tint.sum(), dark,
                                                                   inked.sum()))
            if dark < 0.97:
                fail("page %d: only %.4f of the ink pixels are dark" % (n, dark))
            if white < 0.95:
                fail("page %d: only %.4f of the form pixels are white" % (n, white))
            if tint.any() and tinted < 0.95:
                fail("page %d: only %.4f of the tint pixels are white" % (n, tinted))


if __name__ == "__main__":
    if len(sys.argv) > 10 and sys.argv[1] == "auto":
        check_auto(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6]), sys.argv[7], sys.argv[8],
                   sys.argv[9], sys.argv[10:])
    elif len(sys.argv) > 5 and sys.argv[1] == "dropout":
        check_dropout(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6:])
    else:
        fail(__doc__)
