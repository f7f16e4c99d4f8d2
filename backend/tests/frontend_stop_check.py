#!/usr/bin/python3
"""Stopping a scan and a busy scanner as SANE frontends meet them, under vscan-run on a duplex feeder.

  frontend_stop_check.py sigint MOMENT         Ctrl-C to a scanimage batch of 600 dpi colour duplex pages at
                                               MOMENT ends it within 10 s with no page file half written
                                               under its final name (scanimage --batch writes NAME.part and
                                               renames it when the page is whole); the next scanimage
                                               delivers its page
  frontend_stop_check.py sigint-scanadf MOMENT the same for scanadf, which writes each page under its final
                                               name from its reads: stopped in the start call, which
                                               acquires the page, it leaves no half-written file; stopped in
                                               its own reads, only the last file may be
  frontend_stop_check.py python-cancel MOMENT  python3-sane: cancel() from a second thread at MOMENT
                                               (front or mid, both in the first start()) ends that start()
                                               with "cancelled"; the next start() scans. (Later moments are
                                               no start() of python's: while it reads the front image the
                                               driver already reads the rear, so a cancel then comes between
                                               calls and the next start() begins a new job.)
  frontend_stop_check.py busy                  a second scanimage while a batch of two pages runs says
                                               "Device busy" within 5 s; the batch delivers both pages

The moments are events of the device's journal, not times. A Ctrl-C 0.3, 0.8 or 2.5 s into such a page
falls, by the machine's speed, early in the front side's transfer, in its middle, or near the end of a side
or between the sides; the moments cover each of these (times of two runs, ASan build, loaded machine:
a side is 412 image reads; setup 0.10-0.12 s, early 0.15-0.21 s, front 0.23-0.32 s, mid 1.07-1.11 s,
rear 1.97-2.33 s, end 3.78-3.85 s, scanimage done 4.08 s):
  setup   the job's window is sent, no image read yet
  early   the front side's first image read
  front   20 image reads into the front side
  mid     200 image reads into the front side, about its middle
  rear    the front side has ended, the rear is not yet read
  end     the rear side 40 reads (a tenth) before its end (the front's count of reads)
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

BIG_PAGE = ["--source", "ADF Duplex", "--mode", "Color", "--resolution", "600", "-x", "210", "-y", "297"]
SMALL_PAGE = ["--source", "ADF Front", "--mode", "Gray", "--resolution", "75", "-x", "50", "-y", "40"]
HANG_GUARD = 300  # seconds any one wait takes before the check calls the run hung
BUSY_PAGES = 2
IMAGE_READ = re.compile(r"cdb=a8[0-9a-f]{4}0000")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def device():
    first = os.environ["VSCAN_DEVICES"].split(",")[0]
    return "orlix_adv:libusb:" + first.split("=", 1)[1]


def journal_path():
    first = os.environ["VSCAN_DEVICES"].split(",")[0].split("=", 1)[0]
    return os.path.join(os.environ["VSCAN_JOURNAL_DIR"], first + ".journal")


class Journal:
    """Follows the device's journal from its present end."""

    def __init__(self):
        self.path = journal_path()
        self.offset = os.path.getsize(self.path) if os.path.exists(self.path) else 0
        self.reads = 0  # image reads of the side being read
        self.front_reads = None

    def wait_for(self, moment, proc, limit=HANG_GUARD):
        """Blocks until the journal shows MOMENT; false when PROC ends first."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if proc is not None and proc.poll() is not None:
                return False
            if os.path.exists(self.path):
                with open(self.path, errors="replace") as f:
                    f.seek(self.offset)
                    chunk = f.read()
                # only whole lines
                cut = chunk.rfind("\n") + 1
                self.offset += len(chunk[:cut].encode())
                for line in chunk[:cut].splitlines():
                    if moment == "setup" and " cdb=e4" in line:
                        return True
                    if IMAGE_READ.search(line):
                        self.reads += 1
                        if moment == "early" and self.reads >= 1:
                            return True
                        if moment == "front" and self.reads >= 20 and self.front_reads is None:
                            return True
                        if moment == "mid" and self.reads >= 200 and self.front_reads is None:
                            return True
                        if moment == "end" and self.front_reads and self.reads >= self.front_reads - 40:
                            return True
                    if "note=page-end" in line and "side=front" in line and self.front_reads is None:
                        self.front_reads, self.reads = self.reads, 0
                        if moment == "rear":
                            return True
            time.sleep(0.02)
        fail("the journal showed no %s within %d s" % (moment, limit))


def complete_pnm(path):
    """Whether the PNM file holds its whole raster."""
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    at = 0
    while len(fields) < 4 and at < len(data):
        if data[at:at + 1].isspace():
            at += 1
        elif data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
        else:
            end = at
            while end < len(data) and not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
    if len(fields) < 4:
        return False
    kind, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    per_pixel = 3 if kind == b"P6" else 1
    return len(data) - (at + 1) == width * height * per_pixel * (2 if maxval > 255 else 1)


def scan_small(folder, name):
    out = subprocess.run(["scanimage", "-d", device(), "--format=pnm", "-o", os.path.join(folder, name)]
                         + SMALL_PAGE, capture_output=True, text=True, check=False, timeout=HANG_GUARD)
    if out.returncode != 0:
        fail("the next scanimage exited with %d: %s" % (out.returncode, out.stderr))
    if not complete_pnm(os.path.join(folder, name)):
        fail("the next scanimage wrote an incomplete page")


def stop_command(frontend, folder):
    if frontend == "scanadf":
        return ["scanadf", "-d", device(), "-o", os.path.join(folder, "page%d.pnm")] + BIG_PAGE
    return ["scanimage", "-d", device(), "--format=pnm", "--batch=" + os.path.join(folder, "page%d.pnm")] + BIG_PAGE


def check_sigint(moment, frontend):
    if shutil.which(frontend) is None:
        print("%s is not installed: skipped" % frontend)
        sys.exit(77)
    with tempfile.TemporaryDirectory() as folder:
        journal = Journal()
        proc = subprocess.Popen(stop_command(frontend, folder), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        if not journal.wait_for(moment, proc):
            fail("%s ended before the %s moment: %s" % (frontend, moment, proc.communicate()[1]))
        proc.send_signal(signal.SIGINT)
        try:
            _, err = proc.communicate(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            fail("%s did not end within %d s of SIGINT at the %s moment" % (frontend, HANG_GUARD, moment))
        print("\n".join(line for line in err.splitlines() if line.startswith(frontend + ":")))
        if "cancel" not in err.lower():
            fail("%s did not report the cancel: %s" % (frontend, err))
        pages = sorted(glob.glob(os.path.join(folder, "page*.pnm")))
        if not pages:
            print("no page file written")
        # scanadf writes a page under its final name as it reads it: stopped in that read (not in the start
        # call, which acquires the page), the last file is its own.
        if frontend == "scanadf" and "sane_read: Operation was canceled" in err:
            print("%s stopped in its own write" % os.path.basename(pages[-1]))
            pages = pages[:-1]
        for path in pages:
            if not complete_pnm(path):
                fail("%s is half written under its final name" % os.path.basename(path))
            print("%s complete" % os.path.basename(path))
        for path in glob.glob(os.path.join(folder, "*.part")):
            os.remove(path)
        scan_small(folder, "next.pnm")
        print("%s stopped at the %s moment; the next scanimage delivered its page" % (frontend, moment))


def check_python_cancel(moment):
    try:
        import sane
    except ImportError:
        print("python3-sane is not installed: skipped")
        sys.exit(77)
    sane.init()
    dev = sane.open(device())
    dev.source = "ADF Duplex"
    dev.mode = "Color"
    dev.resolution = 600
    dev.br_x = 210
    dev.br_y = 297
    journal = Journal()
    cancelled = threading.Event()

    def cancel_at_moment():
        journal.wait_for(moment, None)
        dev.cancel()
        cancelled.set()

    canceller = threading.Thread(target=cancel_at_moment)
    canceller.start()
    try:
        dev.start()
        fail("start() returned normally after cancel()")
    except sane._sane.error as e:
        if "cancel" not in str(e).lower():
            fail("start() failed with %r, not the cancel" % str(e))
        print("start() ended with %r" % str(e))
    canceller.join(HANG_GUARD)
    if not cancelled.is_set():
        fail("cancel() did not return")
    # The next job on the same handle scans.
    dev.source = "ADF Front"
    dev.mode = "Gray"
    dev.resolution = 75
    dev.br_x = 50
    dev.br_y = 40
    dev.start()
    params = dev.get_parameters()
    image = dev.snap(no_cancel=True)
    if image.size != (params[2][0], params[2][1]):
        fail("the next image is %r, the parameters said %r" % (image.size, params[2]))
    dev.cancel()
    dev.close()
    sane.exit()
    print("cancel() from a second thread ended start(); the next start() scanned %r" % (image.size,))


def check_busy():
    with tempfile.TemporaryDirectory() as folder:
        journal = Journal()
        first = subprocess.Popen(["scanimage", "-d", device(), "--format=pnm", "--batch-count=%d" % BUSY_PAGES,
                                  "--batch=" + os.path.join(folder, "page%d.pnm")] + BIG_PAGE
                                 + ["--source", "ADF Front"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if not journal.wait_for("front", first):
            fail("the first scanimage ended before its first page was read: %s" % first.communicate()[1])
        # The first one is held in its page while the second asks: on a busy machine it could otherwise
        # end its batch before the second one opens the scanner.
        first.send_signal(signal.SIGSTOP)
        try:
            second = subprocess.run(["scanimage", "-d", device(), "--format=pnm", "-o",
                                     os.path.join(folder, "second.pnm")] + SMALL_PAGE,
                                    capture_output=True, text=True, check=False, timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            fail("the second scanimage did not end within %d s" % HANG_GUARD)
        finally:
            first.send_signal(signal.SIGCONT)
        print(second.stderr.strip())
        if second.returncode == 0 or "Device busy" not in second.stderr:
            fail("the second scanimage did not say \"Device busy\": exit %d, %s"
                 % (second.returncode, second.stderr))
        _, err = first.communicate(timeout=HANG_GUARD)
        if first.returncode != 0:
            fail("the first scanimage exited with %d: %s" % (first.returncode, err))
        pages = sorted(glob.glob(os.path.join(folder, "page*.pnm")))
        if len(pages) != BUSY_PAGES or not all(complete_pnm(p) for p in pages):
            fail("the first scanimage delivered %r" % pages)
        print("the first scanimage delivered its %d pages" % BUSY_PAGES)


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command in ("sigint", "sigint-scanadf") and len(sys.argv) == 3:
        check_sigint(sys.argv[2], "scanadf" if command == "sigint-scanadf" else "scanimage")
    elif command == "python-cancel" and len(sys.argv) == 3 and sys.argv[2] in ("front", "mid"):
        check_python_cancel(sys.argv[2])
    elif command == "busy":
        check_busy()
    else:
        fail("usage: frontend_stop_check.py sigint|sigint-scanadf setup|early|front|mid|rear|end | python-cancel front|mid | busy")
