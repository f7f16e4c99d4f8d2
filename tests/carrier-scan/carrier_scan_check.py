#!/usr/bin/python3
"""Documents in carrier sheets through scanimage, our backend and driver, under vscan-run.

  carrier_scan_check.py LEPT_SKEW CARRIER_BACKEND SHEETS [scanimage options...]
      The batch twice: with the backend of the tree whose "Lumetra.ini" sets CarrierSheetType=63 (folder
      CARRIER_BACKEND), every page of a sheet with a carrier is its document (the truth's size within 4 px
      at 300 dpi, scaled at the others; Leptonica's skew at most 0.15 degrees); with the plain tree the
      same pages are the whole carrier sheet (its size within 1 %; of a clear sheet, whose body shows the
      backing, at least the header above the document); pages without a sheet are the same bytes both
      times.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "synth-scan"))
from scan_batch_check import fail, read_pnm, scan_batch  # noqa: E402
from synth_scan_check import truth_and_ends  # noqa: E402

SKEW_LIMIT = 0.15


def option(options, name, default):
    return options[options.index(name) + 1] if name in options else default


def batch(folder, sheets, options, backend=None):
    saved = os.environ.get("LD_LIBRARY_PATH", "")
    if backend:
        os.environ["LD_LIBRARY_PATH"] = backend + (":" + saved if saved else "")
    try:
        scan_batch(folder, sheets, options + ["--batch-count=%d" % sheets])
    finally:
        os.environ["LD_LIBRARY_PATH"] = saved
    pages = []
    for n in range(1, sheets + 1):
        with open(os.path.join(folder, "page%d.pnm" % n), "rb") as f:
            data = f.read()
        kind, width, height, _ = read_pnm(os.path.join(folder, "page%d.pnm" % n))
        pages.append((width, height, data))
    return pages


def main():
    lept_skew, carrier_backend, sheets = sys.argv[1], sys.argv[2], int(sys.argv[3])
    options = sys.argv[4:]
    dpi = int(option(options, "--resolution", "300"))
    faults = []
    with tempfile.TemporaryDirectory() as on, tempfile.TemporaryDirectory() as off:
        with_key = batch(on, sheets, options, carrier_backend)
        truths = truth_and_ends("carrier")[0]
        without = batch(off, sheets, options)
        for n in range(1, sheets + 1):
            truth = truths[(n, "front")]
            doc = truth["documents"][0]
            scale = dpi / truth["dpi"]
            tw, th = doc["size"][0] * scale, doc["size"][1] * dpi / truth["ydpi"]
            (w, h, data), (w0, h0, data0) = with_key[n - 1], without[n - 1]
            what = "page %d" % n
            if "carrier" not in truth:
                print("%s (no sheet): %d x %d with the key, %d x %d without" % (what, w, h, w0, h0))
                if data != data0:
                    faults.append("%s without a sheet differs with the key" % what)
                continue
            sw, sh = (v * dpi for v in truth["carrier"]["sheet_size_in"])
            tolerance = 4.0 * dpi / 300
            print("%s (%s sheet): %d x %d with the key, truth %.1f x %.1f; %d x %d without, sheet %.1f x %.1f"
                  % (what, truth["carrier"]["kind"], w, h, tw, th, w0, h0, sw, sh))
            if abs(w - tw) > tolerance or abs(h - th) > tolerance:
                faults.append("%s is %d x %d with the key, the document %.1f x %.1f" % (what, w, h, tw, th))
            if truth["carrier"].get("clear"):
                # Only the header and the document show on the backing: the plain crop keeps both.
                header = truth["carrier"]["header_height"] * dpi
                if w0 < tw - tolerance or h0 < th + 0.9 * header:
                    faults.append("%s is %d x %d without the key, below the header and the document %.1f x %.1f"
                                  % (what, w0, h0, tw, th + header))
            elif abs(w0 - sw) > 0.01 * sw or abs(h0 - sh) > 0.01 * sh:
                faults.append("%s is %d x %d without the key, the sheet %.1f x %.1f" % (what, w0, h0, sw, sh))
            skew = subprocess.run([lept_skew, os.path.join(on, "page%d.pnm" % n)], capture_output=True, text=True,
                                  check=True).stdout
            angle = float(skew.split()[0].split("=")[1])
            print("%s: residual skew %.3f" % (what, angle))
            if abs(angle) > SKEW_LIMIT:
                faults.append("%s keeps %.3f degrees of skew" % (what, angle))
    if faults:
        fail("; ".join(faults))
    print("OK")


if __name__ == "__main__":
    main()
