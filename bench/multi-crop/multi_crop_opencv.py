#!/usr/bin/python3
"""Documents on glass pages as an OpenCV recipe finds them: Otsu threshold, findContours RETR_EXTERNAL, the
outer contours above one square inch, their boundingRect.

  multi_crop_opencv.py LIST

LIST holds a line "PAGE.pnm DPI" per page; prints per page a line "ms x y w h x y w h ..." (the time of
the recipe on the page in memory, without reading it).
"""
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
        boxes = [cv2.boundingRect(c) for c in contours if cv2.contourArea(c) > limit]
        ms = (time.perf_counter() - start) * 1000
        print("%.3f %s" % (ms, " ".join("%d %d %d %d" % b for b in boxes)))


if __name__ == "__main__":
    main(sys.argv[1])
