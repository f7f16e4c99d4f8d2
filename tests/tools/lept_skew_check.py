#!/usr/bin/python3
"""lept-skew against pages of known skew drawn here with PIL and ImageMagick.

  lept_skew_check.py LEPT_SKEW FOLDER

Each page is rows of word-like bars turned by a known angle (positive counter-clockwise); lept-skew
must give that angle within 0.05 degrees, on the whole page or on a region of a page whose paper lies
on a dark background.
"""
import os
import random
import subprocess
import sys

from PIL import Image, ImageDraw

TOLERANCE = 0.05
ANGLES = [0.0, 0.7, -0.7, 3.5, -3.5, 9.5, -9.5]
failures = []


def bars(mode, size, ink, paper, seed):
    """Upright text-like rows: bars of random lengths, 22 px tall on a 50 px pitch."""
    rnd = random.Random(seed)
    w, h = size
    im = Image.new(mode, size, paper)
    d = ImageDraw.Draw(im)
    y = 150
    while y < h - 200:
        x, end = 150, w - 150 - rnd.randrange(0, 400)
        while x < end:
            word = rnd.randrange(30, 140)
            d.rectangle([x, y, min(x + word, end), y + 22], fill=ink)
            x += word + rnd.randrange(18, 30)
        y += 50
    return im


def measure(lept_skew, path, *options):
    out = subprocess.run([lept_skew, *options, path], capture_output=True, text=True, check=False)
    if out.returncode != 0:
        return None, "exit %d: %s" % (out.returncode, out.stderr.strip())
    fields = dict(item.split("=", 1) for item in out.stdout.split())
    return float(fields["angle"]), out.stdout.strip()


def expect(name, lept_skew, path, angle, *options):
    got, text = measure(lept_skew, path, *options)
    ok = got is not None and abs(got - angle) <= TOLERANCE
    print("%s %s: truth %+.2f, %s" % ("ok  " if ok else "FAIL", name, angle, text))
    if not ok:
        failures.append(name)


def expect_exit(name, lept_skew, args, status):
    out = subprocess.run([lept_skew, *args], capture_output=True, text=True, check=False)
    ok = out.returncode == status
    print("%s %s: exit %d (expected %d) %s" % ("ok  " if ok else "FAIL", name, out.returncode, status,
                                              out.stderr.strip()))
    if not ok:
        failures.append(name)


def main(lept_skew, folder):
    os.makedirs(folder, exist_ok=True)
    for n, angle in enumerate(ANGLES):
        # Gray and colour pages turned by PIL (positive: counter-clockwise).
        gray = os.path.join(folder, "gray%d.pgm" % n)
        bars("L", (1700, 2200), 20, 255, n).rotate(angle, resample=Image.BICUBIC, fillcolor=255).save(gray)
        expect("gray page %+.1f" % angle, lept_skew, gray, angle)
        colour = os.path.join(folder, "colour%d.ppm" % n)
        bars("RGB", (1300, 1700), (30, 40, 140), (250, 240, 215), 100 + n).rotate(
            angle, resample=Image.BICUBIC, fillcolor=(250, 240, 215)).save(colour)
        expect("colour page %+.1f" % angle, lept_skew, colour, angle)
        # Paper on a dark, noisy background: the region inside the paper is measured.
        framed = Image.effect_noise((2000, 2600), 12).point(lambda v: v // 4)
        paper = bars("L", (1600, 2200), 20, 235, 200 + n).rotate(angle, resample=Image.BICUBIC, expand=True,
                                                                  fillcolor=0)
        mask = Image.new("L", (1600, 2200), 255).rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=0)
        left, top = (2000 - paper.width) // 2, (2600 - paper.height) // 2
        framed.paste(paper, (left, top), mask)
        framed_path = os.path.join(folder, "framed%d.pgm" % n)
        framed.save(framed_path)
        cx, cy = 1000, 1300
        expect("region of a page on a dark background %+.1f" % angle, lept_skew, framed_path, angle,
               "--region", "%d,%d,%d,%d" % (cx - 550, cy - 800, 1100, 1600))
    # ImageMagick turns clockwise for a positive -rotate: the content's angle is its negative.
    draw = []
    rnd = random.Random(7)
    for y in range(150, 1900, 50):
        x = 150
        while x < 1300:
            word = rnd.randrange(30, 140)
            draw.append("rectangle %d,%d %d,%d" % (x, y, min(x + word, 1400), y + 22))
            x += word + rnd.randrange(18, 30)
    for angle in (3.5, -3.5, 0.7):
        path = os.path.join(folder, "magick%+.1f.pgm" % angle)
        subprocess.run(["convert", "-size", "1550x2100", "xc:white", "-fill", "black", "-draw", " ".join(draw),
                        "-background", "white", "-rotate", "%.2f" % -angle, "-depth", "8", "pgm:" + path],
                       check=True)
        expect("ImageMagick page %+.1f" % angle, lept_skew, path, angle)
    expect_exit("region outside the image", lept_skew, ["--region", "1900,0,200,200", gray], 2)
    expect_exit("bad threshold", lept_skew, ["--threshold", "0", gray], 2)
    expect_exit("unreadable file", lept_skew, [os.path.join(folder, "missing.pgm")], 1)
    blank = os.path.join(folder, "blank.pgm")
    Image.new("L", (800, 800), 255).save(blank)
    expect_exit("page without ink", lept_skew, [blank], 1)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: lept_skew_check.py LEPT_SKEW FOLDER")
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
