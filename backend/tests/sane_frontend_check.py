#!/usr/bin/python3
"""Checks of the backend through SANE frontends, run under vscan-run.

  sane_frontend_check.py list <model>...   scanimage -L lists exactly the virtual scanners of ours
  sane_frontend_check.py options           python3-sane's option table equals the golden table
  sane_frontend_check.py scanimage-A       scanimage -A prints every option without error
  sane_frontend_check.py option-rules      the rules between options hold (option_rules.py)
  sane_frontend_check.py scanimage-rounding scanimage shows the values the backend keeps
"""
import os
import subprocess
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def devices():
    """NAME -> 'libusb:BBB:DDD' of the virtual scanners, from VSCAN_DEVICES (NAME=BBB:DDD,...)."""
    result = {}
    for item in os.environ.get("VSCAN_DEVICES", "").split(","):
        if "=" in item:
            name, where = item.split("=", 1)
            result[name] = "libusb:" + where
    return result


def check_list(models):
    out = subprocess.run(["scanimage", "-L"], capture_output=True, text=True, check=False)
    if out.returncode != 0:
        fail("scanimage -L exited with %d: %s" % (out.returncode, out.stderr))
    found = sorted(line for line in out.stdout.splitlines() if line.startswith("device "))
    ours = devices()
    expected = sorted("device `orlix_adv:%s' is a ORLIX %s Scanner" % (ours[name], model)
                      for name, model in (m.split("=") for m in models))
    if found != expected:
        fail("listed %r, expected %r" % (found, expected))
    print("\n".join(found))


def check_scanimage_all():
    name = "orlix_adv:" + devices()["first"]
    out = subprocess.run(["scanimage", "-d", name, "-A"], capture_output=True, text=True, check=False)
    if out.returncode != 0:
        fail("scanimage -A exited with %d: %s" % (out.returncode, out.stderr))
    names = [line.split()[0] for line in out.stdout.splitlines() if line.startswith("    -")]
    # every option but option 0 and the 16 groups
    if len(names) != 93 - 1 - 16:
        fail("scanimage -A printed %d options: %r" % (len(names), names))
    print(out.stdout)


def rounded_lines(*args):
    """The "rounded value" lines of scanimage -n (sets the options, scans nothing) with `args`."""
    name = "orlix_adv:" + devices()["first"]
    out = subprocess.run(["scanimage", "-d", name, "-n"] + list(args), capture_output=True, text=True,
                         check=False)
    if out.returncode != 0:
        fail("scanimage %r exited with %d: %s" % (args, out.returncode, out.stderr))
    return [line for line in out.stderr.splitlines() if "rounded value" in line]


def check_scanimage_rounding():
    # Every range holds its own maximum: the full area of a plain run is kept as it is.
    plain = rounded_lines()
    if plain:
        fail("a plain run rounds: %r" % plain)
    # Feeder width 8.5 inch = 215.9 mm; -0.01 mm is -655/65536 = -0.00999451 mm.
    cases = [
        (["--resolution", "601"], ["resolution from 601 to 600"]),
        (["--resolution", "74"], ["resolution from 74 to 75"]),
        (["--brightness", "101", "--contrast", "-101"], ["brightness from 101 to 100", "contrast from -101 to -100"]),
        (["--brightness", "-101", "--contrast", "101"], ["brightness from -101 to -100", "contrast from 101 to 100"]),
        (["-l", "215.91"], ["tl-x from 215.91 to 215.9"]),
        (["-l", "-0.01"], ["tl-x from -0.00999451 to 0"]),
    ]
    # The full Legal length, as scanimage rounds it, is kept exactly.
    exact = rounded_lines("-y", "355.6")
    if exact:
        fail("the full length rounds: %r" % exact)
    for args, expected in cases:
        got = rounded_lines(*args)
        for text in expected:
            if "scanimage: rounded value of " + text not in got:
                fail("%r: no line %r in %r" % (args, text, got))
    print("%d rounding cases hold" % len(cases))


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "list":
        check_list(sys.argv[2:])
    elif command == "scanimage-A":
        check_scanimage_all()
    elif command == "scanimage-rounding":
        check_scanimage_rounding()
    elif command == "options":
        import option_golden
        option_golden.check("orlix_adv:" + devices()["first"])
    elif command == "option-rules":
        import option_rules
        option_rules.check("orlix_adv:" + devices()["first"])
    else:
        fail("unknown command " + command)
