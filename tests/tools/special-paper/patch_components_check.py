#!/usr/bin/python3
"""Sheets drawn by special-paper patch (PatchCode) against ImageMagick's connected components: for every
label at 150, 200 and 300 dpi and 1, 8 and 24 bits, the top and bottom bar sets lie at the drawing's rows
within 1 px and decode, by the pattern table, to the label; the side sets lie at their columns (24-bit
sheets with the RGB sequence have none); the sheets read back as their type.

  patch_components_check.py SPECIAL_PAPER FOLDER
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import patch_components as pc  # noqa: E402


def length(res, inches):
    return int(res * inches + 0.5)


def geometry(dpi):
    """The drawing's lengths at DPI (both axes)."""
    narrow, wide, pitch = length(dpi, 0.0625), length(dpi, 0.125), length(dpi, 0.1875)
    first = wide + (length(dpi, 0.6) & ~7)
    band = length(dpi, 1) + wide + (length(dpi, 0.6) & ~7)
    return narrow, wide, pitch, first, band


def near(a, b):
    return abs(a - b) <= 1


def check_sheet(path, label, dpi, bits, width, height, faults):
    narrow, wide, pitch, first, band = geometry(dpi)
    found = pc.components(path)
    bars = pc.horizontal_bars(found, width, dpi)
    name = "%s (label %d, %d dpi, %d bits)" % (os.path.basename(path), label, dpi, bits)
    if len(bars) != 8:
        faults.append("%s: %d horizontal bars, expected 8" % (name, len(bars)))
        return
    p = pc.PATTERNS[label]
    for k in range(4):
        t = wide if (p >> (3 - k)) & 1 else narrow
        top, bottom = bars[k], bars[7 - k]
        want_top, want_bottom = first + k * pitch, height - first - k * pitch - t
        if not (near(top["y"], want_top) and near(top["h"], t)):
            faults.append("%s: top bar %d at rows %d+%d, expected %d+%d" % (name, k, top["y"], top["h"], want_top, t))
        if not (near(bottom["y"], want_bottom) and near(bottom["h"], t)):
            faults.append("%s: bottom bar %d at rows %d+%d, expected %d+%d" % (
                name, k, bottom["y"], bottom["h"], want_bottom, t))
    decoded = pc.LABELS.get(pc.pattern(bars[:4]), 0)
    mirrored = pc.LABELS.get(pc.pattern(bars[4:][::-1]), 0)
    if decoded != label or mirrored != label:
        faults.append("%s: decoded %d from the top, %d from the bottom" % (name, decoded, mirrored))
    side = pc.vertical_bars(found, dpi)
    if bits == 24:
        if side:
            faults.append("%s: %d side bars on an RGB sheet" % (name, len(side)))
        return
    if len(side) != 8:
        faults.append("%s: %d side bars, expected 8" % (name, len(side)))
        return
    left = wide + (length(dpi, 0.6) & ~7)
    for k in range(4):
        t = wide if (p >> (3 - k)) & 1 else narrow
        bar = side[k]
        if not (near(bar["x"], left + k * pitch) and near(bar["w"], t) and bar["y"] == band and
                bar["h"] == height - 2 * band):
            faults.append("%s: left bar %d at %dx%d+%d+%d, expected %dx%d+%d+%d" % (
                name, k, bar["w"], bar["h"], bar["x"], bar["y"], t, height - 2 * band, left + k * pitch, band))
    if pc.LABELS.get(pc.pattern(side[:4], across=False), 0) != label:
        faults.append("%s: the left bars do not decode to the label" % name)


def main(tool, folder):
    os.makedirs(folder, exist_ok=True)
    sheets = []
    for label in range(1, 11):
        dpi = (150, 200, 300)[label % 3]
        bits = (1, 8, 24)[(label // 3) % 3]
        ext = {1: "pbm", 8: "pgm", 24: "ppm"}[bits]
        width, height = dpi * 7 // 2 + label, dpi * 5
        sheets.append((os.path.join(folder, "sheet%d.%s" % (label, ext)), label, dpi, bits, width, height))
    specs = ["%d,%dx%d,%d,%d,%s" % (label, w, h, dpi, bits, path) for path, label, dpi, bits, w, h in sheets]
    drawn = subprocess.run([tool, "patch", "draw"] + specs, capture_output=True, text=True, check=True)
    faults = []
    for line in drawn.stdout.splitlines():
        r = json.loads(line)
        if r["ret"] != 0 or r["status"] != 0:
            faults.append("drawing %s: %d/%d" % (r["file"], r["ret"], r["status"]))
    for path, label, dpi, bits, w, h in sheets:
        check_sheet(path, label, dpi, bits, w, h, faults)
    # One read of every sheet, each at its own resolution.
    words = []
    for path, label, dpi, bits, w, h in sheets:
        words += ["--dpi", str(dpi), path]
    read = subprocess.run([tool, "patch", "read"] + words, capture_output=True, text=True, check=True)
    for (path, label, dpi, bits, w, h), line in zip(sheets, read.stdout.splitlines()):
        r = json.loads(line)
        if r["file"] != path or r["status"] != -1024 - label:
            faults.append("%s read back as %d, drawn as %d" % (r["file"], r["status"], -1024 - label))
    if faults:
        print("\n".join(faults))
        return 1
    print("%d sheets: bars at their rows and columns, decoded and read back" % len(sheets))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
