#!/usr/bin/python3
"""Library steps against outside code: LMFBlur_8u_C1 against OpenCV filter2D with the same taps and a replicated
border, the YCbCr conversion against Pillow, LMBGPAutoThreshold on white pages on black backing (printed
beside scikit-image's Otsu level), and a G4-coded multistream stream decoded by fax2tiff against the plain stream.
Usage: outside_check.py COLOUR_TOOL"""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from PIL import Image
from skimage.filters import threshold_otsu

TOOL = sys.argv[1]
failures = []


def run(args):
    return subprocess.run(args, check=True, capture_output=True)


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def blur_against_opencv(folder):
    rng = np.random.default_rng(7)
    pages = {
        "noise 37x23": rng.integers(0, 256, (23, 37), dtype=np.uint8),
        "column 1x40": rng.integers(0, 256, (40, 1), dtype=np.uint8),
        "row 40x1": rng.integers(0, 256, (1, 40), dtype=np.uint8),
    }
    page = np.full((150, 200), 230, np.uint8)
    cv2.putText(page, "Blur 42", (10, 90), cv2.FONT_HERSHEY_SIMPLEX, 2.0, 20, 3)
    page[120:140, 20:180] = np.linspace(0, 255, 160, dtype=np.uint8)
    pages["text 200x150"] = page
    worst = 0
    for radius in range(1, 8):
        taps = np.array([[int(v) for v in line.split()]
                         for line in run([TOOL, "kernel", str(radius)]).stdout.decode().splitlines()], np.float64)
        for name, image in pages.items():
            src = os.path.join(folder, "blur_in.pgm")
            out = os.path.join(folder, "blur_out.pgm")
            Image.fromarray(image, "L").save(src)
            run([TOOL, "blur", src, out, str(radius)])
            ours = np.asarray(Image.open(out), np.int32)
            theirs = cv2.filter2D(image.astype(np.float64), -1, taps / 4096.0, borderType=cv2.BORDER_REPLICATE)
            theirs = np.clip(np.rint(theirs), 0, 255).astype(np.int32)
            diff = int(np.abs(ours - theirs).max())
            worst = max(worst, diff)
            if diff > 1:
                fail("blur radius %d on %s: %d levels from filter2D" % (radius, name, diff))
    print("blur: largest difference from filter2D %d level(s) over radii 1-7" % worst)


def ycbcr_against_pillow(folder):
    rng = np.random.default_rng(3)
    image = rng.integers(0, 256, (48, 64, 3), dtype=np.uint8)
    image[0, :8] = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 0, 0), (255, 255, 255), (128, 128, 128),
                    (255, 255, 0), (0, 255, 255)]
    src = os.path.join(folder, "rgb.ppm")
    out = os.path.join(folder, "ycc.ppm")
    Image.fromarray(image, "RGB").save(src)
    run([TOOL, "ycbcr", src, out])
    ours = np.asarray(Image.open(out), np.int32)
    theirs = np.asarray(Image.fromarray(image, "RGB").convert("YCbCr"), np.int32)
    diff = int(np.abs(ours - theirs).max())
    print("YCbCr: largest difference from Pillow %d" % diff)
    if diff > 1:
        fail("YCbCr differs from Pillow by %d" % diff)


def auto_threshold_against_otsu(folder):
    rng = np.random.default_rng(5)
    rows = []
    for backing, paper, share in ((20, 230, 0.8), (35, 215, 0.7), (10, 240, 0.85), (28, 200, 0.75)):
        h, w = 1300, 1000
        page = rng.normal(backing, 3, (h, w))
        ph, pw = int(h * share ** 0.5), int(w * share ** 0.5)
        top, left = (h - ph) // 2, (w - pw) // 2
        page[top:top + ph, left:left + pw] = rng.normal(paper, 4, (ph, pw))
        for y in range(top + 60, top + ph - 60, 40):
            page[y:y + 8, left + 50:left + pw - 50:3] = 40
        # The scanner's optics soften the paper edge and the strokes.
        page = cv2.GaussianBlur(page, (0, 0), 1.5)
        page = np.clip(np.rint(page), 0, 255).astype(np.uint8)
        path = os.path.join(folder, "backing.pgm")
        Image.fromarray(page, "L").save(path)
        otsu = threshold_otsu(page)
        for flag, level in ((0, 0), (1, 64)):
            result, found, t = (int(v) for v in run([TOOL, "autothreshold", path, "300", str(flag), str(level)])
                                .stdout.split())
            rows.append((backing, paper, flag, t, otsu))
            # The crop engine's call (dark samples ignored) must separate paper from backing; without the flag
            # the backing's own peak may give the lowest foot, as the search is specified.
            if result != 1 or found != 1 or (flag == 1 and not backing < t < paper):
                fail("auto threshold %d (found %d, result %d) not between backing %d and paper %d (flag %d)"
                     % (t, found, result, backing, paper, flag))
    for backing, paper, flag, t, otsu in rows:
        print("auto threshold: backing %d paper %d flag %d -> %d, Otsu %.0f (difference %+.0f)"
              % (backing, paper, flag, t, otsu, t - otsu))


def g4_stream_against_fax2tiff(folder):
    page = np.full((700, 640, 3), (236, 232, 222), np.uint8)
    for i, y in enumerate(range(60, 660, 45)):
        cv2.putText(page, "Multistream line %d" % i, (30, y), cv2.FONT_HERSHEY_SIMPLEX, 1.0, (25, 25, 30), 2)
    page[300:310, 20:620] = (200, 30, 30)
    src = os.path.join(folder, "form.ppm")
    plain = os.path.join(folder, "plain.pbm")
    coded = os.path.join(folder, "coded.g4")
    Image.fromarray(page, "RGB").save(src)
    run([TOOL, "multistream", src, "300", plain, coded])
    with Image.open(plain) as im:
        want = np.asarray(im.convert("L"))
    width = want.shape[1]
    bare = os.path.join(folder, "bare.tif")
    run(["fax2tiff", "-4", "-M", "-X", str(width), "-o", bare, coded])
    decoded = os.path.join(folder, "bare.pbm")
    with open(decoded, "wb") as f:
        f.write(run(["tifftopnm", bare]).stdout)
    with Image.open(decoded) as im:
        got = np.asarray(im.convert("L"))
    # fax2tiff counts the end-of-block code of a bare stream as one more (white) row.
    if got.shape[1] != width or got.shape[0] not in (want.shape[0], want.shape[0] + 1) or \
            not np.array_equal(got[:want.shape[0]], want):
        fail("the G4 stream decoded by fax2tiff (%s) is not the plain stream (%s)" % (got.shape, want.shape))
    else:
        print("G4: fax2tiff decodes the coded stream to the plain one (%d x %d, %d bytes)"
              % (width, want.shape[0], os.path.getsize(coded)))


with tempfile.TemporaryDirectory() as tmp:
    blur_against_opencv(tmp)
    ycbcr_against_pillow(tmp)
    auto_threshold_against_otsu(tmp)
    g4_stream_against_fax2tiff(tmp)
sys.exit(1 if failures else 0)
