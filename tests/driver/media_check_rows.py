#!/usr/bin/python3
"""The branch build's page-end media checks through scanimage, one batch a row on one virtual scanner.

  media_check_rows.py VSCAN_PAGE SCENARIO [scanimage options...]

The scenario's feeder holds the sheets of the rows in order: sheet 1 fails its media check with a
multiple feed, 2 too, 3 with a skew, 4 with the cancel key, 5 with another error (status byte 5), 6 to
8 pass. Each row is one scanimage --batch that must end with its status after exactly the pages of the
sheets it names, each page the device's after the job gamma; a failure names its row.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backend", "tests"))
import scan_batch_check as scan  # noqa: E402

# name, virtual-scanner rules before the batch, scanimage options, status ("-": the batch ends quietly),
# sheets of the page files
ROWS = [
    # The message comes with the closing packet of the page: the page is the user's, the jam ends the batch.
    ("multiple feed as a message", [], [], "Document feeder jammed", [1]),
    # The ultrasonic option (inquiry byte 0x59 bit 0) makes a multiple feed an error: the job ends at this page.
    ("multiple feed as an error", [], ["--ultrasonic", "Enable"], "Document feeder jammed", []),
    ("skew as an error", [], [], "Error during device I/O", []),
    ("cancel key", [], [], "Operation was canceled", []),
    # Only logged: the job ends without paper news and the batch goes on with a new job.
    ("another error", [], ["--batch-count=3"], "-", [5, 6, 7]),
    # The release unit after sheet 8 fails (sense key 4): the job ends at this page with its status.
    ("a failing release", ["sense op=0xE7 nth=1 key=4"], [], "Error during device I/O", []),
]


def run_row(vscan_page, scenario, curve, row, options):
    name, rules, extra, status, sheets = row
    for rule in rules:
        if not scan.control("rule %s %s" % (os.environ["VSCAN_DEVICES"].split("=")[0], rule)):
            return "the virtual scanner refused the rule %r" % rule
    with tempfile.TemporaryDirectory() as folder:
        pattern = os.path.join(folder, "page%d.pnm")
        try:
            out = subprocess.run(["scanimage", "-d", scan.device(), "--format=pnm", "--batch=" + pattern] +
                                 options + extra, capture_output=True, text=True, check=False, timeout=scan.HANG_GUARD)
        except subprocess.TimeoutExpired:
            return "scanimage did not end within %d s" % scan.HANG_GUARD
        said = [line for line in out.stderr.splitlines() if line.startswith("scanimage: sane_")]
        if status == "-" and out.returncode != 0:
            return "scanimage ended with %d: %s" % (out.returncode, said)
        if status != "-" and (out.returncode == 0 or not any(status in line for line in said)):
            return "scanimage ended with %d saying %r, expected an error naming %r" % (out.returncode, said, status)
        files = sorted(f for f in os.listdir(folder) if f.endswith(".pnm"))
        if files != ["page%d.pnm" % n for n in range(1, len(sheets) + 1)]:
            return "page files %r, expected the pages of sheets %r" % (files, sheets)
        for n, sheet in enumerate(sheets, 1):
            _, width, height, pixels = scan.read_pnm(os.path.join(folder, "page%d.pnm" % n))
            sent = subprocess.run([vscan_page, scenario, str(sheet), str(width), str(height), "8"],
                                  capture_output=True, check=True).stdout
            if pixels != sent.translate(curve):
                return "page %d is not sheet %d's page after the job gamma" % (n, sheet)
        print("%s: %s, pages of sheets %r" % (name, said[-1] if said else "ended quietly", sheets))
    return None


def main():
    vscan_page, scenario, options = sys.argv[1], sys.argv[2], sys.argv[3:]
    curve = scan.default_curve()
    failed = []
    for row in ROWS:
        problem = run_row(vscan_page, scenario, curve, row, options)
        if problem:
            print("FAIL: %s: %s" % (row[0], problem))
            failed.append(row[0])
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
