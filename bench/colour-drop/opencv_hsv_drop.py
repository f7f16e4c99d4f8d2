#!/usr/bin/python3
"""OpenCV's HSV threshold drop-out of a form colour.

  opencv_hsv_drop.py FAMILY IN.ppm OUT.pgm [IN.ppm OUT.pgm ...]

FAMILY is red, green or blue. Every pixel whose hue lies in the family's band (OpenCV hue 0-180: red
0-10 and 170-180, green 35-85, blue 90-130) with saturation and value of at least 50 becomes white; the
page is then converted to gray and written. Prints "ms=T" per page for the conversion and the drop alone.
"""
import sys
import time

import cv2
import numpy as np

BANDS = {"red": [(0, 10), (170, 180)], "green": [(35, 85)], "blue": [(90, 130)]}

bands = BANDS[sys.argv[1]]
for src, dst in zip(sys.argv[2::2], sys.argv[3::2]):
    page = cv2.imread(src, cv2.IMREAD_COLOR)
    start = time.perf_counter()
    hsv = cv2.cvtColor(page, cv2.COLOR_BGR2HSV)
    drop = np.zeros(page.shape[:2], np.uint8)
    for lo, hi in bands:
        drop |= cv2.inRange(hsv, (lo, 50, 50), (hi, 255, 255))
    page[drop != 0] = (255, 255, 255)
    gray = cv2.cvtColor(page, cv2.COLOR_BGR2GRAY)
    ms = (time.perf_counter() - start) * 1e3
    cv2.imwrite(dst, gray)
    print("ms=%.3f" % ms)
