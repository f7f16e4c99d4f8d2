"""OpenCV side of the OMR benchmark.
usage: omr_opencv.py distort|recipe|measure LIST OUT
distort: lines "in out seed sigma h0 .. h8": in carried through the homography h (template to scan, linear,
paper white outside) plus Gaussian noise of sigma. recipe: lines "in out width height x0 y0 .. x3 y3": the
four corner marks by connected components (the four mark-sized components nearest the corners of their
bounding box), getPerspectiveTransform onto the template's corner points, warpPerspective to the full size;
OUT gets the seconds the recipe took (reading and writing excluded). measure: lines "image n x1 y1 .. xn yn":
OUT gets per line the distance of each point to the nearest dark component's centroid."""
import sys
import time

import cv2
import numpy as np


def read(path):
    image = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    return image


def distort(lines, out):
    for line in lines:
        src, dst, seed, sigma, *h = line.split()
        image = read(src)
        m = np.array([float(v) for v in h]).reshape(3, 3)
        size = (image.shape[1], image.shape[0])
        warped = cv2.warpPerspective(image, m, size, flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                                     borderValue=(255, 255, 255)).astype(np.float64)
        warped += np.random.default_rng(int(seed)).normal(0.0, float(sigma), warped.shape)
        cv2.imwrite(dst, np.clip(np.rint(warped), 0, 255).astype(np.uint8))
    out.write('0\n')


def corner_marks(gray):
    _, mask = cv2.threshold(gray, 0, 255, cv2.THRESH_BINARY_INV + cv2.THRESH_OTSU)
    n, _, stats, centroids = cv2.connectedComponentsWithStats(mask, connectivity=8)
    areas = stats[1:, cv2.CC_STAT_AREA]
    w, h = stats[1:, cv2.CC_STAT_WIDTH], stats[1:, cv2.CC_STAT_HEIGHT]
    square = (np.abs(w - h) <= 0.25 * np.maximum(w, h)) & (areas > 0.7 * w * h) & (areas >= 50)
    c = centroids[1:][square]
    left, top, right, bottom = c[:, 0].min(), c[:, 1].min(), c[:, 0].max(), c[:, 1].max()
    corners = [(left, top), (right, top), (left, bottom), (right, bottom)]
    return np.array([c[np.argmin(np.hypot(c[:, 0] - x, c[:, 1] - y))] for x, y in corners], np.float32)


def recipe(lines, out):
    spent = 0.0
    for line in lines:
        src, dst, width, height, *p = line.split()
        image = read(src)
        target = np.array([float(v) for v in p], np.float32).reshape(4, 2)
        start = time.perf_counter()
        gray = image if image.ndim == 2 else cv2.cvtColor(image, cv2.COLOR_BGR2GRAY)
        m = cv2.getPerspectiveTransform(corner_marks(gray), target)
        result = cv2.warpPerspective(image, m, (int(width), int(height)), flags=cv2.INTER_LINEAR,
                                     borderMode=cv2.BORDER_CONSTANT, borderValue=0)
        spent += time.perf_counter() - start
        cv2.imwrite(dst, result)
    out.write('%.9f\n' % spent)


def measure(lines, out):
    for line in lines:
        path, n, *p = line.split()
        image = read(path)
        gray = image if image.ndim == 2 else image.mean(axis=2)
        _, _, stats, centroids = cv2.connectedComponentsWithStats((gray < 128).astype(np.uint8), connectivity=8)
        keep = centroids[1:][stats[1:, cv2.CC_STAT_AREA] >= 20]
        points = np.array([float(v) for v in p]).reshape(int(n), 2)
        d = [np.hypot(keep[:, 0] - x, keep[:, 1] - y).min() if len(keep) else 1e9 for x, y in points]
        out.write(' '.join('%.4f' % v for v in d) + '\n')


def main():
    mode, listing, target = sys.argv[1:4]
    with open(listing) as f:
        lines = [line for line in f.read().splitlines() if line]
    with open(target, 'w') as out:
        {'distort': distort, 'recipe': recipe, 'measure': measure}[mode](lines, out)


if __name__ == '__main__':
    main()
