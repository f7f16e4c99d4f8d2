#!/usr/bin/python3
"""RotateWindowBilinear against OpenCV's warpAffine (INTER_LINEAR, WARP_INVERSE_MAP) with the same fixed-point
matrix: output (r, q) samples column q c - r s and row q s + r c with c = trunc(2048 cos a) / 2048 and
s = trunc(2048 sin a) / 2048. Where our cell lies inside the source the two agree within 2 levels; where
it leaves the source every channel is the fill value.

  rotate_window_opencv.py SOURCE.pnm OURS.pnm ANGLE ROWSTART COLSTART FILL
"""
import math
import sys

import cv2
import numpy as np


def main(source, ours, angle, row0, col0, fill):
    src = cv2.imread(source, cv2.IMREAD_UNCHANGED)
    mine = cv2.imread(ours, cv2.IMREAD_UNCHANGED)
    turn = -angle * math.pi / 180.0
    cu, su = math.trunc(2048 * math.cos(turn)), math.trunc(2048 * math.sin(turn))
    c, s = cu / 2048.0, -su / 2048.0
    h, w = mine.shape[:2]
    m = np.array([[c, -s, c * col0 - s * row0], [s, c, s * col0 + c * row0]], dtype=np.float64)
    theirs = cv2.warpAffine(src, m, (w, h), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                            borderMode=cv2.BORDER_REPLICATE)
    r = np.arange(row0, row0 + h, dtype=np.int64)[:, None]
    q = np.arange(col0, col0 + w, dtype=np.int64)[None, :]
    u = q * cu + r * su
    v = r * cu - q * su
    x, y = u >> 11, v >> 11
    sh, sw = src.shape[:2]
    inside = (x >= 0) & (y >= 0) & (x <= sw - 2) & (y <= sh - 2)
    diff = np.abs(mine.astype(np.int32) - theirs.astype(np.int32))
    if diff.ndim == 3:
        diff = diff.max(axis=2)
        fills = np.all(mine == fill, axis=2)
    else:
        fills = mine == fill
    worst = int(diff[inside].max()) if inside.any() else 0
    bad_fill = int(np.count_nonzero(~inside & ~fills))
    print(f"inside {int(np.count_nonzero(inside))} outside {int(np.count_nonzero(~inside))} worst {worst} "
          f"unfilled {bad_fill}")
    return 0 if inside.any() and (~inside).any() and worst <= 2 and bad_fill == 0 else 1


if __name__ == "__main__":
    a = sys.argv
    sys.exit(main(a[1], a[2], float(a[3]), int(a[4]), int(a[5]), int(a[6])))
