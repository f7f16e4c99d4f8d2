#!/usr/bin/python3
"""The scan-length tuning of a classic scanner (run under vscan-run with classic-bi, whose inquiry offers
it in one word and two, bytes 94 bit 2 and 128 bit 4): each job's set-up sends SEND 0x95 with the words of
portions 0 and 3 and SEND 0x96 with those of portions 1 and 2, as the backend gave them to TuneScanLength
(its debug lines); the qualifier carries portion 0's (1's) direction and whether the second word's differs.
Without automatic crop and deskew the amounts are 0; with it the vertical overscan reaches the device."""
import re
import subprocess
import sys
import tempfile
import os

from scan_batch_check import device, fail, journal_commands

TUNE = re.compile(r"<=TuneScanLength\((\d+), (\d+), (\d+)\), ret = 1")


def job(crop):
    before = len(journal_commands())
    with tempfile.TemporaryDirectory() as folder:
        options = ["--source", "ADF Front", "--mode", "Gray", "--gray-doc-type", "Normal", "--resolution", "300",
                   "--batch-count=1", "--autocropdeskew=" + ("yes" if crop else "no")]
        env = dict(os.environ, SANE_DEBUG_ORLIX_ADV="3")
        out = subprocess.run(["scanimage", "-d", device(), "--format=pnm",
                              "--batch=" + os.path.join(folder, "page%d.pnm")] + options,
                             capture_output=True, text=True, check=False, env=env)
        if out.returncode != 0:
            fail("scanimage exited with %d: %s" % (out.returncode, out.stderr[-2000:]))
    given = {}
    for direction, amount, portion in TUNE.findall(out.stderr):
        given[int(portion)] = (int(direction), int(amount))
    if sorted(given) != [0, 1, 2, 3]:
        fail("TuneScanLength portions %r, expected 0 to 3" % sorted(given))
    sends = {cdb[2]: (cdb, data) for cdb, data in journal_commands()[before:] if cdb[0] == 0x2A and cdb[2] in (0x95, 0x96)}
    if sorted(sends) != [0x95, 0x96]:
        fail("tuning sends %r, expected 0x95 and 0x96" % sorted(sends))
    for kind, first, second in ((0x95, 0, 3), (0x96, 1, 2)):
        cdb, data = sends[kind]
        words = (given[first][1], given[second][1])
        if data != b"".join(w.to_bytes(2, "big") for w in words):
            fail("SEND 0x%X data %s, expected the words %r" % (kind, data.hex(), words))
        qualifier = int.from_bytes(cdb[4:6], "big")
        expected = (given[first][0] & 1) | ((given[first][0] ^ given[second][0]) & 1) << 1
        if qualifier != expected:
            fail("SEND 0x%X qualifier %d, expected %d" % (kind, qualifier, expected))
    vertical = (given[0][1], given[1][1])
    if crop != any(vertical):
        fail("vertical tuning %r with automatic crop %s" % (vertical, crop))
    print("tuning (crop %s): %r" % (crop, given))


def main():
    job(False)
    job(True)
    print("ok")


if __name__ == "__main__":
    sys.exit(main())
