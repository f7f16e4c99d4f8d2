"""Reference results of the filter tests from OpenCV and Pillow.
usage: filter_reference.py conv|ycbcr IN OUT
conv: cases of (w, h, kernel side k: int32, k * k taps in 1/4096: int32, plane bytes w * h); writes OpenCV's
filter2D of the plane with the taps over 4096 and the edge replicated, rounded to bytes.
ycbcr: cases of (w, h: int32, RGB bytes w * h * 3); writes Pillow's convert('YCbCr') (w * h * 3 bytes)."""
import sys

import cv2
import numpy as np
from PIL import Image


def conv(data, out):
    at = 0
    while at < len(data):
        w, h, k = (int(v) for v in np.frombuffer(data, dtype=np.int32, count=3, offset=at))
        at += 12
        taps = np.frombuffer(data, dtype=np.int32, count=k * k, offset=at).reshape(k, k)
        at += 4 * k * k
        plane = np.frombuffer(data, dtype=np.uint8, count=w * h, offset=at).reshape(h, w)
        at += w * h
        result = cv2.filter2D(plane.astype(np.float64), -1, taps.astype(np.float64) / 4096.0,
                              borderType=cv2.BORDER_REPLICATE)
        out.write(np.clip(np.floor(result + 0.5), 0, 255).astype(np.uint8).tobytes())


def ycbcr(data, out):
    at = 0
    while at < len(data):
        w, h = (int(v) for v in np.frombuffer(data, dtype=np.int32, count=2, offset=at))
        at += 8
        rgb = np.frombuffer(data, dtype=np.uint8, count=w * h * 3, offset=at).reshape(h, w, 3)
        at += w * h * 3
        out.write(np.asarray(Image.fromarray(rgb, 'RGB').convert('YCbCr')).astype(np.uint8).tobytes())


def main():
    mode, source, target = sys.argv[1:4]
    with open(source, 'rb') as f:
        data = f.read()
    with open(target, 'wb') as out:
        {'conv': conv, 'ycbcr': ycbcr}[mode](data, out)


if __name__ == '__main__':
    main()
