#!/usr/bin/python3
"""The sheets a SANE frontend makes the virtual scanner feed, counted in its journal.

  sheet_feed_check.py FRONTEND SOURCE IMAGES SHEETS
      FRONTEND is "scanimage" (one image, no --batch), "batch-count" (scanimage --batch
      --batch-count=IMAGES) or "python-scan" (python3-sane's scan()); the frontend gets IMAGES
      images from SOURCE, the feeder picks exactly SHEETS sheets and every one of them leaves the
      scanner read to its end (journal "sheet-end ... how=done"), none ejected unread.
"""
import os
import subprocess
import sys
import tempfile

from scan_batch_check import device, fail, journal_notes

# A small gray page: 67.75 x 80 mm at 300 dpi.
PAGE = {"mode": "Gray", "resolution": 300, "br-x": 67.75, "br-y": 80.0}
HANG_GUARD = 300  # seconds a frontend takes before the check calls it hung


def notes():
    """The device events of the one virtual scanner's journal, in order: (kind, {key: value})."""
    events = []
    for note in journal_notes():
        words = note.split()
        events.append((words[0], dict(w.split("=", 1) for w in words[1:] if "=" in w)))
    return events


def scanimage_options(source):
    return ["--source", source, "--mode", PAGE["mode"], "--resolution", str(PAGE["resolution"]),
            "-x", str(PAGE["br-x"]), "-y", str(PAGE["br-y"])]


def run(command):
    out = subprocess.run(command, capture_output=True, check=False, timeout=HANG_GUARD)
    if out.returncode != 0:
        fail("%s exited with %d: %s" % (command[0], out.returncode, out.stderr.decode(errors="replace")))
    return out


def images_of_scanimage(sane_name, source):
    out = run(["scanimage", "-d", sane_name, "--format=pnm"] + scanimage_options(source))
    return 1 if out.stdout.startswith(b"P5") else 0


def images_of_batch(sane_name, source, count):
    with tempfile.TemporaryDirectory() as folder:
        run(["scanimage", "-d", sane_name, "--format=pnm", "--batch=" + os.path.join(folder, "page%d.pnm"),
             "--batch-count=%d" % count] + scanimage_options(source))
        return len([name for name in os.listdir(folder) if name.endswith(".pnm")])


def images_of_python_scan(sane_name, source):
    import sane  # python3-sane

    sane.init()
    try:
        dev = sane.open(sane_name)
        try:
            dev.source = source
            for option, value in PAGE.items():
                setattr(dev, option.replace("-", "_"), value)
            image = dev.scan()
            return 1 if image.size[0] > 0 and image.size[1] > 0 else 0
        finally:
            dev.close()
    finally:
        sane.exit()


def main(frontend, source, images, sheets):
    name = device()
    if frontend == "scanimage":
        got = images_of_scanimage(name, source)
    elif frontend == "batch-count":
        got = images_of_batch(name, source, images)
    elif frontend == "python-scan":
        got = images_of_python_scan(name, source)
    else:
        fail("unknown frontend %r" % frontend)
    if got != images:
        fail("%s gave %d images, expected %d" % (frontend, got, images))
    events = notes()
    started = [e for kind, e in events if kind == "sheet-start"]
    ended = [e for kind, e in events if kind == "sheet-end"]
    print("\n".join("%s %r" % event for event in events if event[0] in ("sheet-start", "page-end", "sheet-end")))
    if len(started) != sheets:
        fail("%d sheets fed, expected %d" % (len(started), sheets))
    if [e.get("how") for e in ended] != ["done"] * sheets:
        fail("sheet ends %r, expected %d read to their end" % ([e.get("how") for e in ended], sheets))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        fail("usage: sheet_feed_check.py scanimage|batch-count|python-scan SOURCE IMAGES SHEETS")
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
