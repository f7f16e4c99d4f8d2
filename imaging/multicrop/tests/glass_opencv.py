#!/usr/bin/python3
"""Documents on a glass page as OpenCV finds them: Otsu threshold, findContours RETR_EXTERNAL, the outer
contours whose area exceeds one square inch, and their boundingRect.

  glass_opencv.py PAGE.pnm DPI

Prints a line "x y w h" per document, top to bottom then left to right.
"""
import sys

import cv2


def main(path, dpi):
    img = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    _, binary = cv2.threshold(img, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
    contours, _ = cv2.findContours(binary, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
    boxes = [cv2.boundingRect(c) for c in contours if cv2.contourArea(c) > dpi * dpi]
    for x, y, w, h in sorted(boxes, key=lambda b: (b[1], b[0])):
        print(x, y, w, h)


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]))
