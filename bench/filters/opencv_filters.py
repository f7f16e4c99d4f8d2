"""OpenCV counterparts of the library's blur, sharpen and unsharp mask for the filter benchmark.
usage: opencv_filters.py PAGE TAPS SIGMA OUTDIR; PAGE an 8-bit PGM or PPM, TAPS a text file of the kernel side and
its taps in 1/4096, SIGMA the Gaussian matching the kernel. For every filter (blur, sharpen, unsharp) and level
(1, 8, 15) and both smoothing kernels (taps: filter2D with our taps; gauss: GaussianBlur of SIGMA) it applies the
library's rule to the page (colour: to Y of YCrCb) and writes OUTDIR/NAME-LEVEL-KERNEL.pnm, then prints
"NAME-LEVEL-KERNEL ms=T" (the fastest of three runs, file reading and writing left out)."""
import sys
import time

import cv2
import numpy as np

LEVELS = (1, 8, 15)


def rule(name, level, s, b):
    s = s.astype(np.int32)
    b = b.astype(np.int32)
    if name == 'blur':
        k = (6 * level + 10) * 4096 // 100
        return np.minimum((k * b + (4096 - k) * s + 2048) >> 12, 255)
    k = (25 * level if name == 'sharpen' else 80) * 4096 // 100
    sharp = np.clip(s + ((k * (s - b) + 2048) >> 12), 0, 255)
    if name == 'sharpen':
        return sharp
    threshold = 28 - (5 * level) // 3
    return np.where(np.abs(s - b) < threshold, s, sharp)


def run(page, name, level, smooth):
    colour = page.ndim == 3
    ycc = cv2.cvtColor(page, cv2.COLOR_RGB2YCrCb) if colour else None
    y = ycc[..., 0] if colour else page
    out = rule(name, level, y, smooth(y)).astype(np.uint8)
    if not colour:
        return out
    ycc = ycc.copy()
    ycc[..., 0] = out
    return cv2.cvtColor(ycc, cv2.COLOR_YCrCb2RGB)


def main():
    path, taps_path, sigma, outdir = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    page = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if page.ndim == 3:
        page = cv2.cvtColor(page, cv2.COLOR_BGR2RGB)
    values = [int(v) for v in open(taps_path).read().split()]
    side = values[0]
    kernel = np.array(values[1:1 + side * side], dtype=np.float32).reshape(side, side) / 4096.0
    smooths = {
        'taps': lambda p: cv2.filter2D(p, -1, kernel, borderType=cv2.BORDER_REPLICATE),
        'gauss': lambda p: cv2.GaussianBlur(p, (side, side), sigma, borderType=cv2.BORDER_REPLICATE),
    }
    for name in ('blur', 'sharpen', 'unsharp'):
        for level in LEVELS:
            for kind, smooth in smooths.items():
                best = None
                for _ in range(3):
                    start = time.perf_counter()
                    out = run(page, name, level, smooth)
                    ms = (time.perf_counter() - start) * 1000
                    best = ms if best is None else min(best, ms)
                tag = '%s-%d-%s' % (name, level, kind)
                cv2.imwrite('%s/%s.pnm' % (outdir, tag), cv2.cvtColor(out, cv2.COLOR_RGB2BGR) if out.ndim == 3 else out)
                print('%s ms=%.3f' % (tag, best))


if __name__ == '__main__':
    main()
