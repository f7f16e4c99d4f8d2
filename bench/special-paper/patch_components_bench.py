#!/usr/bin/python3
"""The connected-component decoder of the patch-code tests (tests/tools/special-paper/patch_components.py)
over a list of pages: a JSON line per page with the label it decodes and its milliseconds.

  patch_components_bench.py LIST   (lines: PATH WIDTH DPI)
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tools",
                                "special-paper"))
import patch_components as pc  # noqa: E402

for line in open(sys.argv[1]):
    path, width, dpi = line.split()
    start = time.perf_counter()
    label, _ = pc.decode(path, int(width), int(dpi))
    print(json.dumps({"file": path, "label": label, "ms": (time.perf_counter() - start) * 1000}), flush=True)
