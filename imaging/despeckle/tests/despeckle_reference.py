#!/usr/bin/python3
"""Reference despeckle: the black count of every window by scipy.ndimage, the rule applied with numpy.

Input: records of four little-endian uint32 (width, height, ratio, dots) and height rows of
(width + 7) // 8 bytes (leftmost pixel in bit 7, 0 = black). Output: the filtered rows of every record,
with the bits that hold no pixel cleared."""
import sys

import numpy as np
from scipy import ndimage


def main(source, target):
    data = open(source, "rb").read()
    out = bytearray()
    at = 0
    while at < len(data):
        width, height, ratio, dots = np.frombuffer(data, "<u4", 4, at)
        at += 16
        row = (int(width) + 7) // 8
        size = row * int(height)
        page = np.frombuffer(data, np.uint8, size, at).reshape(int(height), row)
        at += size
        bits = np.unpackbits(page, axis=1)[:, : int(width)]
        black = (bits == 0).astype(np.int64)
        side = 2 * int(ratio) + 1
        counts = ndimage.correlate(black, np.ones((side, side), np.int64), mode="constant", cval=0)
        result = (black == 1) & (counts > int(dots))
        white = np.zeros((int(height), row * 8), np.uint8)
        white[:, : int(width)] = (~result).astype(np.uint8)
        out += np.packbits(white, axis=1).tobytes()
    open(target, "wb").write(bytes(out))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
