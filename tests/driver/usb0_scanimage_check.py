#!/usr/bin/python3
"""The usb0 build beside a libusb-1.0 build of the same model class, through the SANE frontends.

  usb0_scanimage_check.py VSCAN_RUN VSCAN_PAGE SCENARIO WORK USB0_TREE USB10_TREE SHEETS scanimage SIDES [options...]
  usb0_scanimage_check.py VSCAN_RUN VSCAN_PAGE SCENARIO WORK USB0_TREE USB10_TREE SHEETS python-sane MODE DPI LENGTH_MM

Runs one batch of SCENARIO under its own vscan-run through each backend test tree (the first takes the
usb0 library for the model, the second a libusb-1.0 build of it), by scanimage --batch or by
python3-sane's multi_scan on the front: each batch gives SHEETS (x SIDES) pages equal to vscan-page's
after the job gamma (usb0_python_sane_check for python3-sane), the two batches are equal byte for byte, and
the two journals hold the same commands, data and statuses in the same order. The loader's record
shows which driver file and USB library each road loaded: libusb-0.1 on the first road only."""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "backend", "tests"))
from scan_batch_check import check_batch, fail  # noqa: E402
from usb0_road_check import journal  # noqa: E402

import usb0_python_sane_check  # noqa: E402


def loaded(folder):
    """The files the dynamic loader mapped, from the LD_DEBUG=files records in FOLDER."""
    files = set()
    for record in os.listdir(folder):
        with open(os.path.join(folder, record), encoding="utf-8", errors="replace") as f:
            for line in f:
                if "generating link map" in line and "file=" in line:
                    files.add(line.split("file=", 1)[1].split(" ", 1)[0])
    return files


def scan(work, name, tree, vscan_run, vscan_page, scenario, sheets, frontend):
    """The batch through one tree: its page folder, its journal and the files the loader mapped."""
    pages = os.path.join(work, name, "pages")
    journals = os.path.join(work, name, "journals")
    shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    os.makedirs(pages)
    os.makedirs(journals)
    records = os.path.join(work, name, "loader")
    os.makedirs(records)
    env = dict(os.environ, LD_DEBUG="files", LD_DEBUG_OUTPUT=os.path.join(records, "ld"), SANE_CONFIG_DIR=os.path.join(tree, "sane.d"), LD_LIBRARY_PATH=os.path.join(tree, "backend"),
               HOME=os.path.join(tree, "home"), PYTHONDONTWRITEBYTECODE="1")
    command = [vscan_run, "--journal-dir", journals, "--scenario", scenario, "--", sys.executable,
               os.path.abspath(__file__), "scan", pages, vscan_page, scenario, sheets] + frontend
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            check=False)
    print("%s:\n%s" % (name, result.stdout.rstrip()))
    if result.returncode != 0:
        fail("%s: the batch failed (%d)" % (name, result.returncode))
    found = [f for f in os.listdir(journals) if f.endswith(".journal")]
    if len(found) != 1:
        fail("%s: journals %r, expected one" % (name, found))
    return pages, journal(os.path.join(journals, found[0])), loaded(records)


def main(vscan_run, vscan_page, scenario, work, usb0_tree, usb10_tree, sheets, frontend):
    old_pages, old_journal, old_files = scan(work, "usb0", usb0_tree, vscan_run, vscan_page, scenario, sheets, frontend)
    new_pages, new_journal, new_files = scan(work, "usb10", usb10_tree, vscan_run, vscan_page, scenario, sheets,
                                             frontend)
    for name, tree, files, usb0 in (("usb0", usb0_tree, old_files, True), ("usb10", usb10_tree, new_files, False)):
        drivers = [f for f in files if f.endswith("/ModelKA_x64.so.1.0")]
        if len(drivers) != 1 or not drivers[0].startswith(tree + "/"):
            fail("%s: driver files loaded %r, expected one of %s" % (name, drivers, tree))
        if any(os.path.basename(f).startswith("libusb-0.1.so") for f in files) != usb0:
            fail("%s: libusb-0.1 %s" % (name, "not loaded" if usb0 else "loaded"))
        print("%s: %s" % (name, os.path.realpath(drivers[0])))
    files = sorted(os.listdir(old_pages))
    if files != sorted(os.listdir(new_pages)):
        fail("page files %r and %r" % (files, sorted(os.listdir(new_pages))))
    for f in files:
        with open(os.path.join(old_pages, f), "rb") as a, open(os.path.join(new_pages, f), "rb") as b:
            if a.read() != b.read():
                fail("%s differs between the two libraries" % f)
    print("%d pages alike byte for byte" % len(files))
    if not old_journal:
        fail("empty journal")
    if old_journal != new_journal:
        at = next((i for i, (x, y) in enumerate(zip(old_journal, new_journal)) if x != y),
                  min(len(old_journal), len(new_journal)))
        fail("the journals differ at command %d (%d and %d commands)" % (at + 1, len(old_journal), len(new_journal)))
    print("%d commands alike on both libraries" % len(old_journal))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) >= 8 and sys.argv[1] == "scan" and sys.argv[6] == "scanimage":
        folder, vscan_page, scenario, sheets = sys.argv[2:6]
        check_batch(vscan_page, scenario, int(sheets), sys.argv[8:], duplex=sys.argv[7] == "2", keep=folder)
    elif len(sys.argv) == 10 and sys.argv[1] == "scan" and sys.argv[6] == "python-sane":
        folder, vscan_page, scenario, sheets, _, mode, dpi, length = sys.argv[2:10]
        usb0_python_sane_check.main(vscan_page, scenario, int(sheets), mode, int(dpi), float(length), keep=folder)
    elif len(sys.argv) >= 10 and sys.argv[8] in ("scanimage", "python-sane"):
        main(*sys.argv[1:8], sys.argv[8:])
    else:
        fail(__doc__)
