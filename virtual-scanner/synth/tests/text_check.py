#!/usr/bin/python3
"""Text pages read back by outside tools against their truth.

  text_check.py SYNTH_PAGE WORKDIR

On clean upright 300 dpi pages tesseract (eng, chi_sim) reads the truth text with a character error rate
below 2 % (text compared after NFKC, which folds full-width punctuation, and without blanks for Chinese),
and every word box of its tsv output lies inside a truth line box (see word_in_line for Chinese). Pages
whose text is turned (turn=90, 180, 270: counter-clockwise on screen) read the same once PIL turns them
back. On every page (turned ones too) each dark pixel lies inside a truth character box.
"""
import json
import os
import subprocess
import sys
import unicodedata

import numpy
from PIL import Image

# name, language (None: no reading), keywords
PAGES = [
    ("latin-left", "eng", ["text=latin", "font=DejaVuSans:11", "title=1", "number=12", "lines=30"]),
    ("latin-serif-center", "eng", ["text=latin", "font=DejaVu_Serif:10", "align=center", "lines=30"]),
    ("latin-right-large", "eng", ["text=latin", "font=DejaVuSans:16", "align=right", "lines=14"]),
    ("chinese", "chi_sim", ["text=chinese", "font=WenQuanYiZenHei:12", "title=1", "lines=20"]),
    ("latin-columns", "eng", ["text=latin", "columns=2", "lines=60", "font=DejaVuSans:9"]),
    ("latin-turned", None, ["text=latin", "angle=2.5", "offset=0.4x0.4", "size=6.7x9.1", "lines=25"]),
    ("chinese-turned", None, ["text=chinese", "angle=-6", "offset=0.6x0.6", "size=7x9.5", "lines=15"]),
    ("latin-turn90", "eng", ["text=latin", "turn=90", "lines=25", "title=1"]),
    ("latin-turn180", "eng", ["text=latin", "turn=180", "lines=25", "number=4"]),
    ("chinese-turn270", "chi_sim", ["text=chinese", "turn=270", "lines=12"]),
]

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def distance(a, b):
    """Levenshtein distance between two strings, one row of the table per character of A in numpy: the
    insertions along a row are a running minimum of (cell - column) plus the column."""
    codes = numpy.array([ord(c) for c in b], dtype=numpy.int64)
    columns = numpy.arange(len(b) + 1)
    previous = columns.copy()
    current = numpy.empty_like(previous)
    for i, ca in enumerate(a, 1):
        current[0] = i
        numpy.minimum(previous[1:] + 1, previous[:-1] + (codes != ord(ca)), out=current[1:])
        previous = numpy.minimum.accumulate(current - columns) + columns
    return int(previous[-1])


def normal(text, chinese):
    text = unicodedata.normalize("NFKC", text)
    lines = [" ".join(line.split()) for line in text.splitlines()]
    text = "\n".join(line for line in lines if line)
    return text.replace(" ", "") if chinese else text


def word_in_line(word, line, chinese, text):
    """A Latin word box lies inside the line box with 1 px slack (a one-letter word: its centre). Tesseract's chi_sim boxes reach past the
    glyphs (up to a sixth of the line height above and below, 4 to 5 px at the sides): there the slack is
    6 px across and a quarter of the line's height up and down, still far less than the line pitch."""
    x0, y0, x1, y1 = word
    if not chinese and len(text) == 1:
        # Tesseract's boxes of one-letter words may reach far past the letter: their centre must lie in it.
        return line[0] <= (x0 + x1) / 2 <= line[2] and line[1] <= (y0 + y1) / 2 <= line[3]
    across, up = (6, 0.25 * (line[3] - line[1])) if chinese else (1, 1)
    return line[0] - across <= x0 and x1 <= line[2] + across and line[1] - up <= y0 and y1 <= line[3] + up


# Tesseract's OpenMP workers spin while they wait; on a loaded machine that starves every reader.
TESSERACT_ENV = dict(os.environ, OMP_THREAD_LIMIT="1")


def check_reading(name, language, pnm, lines, turn):
    chinese = language == "chi_sim"
    truth = normal("\n".join(line["text"] for line in lines), chinese)
    if turn:
        upright = pnm + ".upright.pgm"
        Image.open(pnm).rotate(-turn, expand=True).save(upright)
        pnm = upright
    # One recognition gives the text and, for upright pages, the word boxes.
    base = pnm + ".read"
    subprocess.run(["tesseract", pnm, base, "-l", language, "txt"] + ([] if turn else ["tsv"]), check=True,
                   capture_output=True, env=TESSERACT_ENV)
    with open(base + ".txt", encoding="utf-8") as f:
        read = f.read()
    errors = distance(normal(read, chinese), truth)
    rate = errors / len(truth)
    if rate >= 0.02:
        fail("%s: character error rate %.2f %% (%d of %d)" % (name, 100 * rate, errors, len(truth)))
    if turn:
        print("ok: %s: error rate %.2f %% turned back" % (name, 100 * rate))
        return
    with open(base + ".tsv", encoding="utf-8") as f:
        tsv = f.read().splitlines()
    words = 0
    for row in tsv[1:]:
        f = row.split("\t")
        if len(f) < 12 or f[0] != "5" or not f[11].strip():
            continue
        words += 1
        x0, y0, w, h = (int(v) for v in f[6:10])
        x1, y1 = x0 + w, y0 + h
        if not any(word_in_line((x0, y0, x1, y1), line["box"], chinese, f[11].strip()) for line in lines):
            fail("%s: word '%s' at %s lies outside every line box" % (name, f[11], (x0, y0, x1, y1)))
    if words == 0:
        fail("%s: tesseract found no words" % name)
    print("ok: %s: error rate %.2f %%, %d words" % (name, 100 * rate, words))


def check_char_boxes(name, pnm, lines):
    """Every pixel darker than halfway from paper to ink lies in some character box (1 px slack)."""
    image = Image.open(pnm).convert("L")
    width, height = image.size
    data = image.tobytes()
    inside = numpy.zeros((height, width), dtype=bool)
    boxes = [c["box"] for line in lines for c in line["chars"]]
    for x0, y0, x1, y1 in boxes:
        inside[max(0, int(y0) - 1):min(height, int(y1) + 2), max(0, int(x0) - 1):min(width, int(x1) + 2)] = True
    dark = (numpy.frombuffer(data, dtype=numpy.uint8) < 118) & ~inside.ravel()
    stray = numpy.flatnonzero(dark)
    if stray.size:
        first = [(int(i) % width, int(i) // width) for i in stray[:5]]
        fail("%s: %d dark pixels outside the character boxes, first %s" % (name, stray.size, first))
    if not boxes:
        fail("%s: no character boxes" % name)
    print("ok: %s: %d character boxes cover the ink" % (name, len(boxes)))


def main():
    synth_page, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for name, language, words in PAGES:
        pnm = os.path.join(work, name + ".pnm")
        base = ["dpi=300", "size=a5", "background=235", "paper=235", "doc=a5", "offset=0x0", "seed=3"]
        subprocess.run([synth_page] + base + words + ["--out", pnm, "--truth", pnm + ".json"], check=True)
        with open(pnm + ".json") as f:
            truth = json.load(f)
        lines = truth["documents"][0]["lines"]
        if truth["blank"] or not lines:
            fail("%s: the truth holds no text" % name)
            continue
        turn = truth["documents"][0]["orientation"]
        if language:
            check_reading(name, language, pnm, lines, turn)
        check_char_boxes(name, pnm, lines)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
