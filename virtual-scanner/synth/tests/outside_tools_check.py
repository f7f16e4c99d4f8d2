#!/usr/bin/python3
"""Generated pages measured by outside tools against their truth.

  outside_tools_check.py SYNTH_PAGE WORKDIR LEPT_SKEW

ImageMagick's -trim (fuzz below the paper-background contrast) finds the box of the truth corners within
1 px; its deskew angle on the document's interior (bars drawn upright in the document) is the truth angle
within 0.1 degree and lept-skew's (Leptonica) within 0.07 degree (Leptonica's own error on these crops: it
reports up to 0.06 degree on an exactly upright page) (all count counter-clockwise on screen as
positive; see deskew_angle for how steep pages are measured); the column means (PIL) show the
stripe and the stuck columns where the truth says; a second run writes the same bytes; the JPEG round trip
equals PIL's of the same bands.
"""
import json
import math
import os
import subprocess
import sys

import numpy
from PIL import Image

# mode, dpi, background, paper, document, angle, offset, noise
PAGES = [
    ("gray8", 200, "20", "235", "a5", 0, "0.3x0.3", 0),
    ("gray8", 300, "200", "235", "a5", 0.7, "1x0.5", 1),
    ("gray8", 200, "20", "235", "4x6", -0.7, "2x2", 1),
    ("gray8", 300, "20", "235", "4x6", 3.5, "0.5x1.5", 0),
    ("gray8", 200, "200", "240", "a5", -3.5, "0.8x0.6", 0),
    ("gray8", 200, "20", "235", "a5", 9.5, "1x1", 1),
    ("gray8", 300, "200", "240", "4x6", -9.5, "2x1.2", 0),
    ("rgb8", 200, "20,25,30", "235,225,205", "a5", 0.7, "0.4x0.9", 0),
    ("rgb8", 300, "200,200,190", "240,240,240", "4x6", -3.5, "1.5x0.3", 1),
    ("rgb8", 300, "20,20,20", "230,235,240", "a5", -9.5, "1.1x1", 0),
    ("rgb16", 200, "200,195,200", "240,240,240", "4x6", 9.5, "0.6x2", 0),
    ("gray16", 300, "20", "235", "4x6", 0, "0.3x1", 1),
]

SIZES = {"a5": (148 / 25.4, 210 / 25.4), "4x6": (4.0, 6.0)}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout.strip()


def levels(text):
    v = [float(x) for x in text.split(",")]
    return v * 3 if len(v) == 1 else v


def bars(width, height):
    """Dark bars across the document interior, as block keywords (document-frame inches)."""
    words = []
    v = 1.0
    while v < height - 1.0:
        words.append("block=0.8x%.2f,%.2fx0.06,0" % (v, width - 1.6))
        v += 0.35
    return words


def page_size(w, h, angle, offset):
    """The page around a W x H in document turned by ANGLE degrees at OFFSET (inches): its box and the
    offset, with 0.5 in to spare on every side."""
    c, s = abs(math.cos(math.radians(angle))), abs(math.sin(math.radians(angle)))
    ox, oy = (float(v) for v in offset.split("x"))
    return "%gx%g" % (math.ceil(2 * (ox + w * c + h * s + 1)) / 2, math.ceil(2 * (oy + w * s + h * c + 1)) / 2)


def inside(polygon, x, y, margin):
    """True when (x, y) lies inside the convex polygon (clockwise on screen) by at least margin pixels."""
    for i in range(4):
        (ax, ay), (bx, by) = polygon[i], polygon[(i + 1) % 4]
        ex, ey = bx - ax, by - ay
        cross = ex * (y - ay) - ey * (x - ax)
        if cross / math.hypot(ex, ey) < margin:
            return False
    return True


def interior_crop(doc, dpi):
    """An upright box around the document's centre lying wholly inside it (0.15 in from its edges)."""
    cx, cy = doc["centre"]
    w, h = doc["size"]
    p, q = 0.7 * w / 2, 0.8 * h / 2
    while True:
        box = [(cx - p, cy - q), (cx + p, cy - q), (cx + p, cy + q), (cx - p, cy + q)]
        if all(inside(doc["corners"], x, y, 0.15 * dpi) for x, y in box):
            return int(cx - p), int(cy - q), int(2 * p), int(2 * q)
        p, q = p * 0.95, q * 0.95


def check_page(synth_page, lept_skew, work, index, case):
    mode, dpi, background, paper, size, angle, offset, noise = case
    name = "%s %d dpi bg %s %s %+g deg at %s" % (mode, dpi, background, size, angle, offset)
    pnm = os.path.join(work, "page%d.pnm" % index)
    truth_path = pnm + ".json"
    w, h = SIZES[size]
    words = ["dpi=%d" % dpi, "size=" + page_size(w, h, angle, offset), "mode=" + mode, "background=" + background, "paper=" + paper,
             "doc=" + size, "angle=%g" % angle, "offset=" + offset, "noise=%g" % noise, "seed=%d" % index]
    run([synth_page] + words + bars(w, h) + ["--out", pnm, "--truth", truth_path])
    with open(truth_path) as f:
        truth = json.load(f)
    doc = truth["documents"][0]
    x0, y0, x1, y1 = doc["box"]
    if x0 < 1 or y0 < 1 or x1 > truth["width"] - 1 or y1 > truth["height"] - 1:
        fail("%s: the document leaves the page; the case is wrong" % name)
        return

    contrast = min(abs(p - b) for p, b in zip(levels(paper), levels(background)))
    fuzz = 40.0 * contrast / 255
    trim = run(["convert", pnm, "-fuzz", "%.2f%%" % fuzz, "-trim", "-format", "%w %h %X %Y", "info:"])
    tw, th, tx, ty = [int(v) for v in trim.replace("+", " ").split()]
    expected = (math.floor(x0), math.floor(y0), math.ceil(x1), math.ceil(y1))
    found = (tx, ty, tx + tw, ty + th)
    if any(abs(a - b) > 1 for a, b in zip(found, expected)):
        fail("%s: -trim gives %s, the truth corners %s" % (name, found, expected))

    found_angle = deskew_angle(pnm, doc, dpi, paper)
    if abs(found_angle - doc["angle"]) > 0.1:
        fail("%s: -deskew gives %.4f degrees, the truth %g" % (name, found_angle, doc["angle"]))
    cx, cy, cw, ch = interior_crop(doc, dpi)
    lept = run([lept_skew, "--region", "%d,%d,%d,%d" % (cx, cy, cw, ch), pnm])
    lept_angle = float(lept.split()[0].split("=")[1])
    if abs(lept_angle - doc["angle"]) > 0.07:
        fail("%s: lept-skew gives %.4f degrees, the truth %g" % (name, lept_angle, doc["angle"]))
    print("ok: %s: trim %s, deskew %.4f, lept-skew %.4f" % (name, found, found_angle, lept_angle))


def deskew_angle(pnm, doc, dpi, paper):
    """ImageMagick's deskew angle of the document's interior, counter-clockwise on screen.

    Its search ends near atan(1/8) = 7.1 degrees, so steeper pages are first turned 5 degrees towards upright
    by -rotate (clockwise for a positive angle), which is added back; its step is atan(1 / width rounded up to
    a power of 2), so narrow crops are doubled first.
    """
    cx, cy, cw, ch = interior_crop(doc, dpi)
    args = ["convert", pnm, "-crop", "%dx%d+%d+%d" % (cw, ch, cx, cy), "+repage"]
    if cw < 1024:
        args += ["-filter", "point", "-resize", "200%"]
    turn = 0.0
    if abs(doc["angle"]) > 7:
        turn = math.copysign(5.0, doc["angle"])
        fill = "gray(%s)" % paper if "," not in paper else "rgb(%s)" % paper
        args += ["-background", fill, "-rotate", "%g" % turn, "-gravity", "center", "-crop", "80%x80%+0+0",
                 "+repage"]
    args += ["-deskew", "40%", "-format", "%[deskew:angle]", "info:"]
    return float(run(args)) + turn


def check_columns(synth_page, work):
    """Stripe and stuck columns stand out of the column means exactly where the truth puts them."""
    pnm = os.path.join(work, "columns.pnm")
    run([synth_page, "dpi=200", "size=6x4", "background=30", "noise=3", "stripe=2.3,0.15", "stripelevel=240",
         "stuck=1.1,700px", "stucklevel=180", "--out", pnm, "--truth", pnm + ".json"])
    with open(pnm + ".json") as f:
        truth = json.load(f)["background"]
    image = Image.open(pnm).convert("L")
    width, height = image.size
    data = image.tobytes()
    means = [sum(data[x::width]) / height for x in range(width)]
    bright = [x for x, m in enumerate(means) if m > 100]
    stripe = list(range(*truth["stripe"]))
    if sorted(set(stripe) | set(truth["stuck"])) != bright:
        fail("columns: bright columns %s, truth stripe %s and stuck %s" % (bright, truth["stripe"], truth["stuck"]))
    for x in truth["stuck"]:
        if abs(means[x] - 180) > 0.5:
            fail("columns: stuck column %d has mean %.1f" % (x, means[x]))
    print("ok: columns: stripe %s stuck %s" % (truth["stripe"], truth["stuck"]))


def check_second_run(synth_page, work):
    """A second process given the same keywords writes the same bytes and the same truth."""
    words = ["dpi=150", "mode=rgb8", "doc=a5,4x6", "angle=2,-7", "noise=3", "text=latin", "title=1",
             "marks=1", "markcolor=200,0,0", "seed=5"]
    outputs = []
    for run_index in range(2):
        pnm = os.path.join(work, "again%d.pnm" % run_index)
        run([synth_page] + words + ["--out", pnm, "--truth", pnm + ".json"])
        with open(pnm + ".json") as t:
            truth = json.load(t)
        # The masks are named after the page; their bytes must agree.
        files = [pnm] + [os.path.join(work, name) for name in sorted(truth.pop("masks").values())]
        data = []
        for path in files:
            with open(path, "rb") as f:
                data.append(f.read())
        outputs.append((data, truth))
    if outputs[0][0] != outputs[1][0]:
        fail("second run: the bytes of the page or its masks differ")
    if outputs[0][1] != outputs[1][1]:
        fail("second run: the truth differs")
    print("ok: second run: same bytes")


def check_jpeg(synth_page, work):
    """The JPEG round trip equals PIL's (its own libjpeg calls) of the same page's 64-row bands."""
    import io
    words = ["dpi=150", "size=5x4", "doc=3x3", "angle=4", "offset=1x0.5", "photo=0.3x0.3,2x1.5", "text=latin",
             "font=DejaVuSans:9", "noise=2"]
    for mode, quality in (("rgb8", 40), ("gray8", 85), ("rgb8", 95)):
        plain, trip = (os.path.join(work, "jpeg-%s-%d-%s.pnm" % (mode, quality, kind)) for kind in ("plain", "trip"))
        run([synth_page] + words + ["mode=" + mode, "--out", plain])
        run([synth_page] + words + ["mode=" + mode, "jpeg=%d" % quality, "--out", trip])
        page = Image.open(plain)
        width, height = page.size
        expected = Image.new(page.mode, page.size)
        for top in range(0, height, 64):
            encoded = io.BytesIO()
            page.crop((0, top, width, min(height, top + 64))).save(encoded, "JPEG", quality=quality, subsampling=2)
            expected.paste(Image.open(io.BytesIO(encoded.getvalue())), (0, top))
        found, wanted = (numpy.frombuffer(image.tobytes(), numpy.uint8) for image in (Image.open(trip), expected))
        differing = max(found.size, wanted.size)
        if found.size == wanted.size:
            differing = int(numpy.count_nonzero(found != wanted))
        if differing or found.tobytes() == page.tobytes():
            fail("jpeg %s q%d: %d samples differ from PIL's round trip" % (mode, quality, differing))
        print("ok: jpeg %s q%d equals PIL's round trip" % (mode, quality))


def main():
    synth_page, work, lept_skew = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    for index, case in enumerate(PAGES):
        check_page(synth_page, lept_skew, work, index, case)
    check_columns(synth_page, work)
    check_second_run(synth_page, work)
    check_jpeg(synth_page, work)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
