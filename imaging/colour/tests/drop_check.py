#!/usr/bin/python3
"""AdvColorDrop2 on the device pages of the drop-out forms (vscan-page, 300 dpi), one table of cases: the
quality road keeps dropped every pixel the fast road drops; given colours (two groups, six refused, the
terminator alone and a neutral colour alone take the threshold path, a neutral colour beside others changes
nothing); the automatic family; single-channel output; G4 output decoded by fax2tiff equals the plain page.
Usage: drop_check.py COLOUR_TOOL VSCAN_PAGE SCENARIO"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

TOOL, VSCAN_PAGE, SCENARIO = sys.argv[1:4]
W, H, DPI = 800, 944, 300
# Sheet: family (colour filter), form colour, ink colours.
SHEETS = {1: (1, (255, 29, 19), [(15, 15, 15)]), 2: (1, (162, 44, 31), [(20, 30, 120)]),
          3: (2, (30, 160, 40), [(15, 15, 15)]), 4: (2, (47, 120, 30), [(20, 30, 120)]),
          5: (3, (34, 106, 168), [(15, 15, 15)]), 6: (3, (19, 70, 140), [(15, 15, 15)])}
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    kind, w, h = data[:2], *map(int, data.split(maxsplit=4)[1:3])
    if kind == b"P4":
        row = (w + 7) // 8
        bits = np.unpackbits(np.frombuffer(data[-row * h:], np.uint8).reshape(h, row), axis=1)[:, :w]
        return np.where(bits == 1, 0, 255).astype(np.uint8)
    depth = 3 if kind == b"P6" else 1
    return np.frombuffer(data[-w * h * depth:], np.uint8).reshape((h, w, depth) if depth == 3 else (h, w))


def page(folder, sheet):
    path = os.path.join(folder, "sheet%d.ppm" % sheet)
    if not os.path.exists(path):
        with open(path, "wb") as f:
            subprocess.run([VSCAN_PAGE, "--pnm", "--dpi", str(DPI), SCENARIO, str(sheet), str(W), str(H), "24"],
                           stdout=f, check=True)
    return path


def drop(folder, sheet, kind, adv, filt, colours=()):
    out = os.path.join(folder, "out-%d-%s-%s-%d-%d" % (sheet, kind, adv, filt, len(failures)))
    got = subprocess.run([TOOL, "drop", page(folder, sheet), str(DPI), kind, adv, str(filt), out] +
                         ["%d,%d,%d" % c for c in colours], capture_output=True, text=True, check=True)
    result = int(got.stdout.split()[0])
    return result, (out if result == 0 else None)


def near(rgb, colour, limit=40):
    return np.abs(rgb.astype(int) - np.array(colour)).sum(axis=2) < limit


def shares(folder, sheet, gray, inks=None):
    rgb = read_pnm(page(folder, sheet))
    _, form, own_inks = SHEETS[sheet]
    f = near(rgb, form)
    k = np.zeros(f.shape, bool)
    for c in (own_inks if inks is None else inks):
        k |= near(rgb, c)
    return (gray[f] >= 245).mean(), (gray[k] < 128).mean(), (gray[k] >= 245).mean()


def quality_keeps_what_fast_drops(folder):
    for sheet, (filt, _, _) in SHEETS.items():
        fast = read_pnm(drop(folder, sheet, "gray", "0x41", filt)[1])
        quality = read_pnm(drop(folder, sheet, "gray", "0x81", filt)[1])
        lost = int(((fast >= 245) & (quality < 245)).sum())
        fw, fd, _ = shares(folder, sheet, fast)
        qw, qd, _ = shares(folder, sheet, quality)
        print("sheet %d: fast form white %.4f ink dark %.4f, quality %.4f %.4f, pixels the quality road keeps "
              "that the fast road drops: %d" % (sheet, fw, fd, qw, qd, lost))
        if lost:
            fail("sheet %d: the quality road keeps %d pixels that the fast road drops" % (sheet, lost))


def given_colours(folder):
    red, blue, gray = (162, 44, 31), (20, 30, 120), (128, 128, 128)
    six = [(200, 60, 60), (30, 160, 40), (34, 106, 168), (190, 200, 25), (10, 80, 10), (100, 100, 0)]
    result, _ = drop(folder, 2, "gray", "0x41", 4, six)
    if result != -4003:
        fail("six given colours give %d, not -4003" % result)
    _, both = drop(folder, 2, "gray", "0x41", 4, [red, blue])
    fw, _, iw = shares(folder, 2, read_pnm(both))
    print("two groups (red form, blue ink): form white %.4f, blue ink white %.4f" % (fw, iw))
    if fw < 0.95 or iw < 0.95:
        fail("two given groups leave form %.4f and ink %.4f white" % (fw, iw))
    alone = read_pnm(drop(folder, 2, "gray", "0x41", 4, [red])[1])
    beside = read_pnm(drop(folder, 2, "gray", "0x41", 4, [gray, red])[1])
    if not np.array_equal(alone, beside):
        fail("a neutral colour beside the red one changes the page")
    terminator = read_pnm(drop(folder, 2, "gray", "0x41", 4, [])[1])
    neutral = read_pnm(drop(folder, 2, "gray", "0x41", 4, [gray])[1])
    fw, idark, _ = shares(folder, 2, terminator)
    print("threshold path: form white %.4f, ink dark %.4f" % (fw, idark))
    if not np.array_equal(terminator, neutral):
        fail("the terminator alone and a neutral colour alone take different roads")
    if fw > 0.5 or idark < 0.97:
        fail("the threshold path drops the form (%.4f white) or loses the ink (%.4f dark)" % (fw, idark))


def automatic_family(folder):
    for sheet in (1, 3, 5):
        for adv in ("0x41", "0x81"):
            result, out = drop(folder, sheet, "gray", adv, 5)
            if result != 0:
                fail("automatic family on sheet %d (%s) gives %d" % (sheet, adv, result))
                continue
            fw, idark, _ = shares(folder, sheet, read_pnm(out))
            print("automatic family, sheet %d, %s: form white %.4f, ink dark %.4f" % (sheet, adv, fw, idark))
            if fw < 0.95 or idark < 0.97:
                fail("automatic family on sheet %d (%s): form %.4f white, ink %.4f dark" % (sheet, adv, fw, idark))


def single_channel(folder):
    rgb = read_pnm(page(folder, 3))
    for filt, channel in ((1, 0), (2, 1), (3, 2)):
        got = read_pnm(drop(folder, 3, "gray", "0x4D", filt)[1])
        if not np.array_equal(got, rgb[:, :, channel]):
            fail("single-channel output with filter %d is not channel %d" % (filt, channel))


def g4_against_fax2tiff(folder):
    for sheet, (filt, _, _) in SHEETS.items():
        for adv in ("0x41", "0x81"):
            plain = read_pnm(drop(folder, sheet, "bw", adv, filt)[1])
            coded = drop(folder, sheet, "g4", adv, filt)[1]
            tiff = coded + ".tif"
            subprocess.run(["fax2tiff", "-4", "-M", "-X", str(plain.shape[1]), "-o", tiff, coded], check=True,
                           capture_output=True)
            got = np.array(Image.open(tiff).convert("L"))
            if got.shape[0] == plain.shape[0] + 1:  # the end-of-block code counts as one more row
                got = got[:-1]
            if got.shape != plain.shape or not np.array_equal(got, plain):
                fail("sheet %d %s: the G4 data decoded by fax2tiff is not the plain page" % (sheet, adv))
    print("G4: fax2tiff decodes every page to the plain one")


with tempfile.TemporaryDirectory() as tmp:
    quality_keeps_what_fast_drops(tmp)
    given_colours(tmp)
    automatic_family(tmp)
    single_channel(tmp)
    g4_against_fax2tiff(tmp)
sys.exit(1 if failures else 0)
