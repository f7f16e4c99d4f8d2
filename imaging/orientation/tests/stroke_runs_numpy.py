#!/usr/bin/python3
"""StrokeAnalysis against run lengths counted directly with numpy: for each inner 0xFF pixel the marked
pixels counted from it upward (0 when the run reaches above row 0), the whole horizontal run from its
first inner pixel (0 when it reaches the last column), and the marked pixels up-right and up-left (0 when
the diagonal runs above row 0; the count stops at the column limit); a dominant run writes its code.

  stroke_runs_numpy.py IMAGE.pgm BEFORE.pgm AFTER.pgm
"""
import sys

import numpy as np


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][: w * h], dtype=np.uint8).reshape(h, w).copy()


def count_along(marked, x, y, dx, dy, zero_at_column_limit):
    h, w = marked.shape
    n = 0
    while True:
        if x < 0:
            return 0
        if y < 0 or y >= w:
            return 0 if zero_at_column_limit else n
        if not marked[x, y]:
            return n
        n += 1
        x += dx
        y += dy


def horizontal(marked, x, y):
    first = y
    while first - 1 >= 1 and marked[x, first - 1]:
        first -= 1
    return count_along(marked, x, first, 0, 1, True)


def expected(image, before):
    marked = image == 255
    h, w = image.shape
    out = before.copy()
    codes, limits = (30, 60, 90, 120), (9, 9, 5, 5)
    for x in range(1, h - 1):
        for y in range(1, w - 1):
            if not marked[x, y]:
                continue
            runs = np.array([count_along(marked, x, y, -1, 0, False), horizontal(marked, x, y),
                             count_along(marked, x, y, -1, 1, False), count_along(marked, x, y, -1, -1, False)])
            runs = runs % 256
            d = int(np.argmax(runs))
            if runs[d] <= 3 or np.count_nonzero(runs == runs[d]) > 1:
                continue
            out[x, y] = codes[d] if runs[d] >= limits[d] else out[x, 1]
    return out


def main(image_path, before_path, after_path):
    image, before, after = read_pgm(image_path), read_pgm(before_path), read_pgm(after_path)
    want = expected(image, before)
    differ = int(np.count_nonzero(want != after))
    coded = int(np.count_nonzero(want != before))
    print(f"pixels {want.size} coded {coded} differ {differ}")
    return 0 if differ == 0 and coded > 0 else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
