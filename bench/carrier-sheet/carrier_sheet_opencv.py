#!/usr/bin/python3
"""The document inside a carrier sheet as an OpenCV recipe finds it: Otsu over the page and minAreaRect of
the largest outer contour give the sheet (a second Otsu level among the darker pixels keeps a dark header
in it); below its 0.835-inch header (0.08 in inside its sides) Otsu over
the sheet's pixels and minAreaRect of the largest light contour give the document.

  carrier_sheet_opencv.py LIST

LIST holds a line "PAGE.pgm DPI" per side; prints per side "ms x0 y0 x1 y1 x2 y2 x3 y3" (the time of the
recipe on the image in memory, and the document's corners top-left, top-right, bottom-right, bottom-left,
pixels), or "ms" alone when nothing was found.
"""
import sys
import time

import cv2
import numpy as np


def ordered(points):
    s = points.sum(axis=1)
    d = points[:, 1] - points[:, 0]
    return np.array([points[np.argmin(s)], points[np.argmin(d)], points[np.argmax(s)], points[np.argmax(d)]])


def largest_box(binary):
    contours, _ = cv2.findContours(binary, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
    if not contours:
        return None
    return ordered(cv2.boxPoints(cv2.minAreaRect(max(contours, key=cv2.contourArea))))


def document(gray, dpi):
    # Two Otsu levels: the second, among the pixels below the first, parts the backing from a dark header.
    first, _ = cv2.threshold(gray, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
    dark = gray[gray <= first]
    level, _ = cv2.threshold(dark.reshape(-1, 1), 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
    sheet = largest_box(((gray > level) * 255).astype(np.uint8))
    if sheet is None or cv2.contourArea(sheet.astype(np.float32)) > 0.95 * gray.size:
        sheet = largest_box(((gray > first) * 255).astype(np.uint8))  # the backing split, not the sheet
    if sheet is None:
        return None
    tl, tr, br, bl = sheet
    down = (bl - tl) / max(np.linalg.norm(bl - tl), 1e-9)
    across = (tr - tl) / max(np.linalg.norm(tr - tl), 1e-9)
    inset = 0.08 * dpi
    top = (0.835 + 0.08) * dpi
    region = np.array([tl + down * top + across * inset, tr + down * top - across * inset,
                       br - down * inset - across * inset, bl - down * inset + across * inset])
    mask = np.zeros(gray.shape, np.uint8)
    cv2.fillConvexPoly(mask, region.astype(np.int32), 255)
    inside = gray[mask > 0]
    if inside.size == 0:
        return None
    level, _ = cv2.threshold(inside.reshape(-1, 1), 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
    light = ((gray > level) & (mask > 0)).astype(np.uint8) * 255
    return largest_box(light)


def main(path):
    for line in open(path, encoding="utf-8"):
        page, dpi = line.split()
        gray = cv2.imread(page, cv2.IMREAD_GRAYSCALE)
        start = time.perf_counter()
        box = document(gray, float(dpi))
        ms = (time.perf_counter() - start) * 1000
        print("%.3f %s" % (ms, "" if box is None else " ".join("%.2f" % v for v in box.reshape(-1))))


if __name__ == "__main__":
    main(sys.argv[1])
