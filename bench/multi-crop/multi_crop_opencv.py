#!/usr/bin/python3
"""Documents on glass pages as an OpenCV recipe finds them: Otsu threshold, findContours RETR_EXTERNAL, the
outer contours above one square inch, their boundingRect and minAreaRect.

  multi_crop_opencv.py LIST

LIST holds a line "PAGE.pnm DPI" per page; prints per page a line "ms x y w h cx cy a ..." (the time of
the recipe on the page in memory, without reading it; per document its boundingRect, the top-left-most
corner of its minAreaRect by boxPoints and the angle of that rectangle's flattest side, atan(dy / dx) in
degrees with y down).
"""
import math
import sys
import time

import cv2


def main(path):
    for line in open(path, encoding="utf-8"):
        page, dpi = line.split()
        img = cv2.imread(page, cv2.IMREAD_UNCHANGED)
        start = time.perf_counter()
        gray = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY) if img.ndim == 3 else img
        _, binary = cv2.threshold(gray, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
        contours, _ = cv2.findContours(binary, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
        limit = float(dpi) ** 2
        found = []
        for c in contours:
            if cv2.contourArea(c) <= limit:
                continue
            points = cv2.boxPoints(cv2.minAreaRect(c))
            corner = min(points, key=lambda p: p[0] + p[1])
            sides = [(points[(k + 1) % 4] - points[k]) for k in range(4)]
            flat = min(sides, key=lambda s: abs(s[1]) / max(abs(s[0]), 1e-9))
            angle = math.degrees(math.atan(flat[1] / flat[0])) if flat[0] != 0 else 90.0
            found.append(cv2.boundingRect(c) + (corner[0], corner[1], angle))
        ms = (time.perf_counter() - start) * 1000
        print("%.3f %s" % (ms, " ".join("%d %d %d %d %.3f %.3f %.4f" % f for f in found)))


if __name__ == "__main__":
    main(sys.argv[1])
