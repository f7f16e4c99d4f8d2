#!/usr/bin/python3
"""lThreshold on synthetic text pages against their ink masks, and its G4 outputs.

  synth_threshold_check.py SYNTH_PAGE THRESHOLD_PAGE

Each page of the table is rendered with its ink mask and thresholded at sensitivity 20 by the harness;
inside the document (less a margin of 1/16 inch, where the paper's own edge is drawn) the black pixels
must match the ink with a pixel F-measure of at least 0.9. Sensitivities 1 and 30 must run as well. One
page is then coded as a G4 TIFF file and as a bare G4 stream: tiffinfo reports CCITT Group 4 and both
decode (tiffcp -c none, fax2tiff) to the plain 1-bit result.
"""
import json
import os
import subprocess
import sys
import tempfile

# dpi | keywords: every resolution, paper kind (flat, shaded, coloured), noise 3 to 8 and backing
# (black, gray, white) occurs.
PAGES = [
    (200, "size=4x3 doc=3x2 offset=0.5x0.5 background=20 noise=3 seed=1 mode=gray8"),
    (300, "size=4x3 doc=3x2 offset=0.5x0.5 background=128 noise=5 seed=2 shade=150,230 mode=gray8"),
    (600, "size=2.5x2 doc=2x1.5 offset=0.25x0.25 background=250 noise=8 seed=3 paper=230,200,150 mode=rgb8"),
    (1200, "size=2x1.6 doc=1.6x1.2 offset=0.2x0.2 background=20 noise=4 seed=4 shade=230,150 mode=gray8"),
    (300, "size=4x3 doc=3x2 offset=0.5x0.5 background=250 noise=6 seed=5 paper=200,230,200 mode=rgb8"),
    (200, "size=4x3 doc=3x2 offset=0.5x0.5 background=128 noise=7 seed=6 mode=rgb8"),
    (300, "size=4x3 doc=3x2 offset=0.5x0.5 background=60 noise=5 seed=8 mode=gray8"),
]
TEXT = "text=latin margin=0.2 lines=8"
LEAST_F = 0.9


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, i = [], 0
    count = 3 if data[:2] == b"P4" else 4
    while len(fields) < count:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while data[i:i + 1] != b"\n":
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    return fields[0].decode(), int(fields[1]), int(fields[2]), data[i + 1:]


def f_measure(pbm, mask_path, box, margin):
    kind, width, height, bits = read_pnm(pbm)
    _, mw, mh, mask = read_pnm(mask_path)
    row = (width + 7) // 8
    x0, y0, x1, y1 = box
    tp = fp = fn = 0
    for y in range(max(0, y0 + margin), min(height, mh, y1 - margin)):
        for x in range(max(0, x0 + margin), min(width, mw, x1 - margin)):
            black = (bits[y * row + x // 8] >> (7 - x % 8)) & 1
            ink = mask[y * mw + x] >= 128
            tp += black and ink
            fp += black and not ink
            fn += ink and not black
    if tp + fn == 0:
        fail("%s: no ink inside the document" % mask_path)
    precision, recall = tp / max(1, tp + fp), tp / (tp + fn)
    return precision, recall, 2 * precision * recall / max(1e-9, precision + recall)


def run(command, **kw):
    return subprocess.run(command, capture_output=True, check=True, **kw)


def check_g4(folder, harness, page, dpi, plain):
    _, width, height, plain_bits = read_pnm(plain)
    tif = os.path.join(folder, "g4.tif")
    run([harness, page, tif, str(dpi), "20", "1"])
    info = run(["tiffinfo", tif], text=True).stdout
    if "CCITT Group 4" not in info:
        fail("tiffinfo does not report CCITT Group 4:\n" + info)
    unpacked = os.path.join(folder, "none.tif")
    run(["tiffcp", "-c", "none", tif, unpacked])
    stream = os.path.join(folder, "g4.raw")
    run([harness, page, stream, str(dpi), "20", "2"])
    bare = os.path.join(folder, "bare.tif")
    run(["fax2tiff", "-4", "-M", "-X", str(width), "-o", bare, stream])
    for name, path in (("tiffcp", unpacked), ("fax2tiff", bare)):
        decoded = os.path.join(folder, name + ".pbm")
        with open(decoded, "wb") as f:
            f.write(run(["tifftopnm", path]).stdout)
        kind, w, h, bits = read_pnm(decoded)
        # fax2tiff counts the end-of-block code of a bare stream as one more (white) row.
        rows = (height, height + 1) if name == "fax2tiff" else (height,)
        if kind != "P4" or w != width or h not in rows or bits[:len(plain_bits)] != plain_bits:
            fail("%s: the decoded G4 page (%s %d x %d) is not the plain result" % (name, kind, w, h))
    print("G4: TIFF and bare stream decode to the plain result")


def main():
    synth, harness = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        for n, (dpi, keywords) in enumerate(PAGES):
            page = os.path.join(folder, "page%d.pnm" % n)
            run([synth, "dpi=%d" % dpi] + keywords.split() + TEXT.split() + ["--out", page])
            truth = json.load(open(page + ".json"))
            box = truth["documents"][0]["box"]
            out = os.path.join(folder, "page%d.pbm" % n)
            for sensitivity in (1, 30, 20):
                run([harness, page, out, str(dpi), str(sensitivity)])
            kind, width, height, _ = read_pnm(out)
            if (kind, width, height) != ("P4", truth["width"] // 8 * 8, truth["height"]):
                fail("page %d: %s %d x %d for a page of %d x %d" % (n, kind, width, height, truth["width"],
                                                                   truth["height"]))
            p, r, f = f_measure(out, page[:-4] + ".ink.pgm", box, dpi // 16)
            print("page %d (%d dpi, %s): precision %.3f recall %.3f F %.3f" % (n, dpi, keywords, p, r, f))
            if f < LEAST_F:
                fail("page %d: F-measure %.3f below %.2f" % (n, f, LEAST_F))
            if n == 1:
                check_g4(folder, harness, page, dpi, out)


if __name__ == "__main__":
    main()
