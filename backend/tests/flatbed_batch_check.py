#!/usr/bin/python3
"""More than one flatbed page as SANE frontends ask for them, under vscan-run on a flatbed
(scenarios/conformance.vscan). Neither frontend cancels between the pages: each starts again after the
page's end of data.

  flatbed_batch_check.py scanimage           scanimage --batch-count=3, and --batch-prompt with three
                                             RETURNs before the end of its input, each write three whole
                                             flatbed pages
  flatbed_batch_check.py simple-scan TREE    simple-scan's "Multiple Pages From Flatbed" (Ctrl+M) on a
                                             virtual X display, stopped (Escape) after its third page: its
                                             document holds three pages, each read to its end, and the
                                             device sent three. simple-scan hangs at its start with
                                             the ASan runtime preloaded, so it runs without it on the backend
                                             tree TREE of the product build (sane-test of build/product)

Exit 77 (skipped) when a program the row needs or the product build's tree is missing.
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from frontend_stop_check import complete_pnm, device, journal_path

PAGES = 3
PAGE = ["--source", "Flatbed", "--mode", "Gray", "--resolution", "75", "-x", "50", "-y", "40"]
LIMIT = 300  # seconds any one wait takes before the check calls the run hung
PAGE_DELAY_MS = 3000  # simple-scan's pause between flatbed pages, in which the stop is pressed
START = re.compile(r"sane_start \(page=(\d+), pass=\d+\) -> (SANE_STATUS_\w+)")
PAGE_END = re.compile(r"sane_read \(\d+\) -> \(SANE_STATUS_EOF")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def skip(message):
    print(message + ": skipped")
    sys.exit(77)


def device_pages():
    """Pages the device has sent (its flatbed reads the scenario's next sheet)."""
    with open(journal_path(), errors="replace") as f:
        return sum(1 for line in f if line.startswith("note=page-end "))


def check_pages(folder, prefix, count):
    pages = sorted(glob.glob(os.path.join(folder, prefix + "*.pnm")))
    if len(pages) != count or not all(complete_pnm(p) for p in pages):
        fail("%s: pages written %r, expected %d whole ones" % (prefix, [os.path.basename(p) for p in pages], count))


def check_scanimage():
    with tempfile.TemporaryDirectory() as folder:
        runs = [("count", ["--batch-count=%d" % PAGES], None), ("prompt", ["--batch-prompt"], "\n" * PAGES)]
        for name, extra, answers in runs:
            before = device_pages()
            out = subprocess.run(["scanimage", "-d", device(), "--format=pnm",
                                  "--batch=" + os.path.join(folder, name + "%d.pnm")] + PAGE + extra,
                                 input=answers if answers is not None else "", capture_output=True, text=True,
                                 check=False, timeout=LIMIT)
            if out.returncode != 0:
                fail("scanimage %s exited with %d: %s" % (" ".join(extra), out.returncode, out.stderr))
            check_pages(folder, name, PAGES)
            if device_pages() - before != PAGES:
                fail("scanimage %s: the device sent %d pages" % (" ".join(extra), device_pages() - before))
            print("scanimage %s: %d whole flatbed pages" % (" ".join(extra), PAGES))


class Log:
    """Follows simple-scan's debug output in a file."""

    def __init__(self, path):
        self.path = path
        self.text = ""

    def wait_for(self, done, proc, what):
        end = time.monotonic() + LIMIT
        while time.monotonic() < end:
            with open(self.path, errors="replace") as f:
                self.text = f.read()
            if done(self.text):
                return
            if proc.poll() is not None:
                fail("simple-scan ended while waiting for %s:\n%s" % (what, self.text[-3000:]))
            time.sleep(0.05)
        kept = os.path.abspath("simple-scan-failed.log")
        shutil.copyfile(self.path, kept)
        fail("no %s within %d s (the whole log: %s):\n%s" % (what, LIMIT, kept, self.text[-3000:]))


def without_asan(preload):
    return ":".join(p for p in preload.split(":") if p and "asan" not in os.path.basename(p))


def start_xvfb(env):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                             "1024x768x24"], pass_fds=(write_end,), env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        fail("Xvfb gave no display")
    return xvfb, ":" + number


def xdotool(env, *args):
    return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True, check=False,
                          timeout=LIMIT).stdout.split()


def settings(home):
    folder = os.path.join(home, ".config", "glib-2.0", "settings")
    os.makedirs(folder)
    with open(os.path.join(folder, "keyfile"), "w") as f:
        f.write("[org/gnome/simple-scan]\nphoto-dpi=75\ntext-dpi=75\npage-delay=%d\n" % PAGE_DELAY_MS)
    os.makedirs(os.path.join(home, ".cache", "simple-scan", "autosaves"))


def document_pages(home):
    """The pages of simple-scan's document, from its autosaved book."""
    book = os.path.join(home, ".cache", "simple-scan", "autosaves", "autosave.book")
    if not os.path.exists(book):
        return None
    with open(book) as f:
        return len(re.findall(r"^\[page-\d+\]", f.read(), re.M))


def check_simple_scan(tree):
    for program in ("simple-scan", "Xvfb", "xdotool", "dbus-run-session"):
        if shutil.which(program) is None:
            skip(program + " is not installed")
    if not os.path.exists(os.path.join(tree, "backend", "libsane-orlix_adv.so.1")):
        skip("the product build's backend tree %s is not built (make product-build)" % tree)
    with tempfile.TemporaryDirectory() as home:
        settings(home)
        env = dict(os.environ)
        env.update({"LD_PRELOAD": without_asan(env.get("LD_PRELOAD", "")),
                    "SANE_CONFIG_DIR": os.path.join(tree, "sane.d"),
                    "LD_LIBRARY_PATH": os.path.join(tree, "backend"), "HOME": home,
                    "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                    "GSETTINGS_BACKEND": "keyfile", "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8"})
        xvfb, display = start_xvfb(env)
        env["DISPLAY"] = display
        log_path = os.path.join(home, "simple-scan.log")
        with open(log_path, "w") as log_file:
            app = subprocess.Popen(["dbus-run-session", "--", "simple-scan", "-d"], env=env, stdout=log_file,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            log = Log(log_path)
            log.wait_for(lambda t: "Device: name=\"orlix_adv:" in t, app, "device in simple-scan's list")
            window = []
            end = time.monotonic() + LIMIT
            while not window and time.monotonic() < end:
                window = xdotool(env, "search", "--onlyvisible", "--name", "Document Scanner")
                time.sleep(0.1)
            if not window:
                fail("simple-scan showed no window")
            before = device_pages()
            xdotool(env, "windowfocus", "--sync", window[0])
            xdotool(env, "key", "--window", window[0], "ctrl+m")
            # The stop waits for the autosave of the last page too: simple-scan can drop a save that is
            # still pending when the stop comes.
            log.wait_for(lambda t: "SANE_STATUS_NO_DOCS" in t or (len(PAGE_END.findall(t)) >= PAGES and
                                                                  (document_pages(home) or 0) >= PAGES), app,
                         "%d pages read to their end and saved" % PAGES)
            xdotool(env, "key", "--window", window[0], "Escape")
            at_stop = len(log.text)
            log.wait_for(lambda t: "sane_cancel ()" in t[at_stop:] or "NO_DOCS" in t, app, "the stop")
            starts = START.findall(log.text)
            ends = len(PAGE_END.findall(log.text))
            pages = document_pages(home) or 0
            sent = device_pages() - before
        finally:
            os.killpg(app.pid, signal.SIGTERM)
            app.wait(timeout=LIMIT)
            xvfb.terminate()
            xvfb.wait(timeout=LIMIT)
        print("starts %r, pages read to their end %d, document pages %d, pages sent %d" % (starts, ends, pages, sent))
        if "type=batch" not in log.text:
            fail("simple-scan did not scan multiple flatbed pages")
        if any(status != "SANE_STATUS_GOOD" for _, status in starts[:PAGES]):
            fail("a start of the first %d pages failed: %r" % (PAGES, starts))
        # A stop that comes only after the pause (a slow machine) cuts a further page short, which the
        # document may keep.
        scans = sum(1 for _, status in starts if status == "SANE_STATUS_GOOD")
        if ends < PAGES or not PAGES <= pages <= scans or sent < pages:
            fail("%d scans gave %d pages in the document (%d read to their end, %d sent)" % (scans, pages, ends, sent))
        print("simple-scan's multiple flatbed pages: %d pages for %d scans" % (pages, ends))


if __name__ == "__main__":
    if sys.argv[1:2] == ["scanimage"] and len(sys.argv) == 2:
        check_scanimage()
    elif sys.argv[1:2] == ["simple-scan"] and len(sys.argv) == 3:
        check_simple_scan(sys.argv[2])
    else:
        fail("usage: flatbed_batch_check.py scanimage | simple-scan TREE")
