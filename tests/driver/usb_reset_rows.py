#!/usr/bin/python3
"""The branch build's USB reset through scanimage, one row a scanimage run on one vscan-run.

  usb_reset_rows.py FIRST SECOND DEBUG_CONF LOG_FOLDER

FIRST and SECOND are the two "HVLLD.conf" files the test-only ModelKB library reads (the second only when
the first cannot be opened), DEBUG_CONF its debug configuration, which puts its log into LOG_FOLDER. Each
row writes the two files (or removes them), runs scanimage on the ModelKB scanner ("branch-ah") and reads
the device resets (journal note usb-reset) that run added, and the driver's log: with the reset on, one
reset before the driver start's enumeration and one before its opening, both before the opening's first
command; a ModelDA scanner beside it ("table-DA", another product ID) is never reset. A failure names its
row.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backend", "tests"))
import scan_batch_check as scan  # noqa: E402

# A FIFO in place of a file's text: nothing ever writes to it.
FIFO = object()

# name, first file, second file (None: no such file), resets, scanimage arguments after the device
ROWS = [
    ("reset before enumeration and opening, then a page", "ResetUSB 1\nResetUSBTimeout 1000\n", None, 2,
     ["--batch-count=1", "--source", "ADF Front", "--resolution", "300", "-x", "50.8", "-y", "76.2",
      "--mode", "Gray"]),
    ("the pause after each reset", "ResetUSB 1\nResetUSBTimeout 250000\n", None, 2, ["-A"]),
    ("the second file when the first is missing", None, "ResetUSB 1\nResetUSBTimeout 1\n", 2, ["-A"]),
    ("the first file wins", "ResetUSB 0\n", "ResetUSB 1\nResetUSBTimeout 1\n", 0, ["-A"]),
    ("the last of a repeated key", "ResetUSB 0\nResetUSBTimeout 1\nResetUSB 1\n", None, 2, ["-A"]),
    ("a key in lower case", "resetusb 1\nResetUSBTimeout 1\n", None, 0, ["-A"]),
    ("no file", None, None, 0, ["-A"]),
    ("a FIFO at the first file is refused unread, and the driver's start returns", FIFO,
     "ResetUSB 1\nResetUSBTimeout 1\n", 0, ["-A"]),
    ("a pause beyond a minute is refused with a log line", "ResetUSB 1\nResetUSBTimeout 4294967295\n", None, 2,
     ["-A"]),
]

PAUSE_MOST = 60.0


def events(name):
    """The journal of scenario NAME in order: "reset" for a device reset, the operation code of each command."""
    found = []
    with open(os.path.join(os.environ["VSCAN_JOURNAL_DIR"], name + ".journal"), encoding="utf-8") as journal:
        for line in journal:
            if line.startswith("note=usb-reset"):
                found.append("reset")
            elif line.startswith("seq="):
                found.append(line.split("cdb=", 1)[1][:2])
    return found


def log_steps(log):
    """The steps of the driver's log that frame a reset: "list" (enumeration), "open", "reset" (one device)."""
    marks = [("=>CUsbIO::GetDeviceList", "list"), ("=>CUsbIO::InitializeDevice", "open"), (" Reset device ", "reset")]
    steps = []
    if not os.path.exists(log):
        return steps
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            steps += [step for mark, step in marks if mark in line]
    return steps


def place(path, text):
    if os.path.lexists(path):
        os.remove(path)
    if text is FIFO:
        os.mkfifo(path, 0o600)
    elif text is not None:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, 0o600)


def pause_of(text):
    """The pause the text sets, in seconds; one beyond a minute is refused (the default pause, at least 0)."""
    for line in (text if isinstance(text, str) else "").splitlines():
        if line.startswith("ResetUSBTimeout "):
            pause = int(line.split()[1]) / 1e6
            return pause if pause <= PAUSE_MOST else 0.0
    return 0.0


def refused_pause(text):
    """The refused value of a pause beyond a minute that the text sets, or None."""
    for line in (text if isinstance(text, str) else "").splitlines():
        if line.startswith("ResetUSBTimeout ") and int(line.split()[1]) / 1e6 > PAUSE_MOST:
            return line.split()[1]
    return None


def run_row(first, second, log, row):
    name, first_text, second_text, resets, arguments = row
    place(first, first_text)
    place(second, second_text)
    place(log, None)
    before = len(events("branch-ah"))
    with tempfile.TemporaryDirectory() as folder:
        batch = ["--format=pnm", "--batch=" + os.path.join(folder, "page%d.pnm")] if "-A" not in arguments else []
        begin = time.monotonic()
        out = subprocess.run(["scanimage", "-d", scan.device()] + batch + arguments, capture_output=True, text=True,
                             check=False, timeout=scan.HANG_GUARD)
        took = time.monotonic() - begin
        if out.returncode != 0:
            return "scanimage ended with %d: %s" % (out.returncode, out.stderr[-400:])
        pages = len([f for f in os.listdir(folder) if f.endswith(".pnm")])
    added = events("branch-ah")[before:]
    if added.count("reset") != resets:
        return "%d device resets, expected %d: %r" % (added.count("reset"), resets, added[:8])
    if resets and added[:resets] != ["reset"] * resets:
        return "the resets do not come before the opening's first command: %r" % added[:8]
    steps = log_steps(log)
    expected = ["list", "reset", "open", "reset"] if resets else ["list", "open"]
    if steps[:len(expected)] != expected or steps.count("reset") != resets:
        return "the driver's log has the steps %r, expected %r first and %d resets" % (steps, expected, resets)
    if batch and pages != 1:
        return "%d page files after the resets, expected 1" % pages
    refused = refused_pause(first_text)
    if refused and not any("ResetUSBTimeout %s refused" % refused in line for line in open(log, errors="replace")):
        return "the driver's log does not say that ResetUSBTimeout %s was refused" % refused
    wait = resets * pause_of(first_text or second_text)
    if took < wait:
        return "scanimage took %.3f s, less than the %d pauses of %.3f s" % (took, resets, wait / resets)
    print("%s: %d resets, then %r; log steps %r; %.2f s" % (name, resets, added[resets:resets + 2], steps[:4], took))
    return None


def main():
    first, second, debug, folder = sys.argv[1:5]
    log = os.path.join(folder, "HVDrv.txt")
    place(debug, "DebugLevel 1\nBufferedLog 0\nSavePath %s/\n" % folder)
    failed = []
    try:
        for row in ROWS:
            problem = run_row(first, second, log, row)
            if problem:
                print("FAIL: %s: %s" % (row[0], problem))
                failed.append(row[0])
        if "reset" in events("table-DA"):
            print("FAIL: the ModelDA scanner (another product ID) was reset")
            failed.append("another product ID")
    finally:
        for path in (first, second, debug, log):
            place(path, None)
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
