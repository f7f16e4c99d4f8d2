#!/usr/bin/python3
"""OpenCV's adaptive threshold of a page.

  opencv_adaptive.py BLOCK REPEAT IN OUT [IN OUT ...]

Each page (PGM or PPM) is read, turned to gray and binarised by cv2.adaptiveThreshold with a Gaussian
window of BLOCK pixels (odd) and a constant 10 below the weighted local mean; OUT is written as an 8-bit
PGM of 0 and 255. The gray conversion and the threshold run REPEAT times; prints "ms=T" per page, the
fastest run.
"""
import sys
import time

import cv2

block, repeat = int(sys.argv[1]), int(sys.argv[2])
for src, dst in zip(sys.argv[3::2], sys.argv[4::2]):
    page = cv2.imread(src, cv2.IMREAD_UNCHANGED)
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        gray = page if page.ndim == 2 else cv2.cvtColor(page, cv2.COLOR_BGR2GRAY)
        bw = cv2.adaptiveThreshold(gray, 255, cv2.ADAPTIVE_THRESH_GAUSSIAN_C, cv2.THRESH_BINARY, block, 10)
        ms = (time.perf_counter() - start) * 1e3
        best = ms if best is None else min(best, ms)
    cv2.imwrite(dst, bw)
    print("ms=%.3f" % best)
