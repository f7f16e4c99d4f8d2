#!/usr/bin/python3
"""The JFIF streams the driver's page callback hands the backend, under vscan-run.

  backend_jpeg_jfif_check.py PAGES DPI WIDTH_MM HEIGHT_MM [scanimage options...]

scanimage --batch at DPI over a window of WIDTH_MM x HEIGHT_MM with the backend's debug level 1 ends quietly
with PAGES page files. At that level the image library dumps each JPEG stream the backend decodes, as the
driver's callback gave it, into LMJpegDecoder_NNNN_pSrc.jpg under $HOME/LM_LOG (HOME: a folder of this
check's own): PAGES streams, each passing jpeginfo -c at the window's pixels and lines.
"""
import glob
import os
import subprocess
import sys
import tempfile

from scan_batch_check import fail, scan_batch


def main(pages, dpi, width_mm, height_mm, options):
    want = "%d x %d" % (int(width_mm / 25.4 * dpi), int(height_mm / 25.4 * dpi))
    with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as folder:
        os.environ["HOME"] = home
        os.environ["SANE_DEBUG_ORLIX_ADV"] = "1"
        scan_batch(folder, pages, ["--resolution", str(dpi), "-x", str(width_mm), "-y", str(height_mm)] + options)
        streams = sorted(glob.glob(os.path.join(home, "LM_LOG", "LMJpegDecoder_*_pSrc.jpg")))
        if len(streams) != pages:
            fail("%d JPEG streams dumped, expected %d" % (len(streams), pages))
        for path in streams:
            out = subprocess.run(["jpeginfo", "-c", path], capture_output=True, text=True, check=False)
            line = " ".join(out.stdout.split())
            if out.returncode != 0 or not line.endswith(" OK") or (" %s " % want) not in " " + line + " ":
                fail("%s: jpeginfo -c says %r (exit %d), expected %s and OK" %
                     (os.path.basename(path), out.stdout.strip() + out.stderr.strip(), out.returncode, want))
            print(line)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        fail("usage: backend_jpeg_jfif_check.py PAGES DPI WIDTH_MM HEIGHT_MM [options...]")
    main(int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5:])
