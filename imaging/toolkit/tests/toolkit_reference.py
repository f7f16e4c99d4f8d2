"""Reference results of the toolkit tests from scipy, OpenCV and numpy.
usage: toolkit_reference.py label|morph|solve IN OUT
label: cases of (w, h: uint32, mask bytes); writes per case scipy's labels, OpenCV's labels renumbered by
first pixel (int32 each) and OpenCV's boxes and counts (left, top, width, height, area: int32 per region).
morph: cases of (w, h, rx, ry, dilate, bits, banded, top, bottomAfter, left, rightAfter: int32, mask); writes
the mask after the operation. solve: cases of (n: int32, matrix, rhs: float64); writes the solution.
perspective: cases of (four source and four target points: int32 x, y); writes OpenCV's 3 x 3 matrix (float64).
warp: cases of (w, h, channels, left, top, ow, oh, four source and four target points: int32, image bytes);
writes OpenCV's inverse-mapped linear warp (border 0) of the output box."""
import sys

import cv2
import numpy as np
from scipy import ndimage


def label(data, out):
    at = 0
    while at < len(data):
        w, h = np.frombuffer(data, dtype=np.uint32, count=2, offset=at)
        at += 8
        mask = np.frombuffer(data, dtype=np.uint8, count=int(w * h), offset=at).reshape(h, w)
        at += int(w * h)
        sp, _ = ndimage.label(mask == 255, structure=np.ones((3, 3), dtype=int))
        out.write(sp.astype(np.int32).tobytes())
        n, cv, stats, _ = cv2.connectedComponentsWithStats((mask == 255).astype(np.uint8), connectivity=8)
        order = {}
        for v in cv.ravel():
            if v != 0 and v not in order:
                order[v] = len(order) + 1
        renumbered = np.zeros_like(cv)
        for old, new in order.items():
            renumbered[cv == old] = new
        out.write(renumbered.astype(np.int32).tobytes())
        rows = [stats[old][[0, 1, 2, 3, 4]] for old, _ in sorted(order.items(), key=lambda kv: kv[1])]
        out.write(np.array(rows, dtype=np.int32).reshape(-1, 5).tobytes())


def morph(data, out):
    at = 0
    while at < len(data):
        w, h, rx, ry, dilate, bits, banded, top, bottom, left, right = np.frombuffer(
            data, dtype=np.int32, count=11, offset=at)
        at += 44
        mask = np.frombuffer(data, dtype=np.uint8, count=int(w * h), offset=at).reshape(h, w)
        at += int(w * h)
        kernel = np.ones((2 * ry + 1, 2 * rx + 1), dtype=np.uint8)
        marked = ((mask & bits) != 0).astype(np.uint8)
        band = np.ones((h, w), dtype=np.uint8)
        if banded:
            band[:] = 0
            band[:, :max(left, 0)] = 1
            band[:, right + 1:] = 1
            band[:max(top, 0), :] = 1
            band[bottom + 1:, :] = 1
        if dilate:
            change = cv2.dilate(marked & band, kernel) != 0
            result = np.where(change, mask | bits, mask)
        else:
            if banded:
                change = cv2.dilate((1 - marked) & band, kernel) != 0
            else:
                change = cv2.erode(marked, kernel) == 0
            result = np.where(change, mask & (~np.uint8(bits)), mask)
        out.write(result.astype(np.uint8).tobytes())


def solve(data, out):
    at = 0
    while at < len(data):
        n = int(np.frombuffer(data, dtype=np.int32, count=1, offset=at)[0])
        at += 8
        m = np.frombuffer(data, dtype=np.float64, count=n * n, offset=at).reshape(n, n)
        at += 8 * n * n
        rhs = np.frombuffer(data, dtype=np.float64, count=n, offset=at)
        at += 8 * n
        out.write(np.linalg.solve(m, rhs).astype(np.float64).tobytes())


def points(data, at):
    v = np.frombuffer(data, dtype=np.int32, count=16, offset=at).astype(np.float32).reshape(2, 4, 2)
    return v[0], v[1]


def perspective(data, out):
    for at in range(0, len(data), 64):
        src, dst = points(data, at)
        out.write(cv2.getPerspectiveTransform(src, dst).astype(np.float64).tobytes())


def warp(data, out):
    at = 0
    while at < len(data):
        w, h, ch, left, top, ow, oh = (int(v) for v in np.frombuffer(data, dtype=np.int32, count=7, offset=at))
        src, dst = points(data, at + 28)
        at += 28 + 64
        image = np.frombuffer(data, dtype=np.uint8, count=w * h * ch, offset=at).reshape(h, w, ch)
        at += w * h * ch
        back = cv2.getPerspectiveTransform(dst, src) @ np.array([[1, 0, left], [0, 1, top], [0, 0, 1]], float)
        result = cv2.warpPerspective(image, back, (ow, oh), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                                     borderMode=cv2.BORDER_CONSTANT, borderValue=0)
        out.write(result.astype(np.uint8).tobytes())


def main():
    mode, source, target = sys.argv[1:4]
    with open(source, 'rb') as f:
        data = f.read()
    with open(target, 'wb') as out:
        {'label': label, 'morph': morph, 'solve': solve, 'perspective': perspective, 'warp': warp}[mode](data, out)


if __name__ == '__main__':
    main()
