"""Distorts generated answer sheets and measures marks on corrected ones, with OpenCV.
usage: omr_sheet.py warp|marks|truth IN OUT
warp: cases of (w, h, channels, seed: int32, H: 9 float64 row-major, sigma: float64, image bytes); writes per
case the image carried through H by cv2.warpPerspective (linear, paper white outside), plus Gaussian noise of
sigma, clipped. marks: cases of (w, h, channels, n: int32, n points x, y: int32, image bytes); writes per point
the distance (float64) to the nearest centroid of a dark connected component
(cv2.connectedComponentsWithStats), 1e9 if none. truth: the path of a synth-page truth file; writes its first
document's answer cells as int32 (count, then per cell the template box x0, y0, x1, y1 and filled 0 or 1)."""
import json
import sys

import cv2
import numpy as np


def warp(data, out):
    at = 0
    while at < len(data):
        at = warp_one(data, at, out)


def warp_one(data, at, out):
    w, h, ch, seed = (int(v) for v in np.frombuffer(data, dtype=np.int32, count=4, offset=at))
    matrix = np.frombuffer(data, dtype=np.float64, count=9, offset=at + 16).reshape(3, 3)
    sigma = float(np.frombuffer(data, dtype=np.float64, count=1, offset=at + 88)[0])
    image = np.frombuffer(data, dtype=np.uint8, count=w * h * ch, offset=at + 96).reshape(h, w, ch)
    result = cv2.warpPerspective(image, matrix, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                                 borderValue=(255, 255, 255)).reshape(h, w, ch).astype(np.float64)
    result += np.random.default_rng(seed).normal(0.0, sigma, result.shape)
    out.write(np.clip(np.rint(result), 0, 255).astype(np.uint8).tobytes())
    return at + 96 + w * h * ch


def marks(data, out):
    at = 0
    while at < len(data):
        at = marks_one(data, at, out)


def marks_one(data, at, out):
    w, h, ch, n = (int(v) for v in np.frombuffer(data, dtype=np.int32, count=4, offset=at))
    points = np.frombuffer(data, dtype=np.int32, count=2 * n, offset=at + 16).reshape(n, 2)
    image = np.frombuffer(data, dtype=np.uint8, count=w * h * ch, offset=at + 16 + 8 * n).reshape(h, w, ch)
    gray = image.mean(axis=2)
    _, _, stats, centroids = cv2.connectedComponentsWithStats((gray < 128).astype(np.uint8), connectivity=8)
    keep = centroids[1:][stats[1:, cv2.CC_STAT_AREA] >= 20]
    for x, y in points:
        d = np.hypot(keep[:, 0] - x, keep[:, 1] - y).min() if len(keep) else 1e9
        out.write(np.float64(d).tobytes())
    return at + 16 + 8 * n + w * h * ch


def truth(data, out):
    cells = json.loads(open(data.decode(), encoding='utf-8').read())['documents'][0]['omr']['cells']
    values = [len(cells)]
    for c in cells:
        values += [int(v) for v in c['template_box']] + [int(c['filled'])]
    out.write(np.array(values, dtype=np.int32).tobytes())


def main():
    mode, source, target = sys.argv[1:4]
    with open(source, 'rb') as f:
        data = f.read()
    with open(target, 'wb') as out:
        {'warp': warp, 'marks': marks, 'truth': truth}[mode](data, out)


if __name__ == '__main__':
    main()
