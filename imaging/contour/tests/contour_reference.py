"""OpenCV's contours of masks for the contour tests.
usage: contour_reference.py contours IN OUT; IN holds cases of (w, h: uint32, mask bytes). OUT per case: the number of
outer contours, each as its point count and (x, y) int32 pairs, then the same for the holes
(findContours with RETR_CCOMP and CHAIN_APPROX_NONE).
usage: contour_reference.py inside IN OUT; IN holds cases of (n, then n (x, y) int32 pairs, then left, top, right,
bottom: int32). OUT per case: the sign of pointPolygonTest (int8: -1 outside, 0 on, 1 inside) for every pixel of
the box, rows top first."""
import sys

import cv2
import numpy as np


def write_list(out, contours):
    out.write(np.int32(len(contours)).tobytes())
    for c in contours:
        points = c.reshape(-1, 2).astype(np.int32)
        out.write(np.int32(len(points)).tobytes())
        out.write(points.tobytes())


def inside(data, out):
    at = 0
    while at < len(data):
        n = int(np.frombuffer(data, dtype=np.int32, count=1, offset=at)[0])
        at += 4
        points = np.frombuffer(data, dtype=np.int32, count=2 * n, offset=at).reshape(-1, 1, 2)
        at += 8 * n
        left, top, right, bottom = (int(v) for v in np.frombuffer(data, dtype=np.int32, count=4, offset=at))
        at += 16
        signs = [int(np.sign(cv2.pointPolygonTest(points, (float(x), float(y)), False)))
                 for y in range(top, bottom + 1) for x in range(left, right + 1)]
        out.write(np.array(signs, dtype=np.int8).tobytes())


def main():
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    at = 0
    with open(sys.argv[3], "wb") as out:
        if sys.argv[1] == "inside":
            inside(data, out)
            return
        while at < len(data):
            w, h = np.frombuffer(data, dtype=np.uint32, count=2, offset=at)
            at += 8
            mask = np.frombuffer(data, dtype=np.uint8, count=int(w * h), offset=at).reshape(h, w)
            at += int(w * h)
            contours, hierarchy = cv2.findContours((mask != 0).astype(np.uint8), cv2.RETR_CCOMP,
                                                   cv2.CHAIN_APPROX_NONE)
            outer, holes = [], []
            for i, c in enumerate(contours):
                (outer if hierarchy[0][i][3] < 0 else holes).append(c)
            write_list(out, outer)
            write_list(out, holes)


if __name__ == '__main__':
    main()
