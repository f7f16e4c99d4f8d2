#!/usr/bin/python3
"""One row of the fault table: a scanimage batch over a virtual scanner whose second sheet meets a fault.

  fault_table_check.py scan SOURCE ok|error|error-kept [scanimage options...]
      under vscan-run: scanimage --batch from SOURCE ends, without hanging, quietly (ok) or with a
      sane_start/sane_read error (error, error-kept); every sheet the journal says was fed is a page file
      for each side, except, with error, at most the one sheet the error accounts for, whose sides may be
      missing (with error-kept that sheet is written too)
  fault_table_check.py loop RUNS VSCAN_RUN SCENARIO SOURCE ok|error|error-kept [scanimage options...]
      the same RUNS times, each under a vscan-run of its own
"""
import os
import subprocess
import sys
import tempfile

from scan_batch_check import device, fail

GUARD_SECONDS = 300  # a scan that takes longer is hung


def journal_notes():
    folder = os.environ.get("VSCAN_JOURNAL_DIR", "")
    journals = [f for f in sorted(os.listdir(folder or ".")) if f.endswith(".journal")]
    if len(journals) != 1:
        fail("journals %r, expected one" % journals)
    with open(os.path.join(folder, journals[0]), encoding="utf-8", errors="replace") as journal:
        return [line[len("note="):].split() for line in journal if line.startswith("note=")]


def scan(source, outcome, options):
    sides = 2 if source == "ADF Duplex" else 1
    with tempfile.TemporaryDirectory() as folder:
        pattern = os.path.join(folder, "page%d.pnm")
        command = ["scanimage", "-d", device(), "--format=pnm", "--batch=" + pattern, "--source", source]
        try:
            out = subprocess.run(command + options, capture_output=True, text=True, check=False,
                                 timeout=GUARD_SECONDS)
        except subprocess.TimeoutExpired:
            fail("scanimage did not end within %d s" % GUARD_SECONDS)
        pages = len([name for name in os.listdir(folder) if name.endswith(".pnm")])
    errors = [line for line in out.stderr.splitlines()
              if line.startswith("scanimage: sane_") and "out of documents" not in line]
    notes = journal_notes()
    fed = [n for n in notes if n[0] == "sheet-start"]
    ends = [n for n in notes if n[0] == "sheet-end"]
    print("exit %d, %d sheets fed, %d page files, sheet ends %s, errors %r" %
          (out.returncode, len(fed), pages, " ".join(n[-1] for n in ends), errors))
    ended = out.returncode != 0 and errors
    if outcome == "ok" and (out.returncode != 0 or errors):
        fail("the batch was to end quietly: exit %d, %r" % (out.returncode, errors))
    if outcome != "ok" and not ended:
        fail("the fault was to end the batch with an error: exit %d, %r" % (out.returncode, out.stderr))
    # The error speaks for the one sheet it met (none when it came before the first was fed), unless that
    # sheet's pages were to be written before the error.
    accounted = 1 if ended and outcome == "error" else 0
    whole, partial = divmod(pages, sides)
    lost = len(fed) - whole
    if lost < 0 or lost > accounted or (partial and not accounted):
        fail("%d sheets fed, but %d whole sheets written and %d sheet(s) the error accounts for" %
             (len(fed), whole, accounted))


def loop(runs, vscan_run, scenario, args):
    for run in range(1, runs + 1):
        with tempfile.TemporaryDirectory() as journals:
            command = [vscan_run, "--journal-dir", journals, "--scenario", scenario, "--",
                       sys.executable, os.path.abspath(__file__), "scan"] + args
            out = subprocess.run(command, capture_output=True, text=True, check=False,
                                 timeout=GUARD_SECONDS + 30)
        if out.returncode != 0:
            fail("%s, run %d of %d: %s" % (os.path.basename(scenario), run, runs, out.stdout + out.stderr))
    print("%s: %d runs" % (os.path.basename(scenario), runs))


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "scan":
        scan(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif len(sys.argv) >= 7 and sys.argv[1] == "loop":
        loop(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:])
    else:
        fail("usage: fault_table_check.py scan SOURCE ok|error|error-kept [options] | "
             "loop RUNS VSCAN_RUN SCENARIO SOURCE ok|error|error-kept [options]")
