#!/usr/bin/python3
"""A scanimage --batch of documents and patch-code separator sheets: special-paper patch reads every page;
the pages with a patch code are exactly the truth's sheets with their labels, and the split rule of the
tool's README, applied to what was read, gives the groups it gives on the truth.

  patch_scan_check.py SPECIAL_PAPER NAME SHEETS [scanimage options...]
"""
import json
import os
import subprocess
import sys
import tempfile

from patch_split import split
from scan_batch_check import fail, scan_batch
from synth_scan_check import truth_and_ends


def main(tool, name, sheets, options):
    dpi = options[options.index("--resolution") + 1]
    with tempfile.TemporaryDirectory() as folder:
        scan_batch(folder, sheets, options)
        files = [os.path.join(folder, "page%d.pnm" % n) for n in range(1, sheets + 1)]
        out = subprocess.run([tool, "patch", "read", "--dpi", dpi] + files, capture_output=True, text=True,
                             check=True).stdout
    read = [json.loads(line) for line in out.splitlines()]
    truths = truth_and_ends(name)[0]
    if len(truths) != sheets or len(read) != sheets:
        fail("%d truths and %d reads for %d sheets" % (len(truths), len(read), sheets))
    expected = []
    for key in sorted(truths):
        patch = truths[key]["documents"][0].get("patch")
        expected.append(patch["label"] if patch else 0)
    found = [r["label"] if r["ret"] == 0 else -1 for r in read]
    if found != expected:
        fail("labels read %r, truth %r" % (found, expected))
    groups, truth_groups = split(found), split(expected)
    if groups != truth_groups:
        fail("groups %r, truth %r" % (groups, truth_groups))
    print("%d sheets, %d separators, groups %r" % (sheets, sum(1 for v in expected if v), groups))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:])
