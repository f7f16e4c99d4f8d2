#!/usr/bin/python3
"""AORotateChar against OpenCV's warpAffine (INTER_LINEAR, WARP_INVERSE_MAP) with the same matrix and the
same threshold: wherever our frame pixel lies inside the page (not 128), the two agree except on pixels
next to an ink edge of OpenCV's result.

  rotate_opencv.py SOURCE.pgm OURS.pgm COS128 SIN128 ROW0 COL0 THRESHOLD
"""
import sys

import cv2
import numpy as np


def main(source, ours, cos128, sin128, row0, col0, threshold):
    src = cv2.imread(source, cv2.IMREAD_GRAYSCALE)
    mine = cv2.imread(ours, cv2.IMREAD_GRAYSCALE)
    c, s = cos128 / 128.0, sin128 / 128.0
    # Frame (row i, column j) samples source row row0 + c i - s j and column col0 + s i + c j.
    m = np.array([[c, s, col0], [-s, c, row0]], dtype=np.float64)
    h, w = mine.shape
    theirs = cv2.warpAffine(src, m, (w, h), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                            borderMode=cv2.BORDER_REPLICATE)
    theirs = np.where(theirs < threshold, 0, 255).astype(np.uint8)
    inside = mine != 128
    ink = (theirs == 0).astype(np.uint8)
    kernel = np.ones((3, 3), np.uint8)
    edge = cv2.dilate(ink, kernel) != cv2.erode(ink, kernel)
    differ = inside & (mine != theirs)
    off_edge = int(np.count_nonzero(differ & ~edge))
    print(f"inside {int(np.count_nonzero(inside))} differ {int(np.count_nonzero(differ))} off-edge {off_edge}")
    if int(np.count_nonzero(inside)) < w * h // 2 or off_edge:
        return 1
    return 0


if __name__ == "__main__":
    a = sys.argv
    sys.exit(main(a[1], a[2], int(a[3]), int(a[4]), int(a[5]), int(a[6]), int(a[7])))
