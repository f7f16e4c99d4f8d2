#!/usr/bin/python3
"""Documents on a glass page as OpenCV finds them: Otsu threshold, findContours RETR_EXTERNAL, the outer
contours whose area exceeds one square inch, and their boundingRect (or their minAreaRect).

  glass_opencv.py PAGE.pnm DPI [angles]

Prints a line "x y w h" per document, top to bottom then left to right; with "angles" a line "x y a": the
top-left-most corner of its minAreaRect by boxPoints and the angle of that rectangle's flattest side,
atan(dy / dx) in degrees with y down.
"""
import math
import sys

import cv2


def angles(contours, dpi):
    for c in contours:
        if cv2.contourArea(c) <= dpi * dpi:
            continue
        points = cv2.boxPoints(cv2.minAreaRect(c))
        corner = min(points, key=lambda q: q[0] + q[1])
        sides = [points[(k + 1) % 4] - points[k] for k in range(4)]
        flat = min(sides, key=lambda s: abs(s[1]) / max(abs(s[0]), 1e-9))
        print("%.3f %.3f %.4f" % (corner[0], corner[1], math.degrees(math.atan(flat[1] / flat[0]))))


def main(path, dpi, what):
    img = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    _, binary = cv2.threshold(img, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
    contours, _ = cv2.findContours(binary, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
    if what == "angles":
        return angles(contours, dpi)
    boxes = [cv2.boundingRect(c) for c in contours if cv2.contourArea(c) > dpi * dpi]
    for x, y, w, h in sorted(boxes, key=lambda b: (b[1], b[0])):
        print(x, y, w, h)


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else "boxes")
