#!/usr/bin/python3
"""Builds the classifier's dictionary block (layout 2, 8-bit templates) from rendered glyphs.

Digits, ASCII letters and the 3,755 level-1 ideographs of GB 2312 are rendered in DejaVu Sans and
WenQuanYi Zen Hei with small changes (turns of up to 3 degrees, blur, stroke weight), their 288-value
features taken by the classifier's own extraction (the helper program), a 120-value Fisher transform
fitted, 80 k-means clusters fitted on the first 80 values, and everything quantised: the matrix times
2^13 as int16, templates and centres as clamped int8. Fixed seeds and one thread: two runs give the
same bytes.

  dictgen.py build --helper FEATURES --out BLOCK [--header HASH_HEADER]
  dictgen.py glyphs --font FILE --set latin|ideographs [--sample N] --out GLYPHS --codes CODES
"""
import argparse
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import scipy.linalg  # noqa: E402
from PIL import Image, ImageDraw, ImageFilter, ImageFont  # noqa: E402
from scipy.cluster.vq import kmeans2  # noqa: E402

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
ZENHEI = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"
LDA_VALUES = 120
CLUSTER_VALUES = 80
CLUSTERS = 80
FEATURES = 288
SIZES = (24, 44)
SEED = 20261217


def latin_codes():
    return [ord(c) for c in "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"]


def ideograph_codes():
    """Level 1 of GB 2312: rows 16 to 55 (lead bytes 0xB0 to 0xD7), 94 cells each, row 55 ends at 89."""
    codes = []
    for lead in range(0xB0, 0xD8):
        for trail in range(0xA1, 0xFF):
            try:
                ch = bytes([lead, trail]).decode("gb2312")
            except UnicodeDecodeError:
                continue
            codes.append(ord(ch))
    return codes


def ink_box(gray):
    ink = gray < 128
    rows = np.flatnonzero(ink.any(axis=1))
    cols = np.flatnonzero(ink.any(axis=0))
    if rows.size == 0:
        return None
    return gray[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]


def spread(gray, pick):
    """The 3 x 3 minimum (heavier ink) or maximum (lighter ink) of each pixel, edges repeated: the same
    bytes as PIL's MinFilter(3) and MaxFilter(3)."""
    p = np.pad(gray, 1, mode="edge")
    rows = pick(pick(p[:-2], p[1:-1]), p[2:])
    return np.ascontiguousarray(pick(pick(rows[:, :-2], rows[:, 1:-1]), rows[:, 2:]))


def drawn(font, ch, weight):
    """The glyph drawn at twice the size, its stroke weight changed, halved; None when nothing is drawn."""
    left, top, right, bottom = font.getbbox(ch)
    if right <= left or bottom <= top:
        return None
    margin = 8 + font.size // 8
    canvas = Image.new("L", (right - left + 2 * margin, bottom - top + 2 * margin), 255)
    ImageDraw.Draw(canvas).text((margin - left, margin - top), ch, font=font, fill=0)
    if weight:
        pick = np.minimum if weight > 0 else np.maximum
        canvas = Image.fromarray(spread(np.asarray(canvas, dtype=np.uint8), pick))
    return canvas.resize((canvas.width // 2, canvas.height // 2), Image.BOX)


def render(font, ch, weight=0, angle=0.0, blur=0.0, cache=None):
    """The glyph as a tight gray crop (0 ink, 255 paper); None when nothing is drawn. `cache` (a dict for
    one font and character) keeps the halved drawing of each weight for the next variant."""
    if cache is None:
        cache = {}
    if weight not in cache:
        cache[weight] = drawn(font, ch, weight)
    canvas = cache[weight]
    if canvas is None:
        return None
    if angle:
        canvas = canvas.rotate(angle, resample=Image.BILINEAR, fillcolor=255)
    if blur:
        canvas = canvas.filter(ImageFilter.GaussianBlur(blur))
    return ink_box(np.asarray(canvas, dtype=np.uint8))


# (weight, angle, blur): fixed changes, then two drawn from the seeded generator.
FIXED = [(0, 0.0, 0.0), (0, 3.0, 0.0), (0, -3.0, 0.0), (0, 0.0, 0.7), (1, 0.0, 0.0), (-1, 0.0, 0.0)]


def variants(rng):
    out = list(FIXED)
    for _ in range(2):
        out.append((int(rng.randint(-1, 2)), float(rng.uniform(-3.0, 3.0)), float(rng.choice([0.0, 0.5]))))
    return out


def write_glyphs(path, crops):
    with open(path, "wb") as f:
        for crop in crops:
            h, w = crop.shape
            f.write(struct.pack("<HH", w, h))
            f.write(np.ascontiguousarray(crop).tobytes())


def features(helper, crops, work):
    glyphs = os.path.join(work, "glyphs.bin")
    out = os.path.join(work, "features.bin")
    write_glyphs(glyphs, crops)
    subprocess.run([helper, glyphs, out], check=True)
    return np.fromfile(out, dtype="<u2").reshape(-1, FEATURES).astype(np.float64)


def training_set():
    """Crops with their code and template group (code, font, size)."""
    rng = np.random.RandomState(SEED)
    crops, codes, groups = [], [], []
    jobs = [(DEJAVU, latin_codes()), (ZENHEI, latin_codes() + ideograph_codes())]
    group = 0
    for path, font_codes in jobs:
        for size in SIZES:
            font = ImageFont.truetype(path, 2 * size, index=0)
            for code in font_codes:
                drawings = {}
                for weight, angle, blur in variants(rng):
                    crop = render(font, chr(code), weight, angle, blur, drawings)
                    if crop is None or crop.shape[0] < 2 or crop.shape[1] < 2:
                        continue
                    crops.append(crop)
                    codes.append(code)
                    groups.append(group)
                group += 1
    return crops, np.array(codes), np.array(groups)


def fisher(x, labels):
    """Directions (288 x 120) that whiten the within-class scatter, largest class separation first."""
    classes, inverse = np.unique(labels, return_inverse=True)
    counts = np.bincount(inverse).astype(np.float64)
    means = np.zeros((classes.size, x.shape[1]))
    np.add.at(means, inverse, x)
    means /= counts[:, None]
    centred = x - means[inverse]
    sw = centred.T @ centred / (x.shape[0] - classes.size)
    sw += np.eye(x.shape[1]) * (1e-3 * np.trace(sw) / x.shape[1])
    mu = x.mean(axis=0)
    spread = (means - mu) * np.sqrt(counts)[:, None]
    sb = spread.T @ spread / x.shape[0]
    values, vectors = scipy.linalg.eigh(sb, sw)
    w = vectors[:, ::-1][:, :LDA_VALUES]
    # One sign per direction: its largest weight positive.
    signs = np.sign(w[np.abs(w).argmax(axis=0), np.arange(LDA_VALUES)])
    return w * signs


def project(matrix, x):
    """The engine's projection: 32-bit sums of int16 weights, shifted by 13, clamped to +-127."""
    sums = x.astype(np.int64) @ matrix.T.astype(np.int64)
    return np.clip(sums >> 13, -127, 127)


def quantised_matrix(w, x):
    # Scale so that a sample's squared distance to its class mean is a few thousand and the values fit.
    scale = 5.0
    reach = np.percentile(np.abs(x @ w), 99.9)
    scale = min(scale, 120.0 / reach)
    return np.clip(np.round(w.T * scale * 8192.0), -32768, 32767).astype(np.int16)


def build(helper, out_path, header_path=None):
    crops, codes, groups = training_set()
    with tempfile.TemporaryDirectory() as work:
        x = features(helper, crops, work)
    w = fisher(x, codes)
    matrix = quantised_matrix(w, x)
    q = project(matrix, x.astype(np.int64))
    n_groups = int(groups.max()) + 1
    sums = np.zeros((n_groups, LDA_VALUES))
    np.add.at(sums, groups, q)
    counts = np.bincount(groups, minlength=n_groups)
    kept = np.flatnonzero(counts > 0)
    templates = np.clip(np.round(sums[kept] / counts[kept, None]), -127, 127).astype(np.int8)
    template_codes = np.zeros(n_groups, dtype=np.int64)
    template_codes[groups] = codes
    template_codes = template_codes[kept]
    centres, _ = kmeans2(templates[:, :CLUSTER_VALUES].astype(np.float64), CLUSTERS, iter=20, minit="++",
                         seed=np.random.RandomState(SEED))
    centres = np.clip(np.round(centres), -127, 127).astype(np.int8)
    diff = templates[:, None, :CLUSTER_VALUES].astype(np.int64) - centres[None, :, :CLUSTER_VALUES]
    nearest = (diff * diff).sum(axis=2).argmin(axis=1)
    order = np.argsort(nearest, kind="stable")
    table = np.concatenate([[0], np.cumsum(np.bincount(nearest, minlength=CLUSTERS))])
    n = templates.shape[0]
    block = bytearray(struct.pack("<HHHH", 0xFEFF, 2, n, 0))
    block += matrix.astype("<i2").tobytes()
    for t, code in zip(templates, template_codes):
        block += t.tobytes() + struct.pack("<H", int(code))
    block += struct.pack("<H", CLUSTERS)
    full = np.zeros((CLUSTERS, LDA_VALUES), dtype=np.int8)
    full[:, :CLUSTER_VALUES] = centres[:, :CLUSTER_VALUES]
    # The rest of each centre: the mean of its templates' other values.
    for c in range(CLUSTERS):
        members = templates[nearest == c]
        if members.size:
            full[c, CLUSTER_VALUES:] = np.clip(np.round(members[:, CLUSTER_VALUES:].mean(axis=0)), -127, 127)
    block += full.tobytes()
    block += table.astype("<u2").tobytes()
    block += order.astype("<u2").tobytes()
    tmp = out_path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(block)
    os.replace(tmp, out_path)
    if header_path:
        # The embedding source includes this: a compiler cache sees a new dictionary as a new source.
        with open(header_path + ".tmp", "w") as f:
            f.write('#define DSENGINE_DICTIONARY_SHA256 "%s"\n' % hashlib.sha256(block).hexdigest())
        os.replace(header_path + ".tmp", header_path)
    print("dictgen: %d glyphs, %d codes, %d templates, %d clusters, %d bytes"
          % (len(crops), np.unique(codes).size, n, CLUSTERS, len(block)))


def glyphs(font_path, which, sample, out_path, codes_path):
    """Plain renderings (two sizes) of a set of codes in one font, for checks."""
    codes = latin_codes() if which == "latin" else ideograph_codes()
    if sample:
        rng = np.random.RandomState(SEED + 1)
        codes = sorted(rng.choice(codes, size=sample, replace=False).tolist())
    crops, kept = [], []
    for size in SIZES:
        font = ImageFont.truetype(font_path, 2 * size, index=0)
        for code in codes:
            crop = render(font, chr(code))
            if crop is None or crop.shape[0] < 2 or crop.shape[1] < 2:
                continue
            crops.append(crop)
            kept.append(code)
    write_glyphs(out_path, crops)
    with open(codes_path, "w") as f:
        f.write("".join("%d\n" % c for c in kept))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("build")
    b.add_argument("--helper", required=True)
    b.add_argument("--out", required=True)
    b.add_argument("--header")
    g = sub.add_parser("glyphs")
    g.add_argument("--font", required=True)
    g.add_argument("--set", choices=["latin", "ideographs"], required=True)
    g.add_argument("--sample", type=int, default=0)
    g.add_argument("--out", required=True)
    g.add_argument("--codes", required=True)
    args = parser.parse_args()
    if args.command == "build":
        build(args.helper, args.out, args.header)
    else:
        glyphs(args.font, args.set, args.sample, args.out, args.codes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
