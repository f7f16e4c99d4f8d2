"""OpenCV's contours of masks for the contour tests.
usage: contour_reference.py contours IN OUT; IN holds cases of (w, h: uint32, mask bytes). OUT per case: the number of
outer contours, each as its point count and (x, y) int32 pairs, then the same for the holes
(findContours with RETR_CCOMP and CHAIN_APPROX_NONE)."""
import sys

import cv2
import numpy as np


def write_list(out, contours):
    out.write(np.int32(len(contours)).tobytes())
    for c in contours:
        points = c.reshape(-1, 2).astype(np.int32)
        out.write(np.int32(len(points)).tobytes())
        out.write(points.tobytes())


def main():
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    at = 0
    with open(sys.argv[3], "wb") as out:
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
