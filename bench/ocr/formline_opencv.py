#!/usr/bin/env python3
"""Morphological line extraction of a PBM page: opening with 40 x 1 and 1 x 40 kernels, then HoughLinesP.

Prints the seconds of the extraction and one segment a line: x0 y0 x1 y1 (image pixels, y down)."""
import sys
import time

import cv2
import numpy as np

page = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
start = time.perf_counter()
ink = (page < 128).astype(np.uint8) * 255
segments = []
for kernel in ((40, 1), (1, 40)):
    opened = cv2.morphologyEx(ink, cv2.MORPH_OPEN, cv2.getStructuringElement(cv2.MORPH_RECT, kernel))
    found = cv2.HoughLinesP(opened, 1, np.pi / 180, 100, minLineLength=40, maxLineGap=10)
    if found is not None:
        segments.extend(found[:, 0, :].tolist())
seconds = time.perf_counter() - start
print(f"{seconds:.6f}")
for x0, y0, x1, y1 in segments:
    print(x0, y0, x1, y1)
