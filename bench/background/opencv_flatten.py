#!/usr/bin/python3
"""OpenCV's background flattening of a page.

  opencv_flatten.py IN.pnm OUT.pnm

Per channel: the background is the page dilated with a 7 x 7 square and median-blurred over 21 pixels; the
page is divided by it and scaled so that the background comes out at its own median level. Prints "ms=T"
for the flattening alone.
"""
import sys
import time

import cv2
import numpy as np

page = cv2.imread(sys.argv[1], cv2.IMREAD_UNCHANGED)
start = time.perf_counter()
planes = cv2.split(page) if page.ndim == 3 else [page]
out = []
for plane in planes:
    background = cv2.medianBlur(cv2.dilate(plane, np.ones((7, 7), np.uint8)), 21)
    level = float(np.median(background))
    out.append(cv2.divide(plane, background, scale=level))
flat = cv2.merge(out) if page.ndim == 3 else out[0]
ms = (time.perf_counter() - start) * 1e3
cv2.imwrite(sys.argv[2], flat)
print("ms=%.3f" % ms)
