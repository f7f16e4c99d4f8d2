"""An OpenCV recipe for punch holes, for the punch-hole bench: in the 0.75-inch margin band, circles from
HoughCircles and round connected components of pixels far from the paper, each filled by cv2.inpaint.

usage: punch_holes_opencv.py LIST; LIST holds lines "IN.pnm OUT.pnm DPI PAPER". Prints per page
"found N ms T" and the circles "x,y,r" found, one page a line."""
import sys
import time

import cv2
import numpy as np


def holes(gray, dpi, paper):
    h, w = gray.shape
    band = int(0.75 * dpi)
    mask = np.zeros((h, w), dtype=np.uint8)
    mask[:band, :] = 1
    mask[h - band:, :] = 1
    mask[:, :band] = 1
    mask[:, w - band:] = 1
    r_min, r_max = int(2 * dpi / 25.4), int(7 * dpi / 25.4)
    found = []
    circles = cv2.HoughCircles(cv2.medianBlur(gray, 5), cv2.HOUGH_GRADIENT, dp=1, minDist=2 * r_min, param1=80,
                               param2=25, minRadius=r_min, maxRadius=r_max)
    for x, y, r in (circles[0] if circles is not None else []):
        if mask[int(min(y, h - 1)), int(min(x, w - 1))]:
            found.append((float(x), float(y), float(r)))
    far = ((np.abs(gray.astype(int) - paper) > 40) & (mask > 0)).astype(np.uint8)
    n, labels, stats, centroids = cv2.connectedComponentsWithStats(far, connectivity=8)
    for k in range(1, n):
        x, y, bw, bh, area = stats[k]
        if not (2 * r_min <= bw <= 2 * r_max and 2 * r_min <= bh <= 2 * r_max):
            continue
        if area < 0.6 * np.pi * bw * bh / 4 or abs(bw - bh) > 0.2 * max(bw, bh):
            continue
        cx, cy = centroids[k]
        if all(np.hypot(cx - fx, cy - fy) > fr for fx, fy, fr in found):
            found.append((float(cx), float(cy), max(bw, bh) / 2.0))
    return found


def main():
    for line in open(sys.argv[1]):
        source, target, dpi, paper = line.split()
        page = cv2.imread(source, cv2.IMREAD_UNCHANGED)
        t0 = time.perf_counter()
        gray = page if page.ndim == 2 else cv2.cvtColor(page, cv2.COLOR_BGR2GRAY)
        found = holes(gray, int(dpi), int(paper))
        fill = np.zeros(gray.shape, dtype=np.uint8)
        for x, y, r in found:
            cv2.circle(fill, (int(round(x)), int(round(y))), int(r + 3), 255, -1)
        out = cv2.inpaint(page, fill, 5, cv2.INPAINT_TELEA)
        ms = (time.perf_counter() - t0) * 1000
        cv2.imwrite(target, out)
        print("found %d ms %.2f %s" % (len(found), ms, " ".join("%.1f,%.1f,%.1f" % c for c in found)))


if __name__ == "__main__":
    main()
