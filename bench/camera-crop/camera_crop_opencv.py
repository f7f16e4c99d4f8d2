#!/usr/bin/python3
"""A camera page as an OpenCV recipe straightens it: gray, Gaussian blur, Canny, dilation, findContours
RETR_EXTERNAL, the largest contour, approxPolyDP to four corners, getPerspectiveTransform and
warpPerspective onto the quadrilateral's longer side lengths.

  camera_crop_opencv.py LIST

LIST holds a line "PICTURE.pnm RESULT.pnm" per picture; writes the result and prints per picture a line
"ms x0 y0 x1 y1 x2 y2 x3 y3" (the recipe's time on the picture in memory, without reading or writing it;
the corners TL, TR, BR, BL in picture pixels), or "ms" alone when no four-corner contour was found.
"""
import sys
import time

import cv2
import numpy as np


def order(points):
    """TL, TR, BR, BL of four points, y down."""
    s = points.sum(axis=1)
    d = np.diff(points, axis=1).ravel()
    return np.array([points[np.argmin(s)], points[np.argmin(d)], points[np.argmax(s)], points[np.argmax(d)]],
                    dtype=np.float32)


def main(path):
    for line in open(path, encoding="utf-8"):
        picture, result = line.split()
        img = cv2.imread(picture, cv2.IMREAD_UNCHANGED)
        start = time.perf_counter()
        gray = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY) if img.ndim == 3 else img
        edges = cv2.Canny(cv2.GaussianBlur(gray, (5, 5), 0), 50, 150)
        edges = cv2.dilate(edges, np.ones((3, 3), np.uint8))
        contours, _ = cv2.findContours(edges, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
        quad = None
        if contours:
            c = max(contours, key=cv2.contourArea)
            approx = cv2.approxPolyDP(c, 0.02 * cv2.arcLength(c, True), True)
            if len(approx) == 4:
                quad = order(approx.reshape(4, 2).astype(np.float32))
        if quad is None:
            print("%.3f" % ((time.perf_counter() - start) * 1000))
            continue
        w = int(max(np.linalg.norm(quad[1] - quad[0]), np.linalg.norm(quad[2] - quad[3])))
        h = int(max(np.linalg.norm(quad[3] - quad[0]), np.linalg.norm(quad[2] - quad[1])))
        target = np.array([[0, 0], [w - 1, 0], [w - 1, h - 1], [0, h - 1]], dtype=np.float32)
        warped = cv2.warpPerspective(img, cv2.getPerspectiveTransform(quad, target), (w, h))
        ms = (time.perf_counter() - start) * 1000
        cv2.imwrite(result, warped)
        print("%.3f %s" % (ms, " ".join("%.2f %.2f" % (p[0], p[1]) for p in quad)))
        sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv[1])
