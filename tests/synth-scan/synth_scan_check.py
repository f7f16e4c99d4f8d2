#!/usr/bin/python3
"""A scanimage batch over sheets from the synthetic page generator, under vscan-run.

  synth_scan_check.py SYNTH_PAGE VSCAN_PAGE CONVERT COMPARE SCENARIO SHEETS DPI simplex|duplex [scanimage options...]

scanimage --batch writes a page file per page (front and rear of each sheet when duplex); each equals
what vscan-page says the device sent, after the default job gamma; the device sent what synth-page
renders for the sheet's keywords at the window's resolution, size and mode; the journal's hash of the
page is that of those bytes, and the journal's truth of the page is synth-page's.

When the device scans at other resolutions than DPI (its journal's page truth says which) and the
backend resizes, the device's page is synth-page's at those resolutions and the journal's size, and each
page file has the window's size at DPI and is that page after the job gamma, resized (PSNR, as
scan_table_check.py compares).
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


def page_hash(vscan_page, data):
    """The journal's hash of the bytes (vscan-page --hash)."""
    return subprocess.run([vscan_page, "--hash"], input=bytes(data), stdout=subprocess.PIPE,
                          check=True).stdout.decode().strip()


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


def synth_page(synth, keywords, dpi, width, height, bits, folder, ydpi=None):
    """synth-page's pixel bytes and truth for the keywords at a window's geometry."""
    out, truth = os.path.join(folder, "synth.pnm"), os.path.join(folder, "synth.json")
    mode = "rgb8" if bits == 24 else "gray8"
    subprocess.run([synth] + keywords + ["--dpi", str(dpi), "--ydpi", str(ydpi or dpi), "--size",
                                         "%dx%dpx" % (width, height), "--mode", mode, "--out", out, "--truth", truth],
                   check=True)
    kind, w, h, pixels = read_pnm(out)
    if (w, h) != (width, height):
        fail("synth-page made %d x %d, the window is %d x %d" % (w, h, width, height))
    with open(truth) as f:
        return pixels, json.load(f)


def option_value(options, name):
    """The value after NAME in the scanimage options."""
    return options[options.index(name) + 1]


def check_resized(convert, compare, vscan_page, synth, scenario, keywords, dpi, options, path, n, sheet, side,
                  truth, end, work):
    """A page the backend resized from the device's resolutions: geometry from the journal."""
    from scan_table_check import PSNR_LIMIT, pnmfile_size, resized_psnr, window_pixels

    what = "page %d (sheet %d %s)" % (n, sheet, side)
    kind, width, height = pnmfile_size(path)
    want = (int(float(option_value(options, "-x")) / 25.4 * dpi), int(float(option_value(options, "-y")) / 25.4 * dpi))
    if (width, height) != want:
        fail("%s is %d x %d, the window at %d dpi is %d x %d" % (what, width, height, dpi, want[0], want[1]))
    samples = 3 if kind == "PPM" else 1
    sent_w, sent_h, xdpi, ydpi = truth["width"], truth["height"], truth["dpi"], truth["ydpi"]
    sent = subprocess.run([vscan_page, "--dpi", str(xdpi), "--ydpi", str(ydpi)] +
                          (["--rear"] if side == "rear" else []) +
                          [scenario, str(sheet), str(sent_w), str(sent_h), str(8 * samples)],
                          capture_output=True, check=True).stdout
    rendered, own = synth_page(synth, keywords[(sheet, side)], xdpi, sent_w, sent_h, 8 * samples, work, ydpi)
    if rendered != sent:
        fail("%s: the device sent %d bytes at %d x %d dpi, synth-page renders %d" %
             (what, len(sent), xdpi, ydpi, len(rendered)))
    digest = page_hash(vscan_page, sent)
    if not end or end["hash"] != digest or int(end["bytes"]) != len(sent):
        fail("%s: journal page end %r, the page has %d bytes and hash %s" % (what, end, len(sent), digest))
    if without_files(truth) != without_files(own):
        fail("%s: the journal's truth differs from synth-page's:\n%s\n%s"
             % (what, json.dumps(truth)[:2000], json.dumps(own)[:2000]))
    value = resized_psnr(convert, compare, path, sent.translate(default_curve()), sent_w, sent_h, samples, width,
                         height, work, window_pixels(width, dpi, xdpi, sent_w))
    if value < PSNR_LIMIT:
        fail("%s: PSNR %.2f dB against the device's %d x %d page at %d x %d dpi resized" %
             (what, value, sent_w, sent_h, xdpi, ydpi))
    print("%s: %d x %d from the device's %d x %d at %d x %d dpi as synth-page renders it, PSNR %.2f dB, truth as "
          "synth-page's" % (what, width, height, sent_w, sent_h, xdpi, ydpi, value))


def main(synth, vscan_page, convert, compare, scenario, sheets, dpi, duplex, options):
    name, keywords = scenario_pages(scenario)
    curve = default_curve()
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as work:
        pages = 2 * sheets if duplex else sheets
        scan_batch(folder, pages, options)
        truths, ends = truth_and_ends(name)
        for n in range(1, pages + 1):
            path = os.path.join(folder, "page%d.pnm" % n)
            sheet, side = ((n + 1) // 2, "rear" if n % 2 == 0 else "front") if duplex else (n, "front")
            what = "page %d (sheet %d %s)" % (n, sheet, side)
            journal = truths.get((sheet, side))
            if journal is None:
                fail("%s: the device's journal has no truth of the page" % what)
            if (journal.get("dpi"), journal.get("ydpi", journal.get("dpi"))) != (dpi, dpi):
                check_resized(convert, compare, vscan_page, synth, scenario, keywords, dpi, options, path, n, sheet,
                              side, journal, ends.get((sheet, side)), work)
                continue
            kind, width, height, pixels = read_pnm(path)
            bits = 24 if kind == "P6" else 8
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
            digest = page_hash(vscan_page, sent)
            if not end or end["hash"] != digest or int(end["bytes"]) != len(sent):
                fail("%s: journal page end %r, the page has %d bytes and hash %s" % (what, end, len(sent), digest))
            if without_files(truths.get((sheet, side))) != without_files(truth):
                fail("%s: the journal's truth differs from synth-page's:\n%s\n%s"
                     % (what, json.dumps(truths.get((sheet, side)))[:2000], json.dumps(truth)[:2000]))
            print("%s: %d x %d, %d bits: sent as synth-page renders it, scanned after the job gamma, truth as "
                  "synth-page's" % (what, width, height, bits))


if __name__ == "__main__":
    if len(sys.argv) < 9 or sys.argv[8] not in ("simplex", "duplex"):
        fail("usage: synth_scan_check.py SYNTH_PAGE VSCAN_PAGE CONVERT COMPARE SCENARIO SHEETS DPI simplex|duplex "
             "[options...]")
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6]), int(sys.argv[7]),
         sys.argv[8] == "duplex", sys.argv[9:])
