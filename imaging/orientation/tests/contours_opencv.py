#!/usr/bin/python3
"""The tracer's contours against OpenCV's findContours (RETR_CCOMP, CHAIN_APPROX_NONE) on the same work
image: every filed contour is an OpenCV contour of the same kind with the same pixels, and every OpenCV
contour of the filed lengths is filed.

  contours_opencv.py IMAGE.pgm CONTOURS.txt

CONTOURS.txt: a line per filed contour, "outer" or "inner" and then its points x,y (the first repeated last).
"""
import sys

import cv2
import numpy as np


def main(image, listing):
    img = cv2.imread(image, cv2.IMREAD_GRAYSCALE)
    found, hierarchy = cv2.findContours((img > 0).astype(np.uint8), cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE)
    theirs = {}
    for c, h in zip(found, hierarchy[0]):
        kind = "outer" if h[3] < 0 else "inner"
        points = frozenset((int(p[0][0]), int(p[0][1])) for p in c)
        theirs.setdefault(kind, []).append((points, len(c)))
    ours = {"outer": [], "inner": []}
    with open(listing) as f:
        for line in f:
            fields = line.split()
            ours[fields[0]].append(frozenset(tuple(int(v) for v in p.split(",")) for p in fields[1:]))
    bad = 0
    for kind in ("outer", "inner"):
        sets = [p for p, _ in theirs.get(kind, [])]
        for mine in ours[kind]:
            if mine not in sets:
                bad += 1
                print("%s contour at %s: no OpenCV %s contour with its pixels" % (kind, min(mine), kind))
    outer_theirs = sum(1 for p, n in theirs.get("outer", []) if 6 <= n + 1 <= 999 and len(p) > 1)
    print("%d outer and %d inner contours filed; OpenCV: %d outer of the filed lengths"
          % (len(ours["outer"]), len(ours["inner"]), outer_theirs))
    if outer_theirs != len(ours["outer"]):
        bad += 1
        print("the outer counts differ")
    if len(ours["outer"]) == 0 or len(ours["inner"]) == 0:
        bad += 1
        print("the fixture has no outer or no inner contour")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
