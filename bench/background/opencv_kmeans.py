#!/usr/bin/python3
"""OpenCV kmeans (K = 3) in Lab on a page's samples at 100 dpi.

  opencv_kmeans.py PAGE.ppm STEP

Samples every STEP-th pixel across and down, clusters them in Lab (OpenCV's 8-bit Lab scaled to float)
with 3 attempts from k-means++ centres, and prints one line per cluster "R G B SHARE" (the centre back in
sRGB, the share of the samples in percent), then "ms=T" for the conversion and clustering alone.
"""
import sys
import time

import cv2
import numpy as np

page = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
step = int(sys.argv[2])
start = time.perf_counter()
samples = page[::step, ::step].reshape(-1, 1, 3)
lab = cv2.cvtColor(samples, cv2.COLOR_BGR2LAB).reshape(-1, 3).astype(np.float32)
criteria = (cv2.TERM_CRITERIA_EPS + cv2.TERM_CRITERIA_MAX_ITER, 50, 0.1)
_, labels, centres = cv2.kmeans(lab, 3, None, criteria, 3, cv2.KMEANS_PP_CENTERS)
ms = (time.perf_counter() - start) * 1e3
rgb = cv2.cvtColor(np.clip(centres, 0, 255).astype(np.uint8).reshape(-1, 1, 3), cv2.COLOR_LAB2RGB).reshape(-1, 3)
counts = np.bincount(labels.ravel(), minlength=3)
for c, n in zip(rgb, counts):
    print("%d %d %d %.3f" % (c[0], c[1], c[2], 100.0 * n / len(labels)))
print("ms=%.3f" % ms)
