#!/usr/bin/env python3
"""Morphological line removal of a PBM page: ink opened with 14 mm x 1 px and 1 px x 14 mm kernels (the
page's dpi given), the openings taken away from the ink.

Writes the cleaned page as PGM and prints the seconds of the removal."""
import sys
import time

import cv2
import numpy as np

page = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
length = int(round(14 / 25.4 * float(sys.argv[3])))
start = time.perf_counter()
ink = (page < 128).astype(np.uint8) * 255
lines = np.zeros_like(ink)
for kernel in ((length, 1), (1, length)):
    lines |= cv2.morphologyEx(ink, cv2.MORPH_OPEN, cv2.getStructuringElement(cv2.MORPH_RECT, kernel))
cleaned = cv2.bitwise_and(ink, cv2.bitwise_not(lines))
seconds = time.perf_counter() - start
cv2.imwrite(sys.argv[2], 255 - cleaned)
print(f"{seconds:.6f}")
