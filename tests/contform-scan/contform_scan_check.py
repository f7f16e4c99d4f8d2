#!/usr/bin/python3
"""Continuous form webs scanned as long pages and cut into their pages.

  contform_scan_check.py SPECIAL_PAPER SCENARIO DPI SHEETS SEEDS [scanimage options...]

scanimage --batch under vscan-run reads SHEETS long pages (the scenario's `contform=` sheets) at DPI;
special-paper cuts each in random strips of 50 to 700 rows (one run per seed, 1 to SEEDS) with overlaps
of 0.2 in. Each run gives exactly the sheet's pages, identical whatever the strips; each page is rows of
the web: its top overlap, the rows from the previous cut to its own, its bottom overlap, cut to the
paper's columns; each cut lies within 0.05 in of its page boundary and each page is the paper's width
within 0.05 in.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

from scan_batch_check import fail, read_pnm, scan_batch

OVERLAP = 0.2
TOLERANCE = 0.05  # inches


def sheet_forms(scenario):
    """[(pages, length, holes, width, leadin, sheet width)] of the scenario's sheets in order (inches)."""
    forms = []
    with open(scenario) as f:
        for line in f:
            if not line.startswith("sheet "):
                continue
            front = shlex.split(line)[2]
            words = dict(w.split("=", 1) for w in front[len("front=synth:"):].split())
            pages, length, holes, width = (words["contform"].split(",") + ["9.5"])[:4]
            sheet_width = float(words["size"].split("x")[0])
            forms.append((int(pages), float(length), int(holes), float(width), float(words.get("leadin", "0.3")),
                          sheet_width))
    return forms


def rows_of(inches, dpi):
    """Rows as the library counts them: the float product rounded down after adding a half."""
    return int(inches * dpi + 0.5)


def cut(special, web_path, out, dpi, form, seed):
    """special-paper's JSON lines of one run in random strips."""
    pages, length, holes = form[0], form[1], form[2]
    run = subprocess.run([special, "cut", "--in", web_path, "--out-dir", out, "--dpi", str(dpi), "--length", str(length),
                          "--holes", str(holes), "--top", str(OVERLAP), "--bottom", str(OVERLAP), "--strips",
                          "random:50-700", "--seed", str(seed)], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        fail("special-paper exited with %d: %s %s" % (run.returncode, run.stdout, run.stderr))
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    return [line for line in lines if "page" in line], lines[-1]


def locate(web, page, row0, col0, rows, cols):
    """The (row, column) in the web, within ROWS x COLS of (ROW0, COL0), where the page's pixels stand."""
    for dy in rows:
        for dx in cols:
            y, x = row0 + dy, col0 + dx
            if y < 0 or x < 0 or y + page.shape[0] > web.shape[0] or x + page.shape[1] > web.shape[1]:
                continue
            if (web[y:y + page.shape[0], x:x + page.shape[1]] == page).all():
                return y, x
    return None


def check_sheet(special, path, what, dpi, form, seeds, work):
    import numpy
    kind, width, height, pixels = read_pnm(path)
    samples = 3 if kind == "P6" else 1
    web = numpy.frombuffer(pixels, dtype=numpy.uint8).reshape(height, width, samples)
    pages, length, holes, paper_width, leadin, sheet_width = form
    top = leadin * dpi
    boundaries = [(leadin + n * length) * dpi for n in range(1, pages + 1)]
    left = (sheet_width - paper_width) / 2 * dpi
    overlap = rows_of(OVERLAP, dpi)
    first = None
    for seed in range(1, seeds + 1):
        out = os.path.join(work, "%s-%d" % (os.path.basename(path), seed))
        os.mkdir(out)
        got, last = cut(special, path, out, dpi, form, seed)
        if len(got) != pages or last.get("pages") != pages:
            fail("%s, seed %d: %d pages, the form has %d: %s" % (what, seed, len(got), pages, got))
        images = []
        for line in got:
            k, w, h, data = read_pnm(line["file"])
            images.append(numpy.frombuffer(data, dtype=numpy.uint8).reshape(h, w, samples))
        if first is None:
            first = images
        elif any(a.shape != b.shape or (a != b).any() for a, b in zip(first, images)):
            fail("%s: seed %d cuts other pages than seed 1" % (what, seed))
        # The first page's top overlap starts above the paper's top as found (up to 0.02 in above it).
        found = locate(web, images[0], int(top) - overlap, int(left), range(-8, 3), range(-10, 4))
        if found is None:
            fail("%s, seed %d: page 1 is not rows of the web below its top" % (what, seed))
        cut_row = found[0] + overlap
        for n, (line, image) in enumerate(zip(got, images)):
            h, w = image.shape[0], image.shape[1]
            at = locate(web, image, cut_row - overlap, found[1], [0], range(-3, 4))
            if at is None:
                fail("%s, seed %d: page %d is not the web's rows from %d" % (what, seed, n + 1, cut_row - overlap))
            cut_row += h - 2 * overlap
            error = (cut_row - boundaries[n]) / dpi
            if abs(error) > TOLERANCE:
                fail("%s, seed %d: page %d is cut at row %d, its boundary is %.1f (%.3f in)" %
                     (what, seed, n + 1, cut_row, boundaries[n], error))
            if abs(w - paper_width * dpi) > TOLERANCE * dpi:
                fail("%s, seed %d: page %d is %d wide, the paper %.1f" % (what, seed, n + 1, w, paper_width * dpi))
            print("%s, seed %d: page %d %d x %d, cut %.3f in from its boundary" % (what, seed, n + 1, w, h, error))


def main():
    special, scenario, dpi, sheets, seeds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    options = sys.argv[6:]
    forms = sheet_forms(scenario)[:sheets]
    with tempfile.TemporaryDirectory() as work:
        scans = os.path.join(work, "scans")
        os.mkdir(scans)
        scan_batch(scans, sheets, options + ["--batch-count=%d" % sheets])
        for n, form in enumerate(forms):
            check_sheet(special, os.path.join(scans, "page%d.pnm" % (n + 1)), "sheet %d" % (n + 1), dpi, form, seeds,
                        work)
    print("ok")


if __name__ == "__main__":
    main()
