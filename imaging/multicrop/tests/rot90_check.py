#!/usr/bin/python3
"""Whether an image is another turned by numpy.rot90.

  rot90_check.py SOURCE.pnm TURNED.pnm K

Exit 0 when TURNED equals numpy.rot90(SOURCE, K) (K quarter turns counter-clockwise on screen), 1 when not,
with a line saying how they differ.
"""
import sys

import numpy
from PIL import Image


def main(source, turned, k):
    a = numpy.asarray(Image.open(source))
    b = numpy.asarray(Image.open(turned))
    want = numpy.rot90(a, k)
    if want.shape != b.shape:
        print("shape %s, numpy.rot90 gives %s" % (b.shape, want.shape))
        return 1
    differing = int(numpy.count_nonzero(want != b))
    if differing:
        print("%d samples differ from numpy.rot90" % differing)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))
