#!/usr/bin/python3
"""Reads a debug TIFF with Pillow and writes its pixels as a binary PPM, printing mode, size and dpi.

  sketch_pil.py IMAGE.tif OUT.ppm
"""
import sys

from PIL import Image


def main(path, out):
    with Image.open(path) as im:
        dpi = im.info.get("dpi", (0, 0))
        print(f"{im.mode} {im.width} {im.height} {round(float(dpi[0]))} {round(float(dpi[1]))}")
        im.convert("RGB").save(out, format="PPM")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
