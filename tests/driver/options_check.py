#!/usr/bin/python3
"""scanimage -A of the first virtual scanner shows each expected text.

  options_check.py TEXT... [-- scanimage options...]
"""
import os
import subprocess
import sys


def main():
    args = sys.argv[1:]
    extra = args[args.index("--") + 1:] if "--" in args else []
    expected = args[:args.index("--")] if "--" in args else args
    name = os.environ.get("VSCAN_DEVICES", "").split(",")[0].split("=", 1)[-1]
    out = subprocess.run(["scanimage", "-d", "orlix_adv:libusb:" + name, "-A"] + extra,
                         capture_output=True, text=True, check=False)
    if out.returncode != 0:
        print("FAIL: scanimage -A exited with %d: %s" % (out.returncode, out.stderr))
        sys.exit(1)
    missing = [text for text in expected if text not in out.stdout]
    if missing:
        print(out.stdout)
        print("FAIL: scanimage -A shows none of %r" % missing)
        sys.exit(1)
    print("scanimage -A shows %d expected options" % len(expected))


if __name__ == "__main__":
    main()
