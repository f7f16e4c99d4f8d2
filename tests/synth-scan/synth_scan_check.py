#!/usr/bin/python3
"""A scanimage batch over sheets from the synthetic page generator, under vscan-run.

  synth_scan_check.py SYNTH_PAGE VSCAN_PAGE SCENARIO SHEETS DPI simplex|duplex [scanimage options...]

scanimage --batch writes a page file per page (front and rear of each sheet when duplex); each equals
what vscan-page says the device sent, after the default job gamma; the device sent what synth-page
renders for the sheet's keywords at the window's resolution, size and mode; the journal's hash of the
page is that of those bytes, and the journal's truth of the page is synth-page's.
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

from scan_batch_check import default_curve, fail, journal_notes, read_pnm, scan_batch

SYNTH_PREFIX = "synth:"


def scenario_pages(path):
    """(name, {(sheet, side): keywords}) of a scenario's synthetic pages."""
    name, pages = os.path.splitext(os.path.basename(path))[0], {}
    with open(path) as f:
        for line in f:
            words = shlex.split(line, comments=True)
            if len(words) == 2 and words[0] == "name":
                name = words[1]
            if len(words) < 2 or words[0] != "sheet":
                continue
            for option in words[2:]:
                side, _, value = option.partition("=")
                if side in ("front", "rear") and value.startswith(SYNTH_PREFIX):
                    pages[(int(words[1]), side)] = value[len(SYNTH_PREFIX):].split()
    return name, pages


def truth_and_ends(name):
    """The page-truth and page-end notes of the device's journal, by (sheet, side)."""
    truths, ends = {}, {}
    for note in journal_notes(name):
        words = note.split(" ", 3)
        if words[0] not in ("page-truth", "page-end"):
            continue
        key = (int(words[1].split("=")[1]), words[2].split("=")[1])
        if words[0] == "page-truth":
            truths[key] = json.loads(words[3])
        else:
            ends[key] = dict(item.split("=", 1) for item in " ".join(words[3:]).split())
    return truths, ends


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def names_files(value):
    """Whether a truth value is the name of an image file, or a non-empty list or object of only such."""
    if isinstance(value, str):
        return value.endswith((".pnm", ".pbm", ".pgm", ".ppm"))
    items = list(value.values()) if isinstance(value, dict) else value if isinstance(value, list) else []
    return bool(items) and all(isinstance(v, str) and names_files(v) for v in items)


def without_files(value):
    """The truth without the names of files written beside it (mask images): the journal's has none."""
    if isinstance(value, dict):
        return {k: without_files(v) for k, v in value.items() if not names_files(v)}
    if isinstance(value, list):
        return [without_files(v) for v in value]
    return value


def synth_page(synth, keywords, dpi, width, height, bits, folder):
    """synth-page's pixel bytes and truth for the keywords at a window's geometry."""
    out, truth = os.path.join(folder, "synth.pnm"), os.path.join(folder, "synth.json")
    mode = "rgb8" if bits == 24 else "gray8"
    subprocess.run([synth] + keywords + ["--dpi", str(dpi), "--size", "%dx%dpx" % (width, height), "--mode", mode,
                                         "--out", out, "--truth", truth], check=True)
    kind, w, h, pixels = read_pnm(out)
    if (w, h) != (width, height):
        fail("synth-page made %d x %d, the window is %d x %d" % (w, h, width, height))
    with open(truth) as f:
        return pixels, json.load(f)


def main(synth, vscan_page, scenario, sheets, dpi, duplex, options):
    name, keywords = scenario_pages(scenario)
    curve = default_curve()
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        pages = 2 * sheets if duplex else sheets
        scan_batch(folder, pages, options)
        truths, ends = truth_and_ends(name)
        for n in range(1, pages + 1):
            kind, width, height, pixels = read_pnm(os.path.join(folder, "page%d.pnm" % n))
            bits = 24 if kind == "P6" else 8
            sheet, side = ((n + 1) // 2, "rear" if n % 2 == 0 else "front") if duplex else (n, "front")
            what = "page %d (sheet %d %s)" % (n, sheet, side)
            sent = subprocess.run([vscan_page, "--dpi", str(dpi)] + (["--rear"] if side == "rear" else []) +
                                  [scenario, str(sheet), str(width), str(height), str(bits)],
                                  capture_output=True, check=True).stdout
            if pixels != sent.translate(curve):
                fail("%s is not the device's page after the job gamma" % what)
            rendered, truth = synth_page(synth, keywords[(sheet, side)], dpi, width, height, bits, work)
            if rendered != sent:
                first = next((i for i in range(min(len(sent), len(rendered))) if sent[i] != rendered[i]), None)
                fail("%s: the device sent %d bytes, synth-page renders %d, first difference at %s"
                     % (what, len(sent), len(rendered), first))
            end = ends.get((sheet, side))
            if not end or end["hash"] != fnv1a64(sent) or int(end["bytes"]) != len(sent):
                fail("%s: journal page end %r, the page has %d bytes and hash %s"
                     % (what, end, len(sent), fnv1a64(sent)))
            if without_files(truths.get((sheet, side))) != without_files(truth):
                fail("%s: the journal's truth differs from synth-page's:\n%s\n%s"
                     % (what, json.dumps(truths.get((sheet, side)))[:2000], json.dumps(truth)[:2000]))
            print("%s: %d x %d, %d bits: sent as synth-page renders it, scanned after the job gamma, truth as "
                  "synth-page's" % (what, width, height, bits))


if __name__ == "__main__":
    if len(sys.argv) < 7 or sys.argv[6] not in ("simplex", "duplex"):
        fail("usage: synth_scan_check.py SYNTH_PAGE VSCAN_PAGE SCENARIO SHEETS DPI simplex|duplex [options...]")
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6] == "duplex",
         sys.argv[7:])
