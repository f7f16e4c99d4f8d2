"""An OpenCV recipe for cutting continuous form paper, for the special-paper bench: the paper's columns
from its column means, HoughCircles in the bands 0.6 in inside both edges, hole centres merged across the
two edges and sorted down the web, and each page boundary midway between the n-th and (n+1)-th hole of
the page (n holes a page).

usage: contform_opencv.py LIST; LIST holds lines "WEB.pnm DPI HOLES PAGES". Prints per web
"cuts Y1 Y2 ... ms T", the rows of the boundaries between pages found (none when too few holes)."""
import sys
import time

import cv2
import numpy as np


def hole_rows(gray, dpi):
    """Hole centre rows down the web, one per hole pair."""
    columns = (gray > 64).mean(axis=0)
    paper = np.nonzero(columns > 0.5)[0]
    if paper.size == 0:
        return []
    band = int(0.6 * dpi)
    radius = 0.078 * dpi
    rows = []
    for x0 in (max(0, paper[0] - 4), max(0, paper[-1] - band + 4)):
        strip = cv2.medianBlur(np.ascontiguousarray(gray[:, x0:x0 + band]), 3)
        circles = cv2.HoughCircles(strip, cv2.HOUGH_GRADIENT, dp=1, minDist=int(2 * radius), param1=80, param2=12,
                                   minRadius=int(0.7 * radius), maxRadius=int(1.3 * radius + 1))
        if circles is not None:
            rows.extend(float(y) for x, y, r in circles[0])
    rows.sort()
    merged = []
    for y in rows:
        if merged and y - merged[-1][-1] < radius:
            merged[-1].append(y)
        else:
            merged.append([y])
    return [sum(m) / len(m) for m in merged]


def main():
    for line in open(sys.argv[1]):
        path, dpi, holes, pages = line.split()
        dpi, holes, pages = int(dpi), int(holes), int(pages)
        web = cv2.imread(path, cv2.IMREAD_UNCHANGED)
        t0 = time.perf_counter()
        gray = web if web.ndim == 2 else cv2.cvtColor(web, cv2.COLOR_BGR2GRAY)
        centres = hole_rows(gray, dpi)
        cuts = [(centres[k * holes - 1] + centres[k * holes]) / 2 for k in range(1, pages)
                if k * holes < len(centres)]
        ms = (time.perf_counter() - t0) * 1000
        print("cuts %s ms %.2f" % (" ".join("%.1f" % c for c in cuts), ms))


if __name__ == "__main__":
    main()
