"""OpenCV's labelling, morphology and contour tracing of one mask for the toolkit benchmark.
usage: opencv_toolkit.py MASK R OUTDIR; MASK a PGM of 0 and 255. Writes OUTDIR/labels.bin (int32 labels, regions
numbered by their first pixel in raster order), OUTDIR/stats.bin (left, top, width, height, area: int32 per
region), OUTDIR/eroded.pgm and OUTDIR/dilated.pgm (a (2R + 1) square), OUTDIR/outer.bin (the outer contours:
count, then per contour its point count and (x, y) int32 pairs), and prints "labels ms=T", "erode ms=T",
"dilate ms=T" and "contours ms=T", the fastest of three runs without file access."""
import sys
import time

import cv2
import numpy as np


def fastest(f):
    best, result = None, None
    for _ in range(3):
        start = time.perf_counter()
        result = f()
        ms = (time.perf_counter() - start) * 1000
        best = ms if best is None else min(best, ms)
    return best, result


def main():
    path, r, outdir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    mask = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    marked = (mask == 255).astype(np.uint8)
    ms, (n, labels, stats, _) = fastest(lambda: cv2.connectedComponentsWithStats(marked, connectivity=8))
    print('labels ms=%.3f' % ms)
    # Renumber by first pixel in raster order, as the toolkit numbers its regions.
    flat = labels.ravel()
    nonzero = flat[flat != 0]
    _, first = np.unique(nonzero, return_index=True)
    order = np.unique(nonzero)[np.argsort(first)]
    lookup = np.zeros(n, dtype=np.int32)
    lookup[order] = np.arange(1, len(order) + 1, dtype=np.int32)
    lookup.take(labels).astype(np.int32).tofile(outdir + '/labels.bin')
    stats[order][:, :5].astype(np.int32).tofile(outdir + '/stats.bin')
    kernel = np.ones((2 * r + 1, 2 * r + 1), dtype=np.uint8)
    ms, eroded = fastest(lambda: cv2.erode(mask, kernel))
    print('erode ms=%.3f' % ms)
    cv2.imwrite(outdir + '/eroded.pgm', eroded)
    ms, dilated = fastest(lambda: cv2.dilate(mask, kernel))
    print('dilate ms=%.3f' % ms)
    cv2.imwrite(outdir + '/dilated.pgm', dilated)
    ms, (contours, hierarchy) = fastest(lambda: cv2.findContours(marked, cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE))
    print('contours ms=%.3f' % ms)
    outer = [c for i, c in enumerate(contours) if hierarchy[0][i][3] < 0]
    with open(outdir + '/outer.bin', 'wb') as out:
        out.write(np.int32(len(outer)).tobytes())
        for c in outer:
            points = c.reshape(-1, 2).astype(np.int32)
            out.write(np.int32(len(points)).tobytes())
            out.write(points.tobytes())


if __name__ == '__main__':
    main()
