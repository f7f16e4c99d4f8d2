#!/usr/bin/python3
"""Form pages and their masks, read with PIL.

  masks_check.py SYNTH_PAGE WORKDIR

Inside the document each pixel is paper (1 - ink - form) + ink colour ink + form colour form, with ink and
form the shares of the ink and form masks, within 2.5 levels (Cairo's premultiplied 8-bit layers, half a
level each, the two masks rounded to 1/255, about half a level each, the page rounded); the same page
without its rules (rules=0) differs from it only where the rule mask is set, and has no rule mask.
"""
import json
import os
import subprocess
import sys

import numpy
from PIL import Image

PAPER = (235, 232, 228)
INK = (10, 10, 60)
# name, keywords (document angle, form and text)
PAGES = [
    ("writing-blue", ["angle=0", "form=writing", "formcolor=blue", "rule=3px", "text=latin"]),
    ("table-red-tint", ["angle=2", "form=table", "formcolor=red", "tint=1", "rulestyle=broken", "slant=1.5",
                        "text=latin"]),
    ("list-green-dashed", ["angle=-1", "form=list", "formrows=6", "formcols=2", "formcolor=green",
                           "rulestyle=dashed", "rule=1px", "text=latin", "font=DejaVuSerif:12"]),
    ("free-wavy-broken", ["angle=-2", "form=free", "formrows=12", "rulestyle=broken", "breaks=5", "wave=3px",
                          "formcolor=blue", "text=latin"]),
    ("writing-turn90", ["angle=1", "turn=90", "form=writing", "formcolor=red", "text=latin"]),
    ("table-rgb-wide", ["angle=0.5", "form=table", "formcolor=120,60,160", "rule=8px", "text=chinese",
                        "formbox=0.5x1,4x5"]),
]

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def inside(corners, xs, ys, margin):
    """Whether each point (xs, ys) lies at least `margin` pixels inside the document's four edges."""
    keep = numpy.ones(numpy.broadcast(xs, ys).shape, dtype=bool)
    for i in range(4):
        (ax, ay), (bx, by) = corners[i], corners[(i + 1) % 4]
        ex, ey = bx - ax, by - ay
        keep &= (ex * (ys - ay) - ey * (xs - ax)) / (ex * ex + ey * ey) ** 0.5 >= margin
    return keep


def render(synth_page, work, name, words):
    pnm = os.path.join(work, name + ".pnm")
    base = ["dpi=150", "size=7x9.5", "mode=rgb8", "background=30", "doc=a5", "offset=0.6x0.6",
            "paper=%d,%d,%d" % PAPER, "ink=%d,%d,%d" % INK, "seed=2"]
    subprocess.run([synth_page] + base + words + ["--out", pnm, "--truth", pnm + ".json"], check=True)
    with open(pnm + ".json") as f:
        truth = json.load(f)
    masks = {}
    for kind, file_name in truth.get("masks", {}).items():
        masks[kind] = Image.open(os.path.join(work, file_name)).tobytes()
    return Image.open(pnm).tobytes(), masks, truth


def check_sum(name, page, masks, truth):
    """Every second row, inside the document: each sample is paper, ink and form mixed by the masks."""
    doc = truth["documents"][0]
    colour = doc["form"]["colour"]
    width, height = truth["width"], truth["height"]
    ys, xs = numpy.mgrid[0:height:2, 0:width]
    keep = inside(doc["corners"], xs + 0.5, ys + 0.5, 2)
    samples = numpy.frombuffer(page, dtype=numpy.uint8).reshape(height, width, 3)[0::2]
    ink = numpy.frombuffer(masks["ink"], dtype=numpy.uint8).reshape(height, width)[0::2] / 255
    form = numpy.frombuffer(masks["form"], dtype=numpy.uint8).reshape(height, width)[0::2] / 255
    worst, counted = 0.0, int(keep.sum())
    for c in range(3):
        expected = PAPER[c] * (1 - ink - form) + INK[c] * ink + colour[c] * form
        off = numpy.abs(samples[:, :, c] - expected)[keep]
        if off.size:
            worst = max(worst, float(off.max()))
    if worst > 2.5:
        fail("%s: a pixel is %.1f levels from paper, ink and form by the masks" % (name, worst))
    if not any(masks["ink"]) or not any(masks["form"]) or not any(masks["rule"]):
        fail("%s: a mask is empty" % name)
    print("ok: %s: %d pixels within %.2f levels of their masks" % (name, counted, worst))


def check_twin(name, page, masks, twin, twin_masks):
    rules = numpy.repeat(numpy.frombuffer(masks["rule"], dtype=numpy.uint8), 3)
    differ = numpy.frombuffer(page, dtype=numpy.uint8) != numpy.frombuffer(twin, dtype=numpy.uint8)
    outside = int(numpy.count_nonzero(differ & (rules == 0)))
    if outside:
        fail("%s: the page without rules differs outside the rule mask, %d samples" % (name, outside))
    if page == twin:
        fail("%s: the page without rules is the same page" % name)
    if any(twin_masks["rule"]):
        fail("%s: the page without rules has a rule mask" % name)
    print("ok: %s: the twin without rules differs only under the rule mask" % name)


def main():
    synth_page, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for name, words in PAGES:
        page, masks, truth = render(synth_page, work, name, words)
        if sorted(masks) != ["form", "ink", "rule"]:
            fail("%s: the truth names masks %s" % (name, sorted(masks)))
            continue
        if not truth["documents"][0]["form"]["rules"]:
            fail("%s: the truth has no rules" % name)
        check_sum(name, page, masks, truth)
        twin, twin_masks, _ = render(synth_page, work, name + "-norules", words + ["rules=0"])
        check_twin(name, page, masks, twin, twin_masks)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
