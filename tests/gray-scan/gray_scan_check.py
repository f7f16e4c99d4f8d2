#!/usr/bin/python3
"""Gray output through scanimage and our backend under vscan-run.

  gray_scan_check.py GRAY_PAGE THRESHOLD_PAGE VSCAN_PAGE SCENARIO SHEETS GRAYMODE IMAGES simplex|duplex
                     [scanimage options...]

scanimage --batch writes IMAGES page files per side (front and rear of each sheet when duplex), in the
order PPM, PGM, PBM: the PPM is the device's page after the default job gamma; the PGM is what the
GRAY_PAGE harness's GrayQuality in mode GRAYMODE (0 document, 1 photo, 2 conversion) gives on the
device's page, after the job gamma (a document page has white paper); the PBM holds the bits of the
THRESHOLD_PAGE harness's lThreshold on the device's page.
"""
import os
import subprocess
import sys
import tempfile

from scan_batch_check import check_bw_rule, default_curve, fail, read_pnm, scan_batch


def harness_gray(folder, harness, mode, sent, bits, width, height):
    page = os.path.join(folder, "device.pnm")
    with open(page, "wb") as f:
        f.write(b"P%d\n%d %d\n255\n" % (6 if bits == 24 else 5, width, height) + sent)
    result = os.path.join(folder, "gray.pgm")
    subprocess.run([harness, page, result, str(mode)], check=True)
    kind, w, h, pixels = read_pnm(result)
    if (kind, w, h) != ("P5", width, height):
        fail("the harness gave %s %d x %d for %d x %d" % (kind, w, h, width, height))
    return pixels


def main(gray_page, threshold_page, vscan_page, scenario, sheets, mode, images, sides, options):
    curve = default_curve()
    bits = 24 if "Color" in options else 8
    dpi = options[options.index("--resolution") + 1] if "--resolution" in options else "300"
    duplex = sides == "duplex"
    wanted = ["P6", "P5", "P4"][:images] if bits == 24 else ["P5", "P4"][:images]
    rule = "dynamic=%s,%s,20" % (threshold_page, dpi)
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        count = sheets * images * (2 if duplex else 1)
        scan_batch(folder, count, options)
        for n in range(1, count + 1):
            kind, width, height, pixels = read_pnm(os.path.join(folder, "page%d.pnm" % n), bitmap=True)
            group, image = divmod(n - 1, images)
            sheet, rear = (group // 2 + 1, group % 2 == 1) if duplex else (group + 1, False)
            if kind != wanted[image]:
                fail("page %d is %s, expected %s" % (n, kind, wanted[image]))
            sent = subprocess.run([vscan_page, "--dpi", dpi] + (["--rear"] if rear else []) +
                                  [scenario, str(sheet), str(width), str(height), str(bits)],
                                  capture_output=True, check=True).stdout
            if kind == "P6":
                if pixels != sent.translate(curve):
                    fail("page %d is not the device's page after the job gamma" % n)
            elif kind == "P5":
                gray = harness_gray(work, gray_page, mode, sent, bits, width, height)
                if mode == 0 and max(gray) != 255:
                    fail("page %d: document rendering left no white paper" % n)
                expected = gray.translate(curve)
                if pixels != expected:
                    first = next(i for i in range(len(pixels)) if pixels[i] != expected[i])
                    fail("page %d differs from GrayQuality after the job gamma at byte %d: %d, expected %d"
                         % (n, first, pixels[first], expected[first]))
            else:
                check_bw_rule(n, rule, pixels, None, width, height, work, sent, bits)
            print("page %d: sheet %d %s, %s %d x %d as expected" % (n, sheet, "rear" if rear else "front", kind,
                                                                  width, height))


if __name__ == "__main__":
    if len(sys.argv) < 9:
        fail("usage: gray_scan_check.py GRAY_PAGE THRESHOLD_PAGE VSCAN_PAGE SCENARIO SHEETS GRAYMODE IMAGES "
             "simplex|duplex [options]")
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]),
         sys.argv[8], sys.argv[9:])
