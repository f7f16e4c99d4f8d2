#!/usr/bin/env python3
"""GaussianBlur of a gray page with a square kernel: arguments page path, kernel side, repeats. Prints the
seconds of one blur (the best of the repeats, reading excluded)."""
import sys
import time

import cv2


def main():
    page = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
    side, repeats = int(sys.argv[2]), int(sys.argv[3])
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        cv2.GaussianBlur(page, (side, side), 0, borderType=cv2.BORDER_REPLICATE)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    print(f"{best:.6f}")


if __name__ == "__main__":
    cv2.setNumThreads(1)
    main()
