#!/usr/bin/env python3
"""Morphological line removal: opening with long horizontal and vertical kernels, subtracted from the page.

Arguments: kernel length in pixels, then pairs of input and output PBM paths. Prints one line per page:
the seconds the removal took (reading and writing excluded)."""
import sys
import time

import cv2


def main():
    length = int(sys.argv[1])
    paths = sys.argv[2:]
    horizontal = cv2.getStructuringElement(cv2.MORPH_RECT, (length, 1))
    vertical = cv2.getStructuringElement(cv2.MORPH_RECT, (1, length))
    for source, target in zip(paths[0::2], paths[1::2]):
        page = cv2.imread(source, cv2.IMREAD_GRAYSCALE)
        start = time.perf_counter()
        ink = cv2.bitwise_not(page)
        lines = cv2.bitwise_or(cv2.morphologyEx(ink, cv2.MORPH_OPEN, horizontal),
                               cv2.morphologyEx(ink, cv2.MORPH_OPEN, vertical))
        kept = cv2.subtract(ink, lines)
        out = cv2.bitwise_not(kept)
        seconds = time.perf_counter() - start
        cv2.imwrite(target, out)
        print(f"{seconds:.6f}")


if __name__ == "__main__":
    main()
